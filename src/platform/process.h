// Processes: starting programs, and watching or ending a process through a
// handle that stays bound to that one process (a pidfd on Linux), so a
// process number that the system has handed to another program meanwhile is
// never probed, waited for or killed by mistake.
//
// A started child is reaped by its handle: once it has ended, the first
// try_wait or wait_for collects it, and a handle destroyed before that collects
// it then when it has ended, or hands it to a reaper thread that does, so an
// ended child never lingers as a zombie that looks alive. spawn_detached
// starts a program that outlives this process and is never a child of it.
// One handle belongs to one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"

namespace zv::platform {

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program name, each delivered as it is
  bool null_stdio = true;         // standard streams to /dev/null; else inherited
  // When set, standard output goes to this file (made or emptied), the other
  // streams to /dev/null: a tool whose output the caller reads afterwards.
  std::optional<std::filesystem::path> stdout_file;
  // The child is ended (SIGKILL) when the thread that started it ends, its
  // process with it: an installer never outlives the helper that waits for it.
  bool end_with_parent = false;
  // The child leads a session of its own (as a detached start does) while it
  // stays this process's child: a relaunched application that is watched.
  bool new_session = false;
};

// How a process ended: the exit code of a child (128 + the signal's number
// when a signal ended it); none for a process that is not this one's child.
struct ProcessEnd {
  std::optional<int> code;
  bool operator==(const ProcessEnd&) const = default;
};

class Process {
 public:
  // Starts a child. io error when it cannot be started (a missing program
  // included).
  static core::Result<Process> spawn(const SpawnOptions& options);
  // Opens a running process by its number; none when no such process runs.
  static core::Result<std::optional<Process>> open(pid_t pid);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // Without blocking: how it ended, or none while it runs.
  core::Result<std::optional<ProcessEnd>> try_wait();
  // Waits up to `limit`: how it ended, or none when it still runs then.
  core::Result<std::optional<ProcessEnd>> wait_for(std::chrono::milliseconds limit);
  // Ends it (SIGKILL through the handle); a process that already ended is no error.
  core::Status kill();
  // The program it runs, canonical; none when it cannot be read (or it ended).
  std::optional<std::filesystem::path> image() const;

 private:
  Process(int pidfd, pid_t pid, bool child) : fd_(pidfd), pid_(pid), child_(child) {}
  void close();
  int fd_ = -1;
  pid_t pid_ = -1;
  bool child_ = false;
  std::optional<ProcessEnd> ended_;
};

// Starts a program that is not this process's child (it is handed to init at
// once) and is not waited for: the relaunched application.
core::Status spawn_detached(const SpawnOptions& options);

// Space on the volume that holds `path` (the nearest existing folder upward):
// the bytes an unprivileged writer may still use, none when it cannot be asked.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path);
// A text naming the volume of the nearest existing folder upward from `path`;
// two paths on one volume give the same text.
std::string volume_key(const std::filesystem::path& path);

}  // namespace zv::platform
