// Atomic replacement of record files.
//
// write_json_atomic writes the record's pretty JSON and one line feed into a
// temporary file beside the target whose name no other writer uses, syncs it,
// renames it over the target and syncs the folder: a reader sees the old file
// or the complete new one, never a mix, and a failure leaves the target as it
// was; once the rename is done the write has succeeded (a failed folder sync
// is logged, not reported). Temporary files of the target that a writer left
// when it was killed are removed by the target's next write. Writers of one
// target inside this process are serialised by a
// per-target lock; lock_target() hands that lock to callers that read, modify
// and write a file as one step (the lock is recursive, so such a caller may
// call write_json_atomic while holding it). Across processes the last
// complete rename wins. Any thread may call these functions.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/app_error.h"
#include "core/file_ops.h"
#include "core/json/json.h"

namespace zv::core {

// The per-target lock itself, keyed by the target's absolute, normalised
// path; it lives as long as the process. Callers that lock one target often
// may keep it and lock it through TargetLock.
std::recursive_mutex& target_mutex(const std::filesystem::path& target);

// Guard of the per-target lock.
class TargetLock {
 public:
  explicit TargetLock(const std::filesystem::path& target);
  explicit TargetLock(std::recursive_mutex& target_mutex);
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

inline TargetLock lock_target(const std::filesystem::path& target) { return TargetLock(target); }

// Writes bytes to target atomically (the routine behind write_json_atomic),
// through `ops` for the write, the file's sync, the rename and the folder's
// sync. A failure before the rename leaves the target as it was and removes
// the temporary file; a failed folder sync after the rename is written to
// standard error and the write succeeds (the target holds the new bytes,
// which only a crash before the folder reaches the disk could still undo).
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, FileOps& ops = system_file_ops());

// The same, and `before_rename` runs once the new bytes are synced, just
// before the rename (another file that has to be in place before this one
// changes); its failure fails the write, leaving the target as it was.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, FileOps& ops,
                         const std::function<Status()>& before_rename);

// Pretty JSON of the record followed by one line feed, written atomically.
template <class T>
Status write_json_atomic(const std::filesystem::path& target, const T& record) {
  json::Writer w(json::Style::pretty);
  write_json(w, record);
  std::string text = w.take();
  text.push_back('\n');
  return write_file_atomic(target, text);
}

// Removes from `folder` the temporary files that writers which no longer run
// left of any file whose name ends with `extension` (such as ".md"), also of
// files that are never written again (a new file whose first write was cut
// short); this process's own are left, since they may be in flight. One pass
// over the folder's names.
void remove_stale_temp_files(const std::filesystem::path& folder, std::string_view extension);

// A fresh temporary name beside `target`, "<name>.<pid>.<n>.tmp" as the
// writer's own, for a caller that fills a file of its own before renaming it
// into place: remove_stale_temp_files takes it away once this process is
// gone, if it was left behind.
std::filesystem::path temp_path_beside(const std::filesystem::path& target);

// Whether another process's temporary file is left over: the process whose id
// its name carries no longer runs (this process's own are never left over).
bool temp_writer_is_gone(pid_t pid);

// Reads a whole file. Missing file: io error (ENOENT).
Result<std::string> read_file(const std::filesystem::path& path);

// Reads a whole file that a user named, only when it is a regular file of at
// most `max_bytes`: opened without waiting (a pipe with no writer would hold
// the caller), a folder is io EISDIR, a pipe, socket or device (which could
// also never end, as /dev/zero) io EOPNOTSUPP, a longer file io EFBIG.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes = UINT64_MAX);

// Creates or truncates a file that a user named and writes `bytes` into it in
// place (no temporary file). Never waits for a pipe's other end: a pipe that
// nobody reads is io ENXIO, one whose reader takes no more is io EAGAIN with
// what fitted written, and a reader gone mid-write is io EPIPE without the
// signal that would end the process. A regular file is written whole.
Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zv::core
