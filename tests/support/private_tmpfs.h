// A small disk that fills up for real (ENOSPC, unlike the process's file size
// limit of write_limit.h): a tmpfs mounted on a folder of the test's own,
// in a private mount namespace of the test process (as root, or in a user
// namespace of its own), so that nothing outside the process sees it.
// Processes the test starts afterwards see it too. The mount goes when the
// holder ends, before the test's folder is removed.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace zv::test_support {

class PrivateTmpfs {
 public:
  // Mounts a tmpfs of `bytes` on `folder` (created when missing); why_not()
  // says why when that is impossible here, and the test then skips.
  PrivateTmpfs(const std::filesystem::path& folder, std::size_t bytes) : at_(folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    why_not_ = mount_private(folder, bytes);
  }
  ~PrivateTmpfs() {
    if (why_not_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

  const std::string& why_not() const { return why_not_; }

 private:
  static bool write_proc(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
  }
  static std::string mount_private(const std::filesystem::path& folder, std::size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
      write_proc("/proc/self/setgroups", "deny");
      if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
          !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        return "cannot map the user namespace";
      }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("make private: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("zv-full", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("mount tmpfs: ") + std::strerror(errno);
    return {};
  }

  std::filesystem::path at_;
  std::string why_not_;
};

}  // namespace zv::test_support
