// An in-memory remote store for the engine's tests: files with version tags
// that change on every write, folders, a log of the calls, and hooks that
// fail or interleave a call the way a server and another device would.
// One thread at a time, like the real stores.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/sync/remote/remote_store.h"

namespace zv::sync::remote::test {

class MemoryRemoteStore : public RemoteStore {
 public:
  struct File {
    std::string content;
    std::string etag;
  };

  core::Status check() override { return {}; }

  core::Result<std::vector<Entry>> list(std::string_view folder) override {
    log.push_back("list " + std::string(folder));
    if (auto failure = take_failure("list", folder)) return std::unexpected(*failure);
    std::vector<Entry> out;
    const std::string prefix = std::string(folder) + "/";
    for (const auto& [path, f] : files) {
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) {
        out.push_back(Entry{path, f.content.size(), false, f.etag});
      }
    }
    for (const auto& dir : dirs) {
      if (dir.starts_with(prefix) && dir.find('/', prefix.size()) == std::string::npos) {
        out.push_back(Entry{dir, 0, true, std::nullopt});
      }
    }
    return out;
  }

  // The listing is made (and logged) when asked for, and handed over when taken.
  std::unique_ptr<PendingList> start_list(std::string_view folder) override {
    struct Listed : PendingList {
      core::Result<std::vector<Entry>> answer;
      core::Result<std::vector<Entry>> take() override { return std::move(answer); }
    };
    auto pending = std::make_unique<Listed>();
    pending->answer = list(folder);
    return pending;
  }

  core::Result<std::optional<RemoteFile>> download_with_progress(std::string_view path,
                                                                 const DownloadProgress& progress,
                                                                 std::uint64_t max_bytes) override {
    log.push_back("get " + std::string(path));
    if (auto failure = take_failure("get", path)) return std::unexpected(*failure);
    auto it = files.find(std::string(path));
    if (it == files.end()) return std::optional<RemoteFile>{};
    if (it->second.content.size() > max_bytes) {
      return std::unexpected(core::new_app_error("syncResponseInvalid", "下载远端文件失败：超过上限"));
    }
    if (progress && !it->second.content.empty()) progress(it->second.content.size(), it->second.content.size());
    return std::optional<RemoteFile>(RemoteFile{it->second.content, it->second.etag});
  }

  core::Result<std::optional<std::string>> upload(std::string_view path, std::string content,
                                                  std::optional<std::string> expected_etag) override {
    log.push_back("put " + std::string(path) + (expected_etag ? " if " + *expected_etag : ""));
    if (before_upload) before_upload(std::string(path));
    if (auto failure = take_failure("put", path)) return std::unexpected(*failure);
    auto it = files.find(std::string(path));
    if (expected_etag && (it == files.end() || it->second.etag != *expected_etag)) {
      return std::unexpected(core::new_app_error("syncRemoteChanged", "上传失败：Precondition Failed"));
    }
    return std::optional<std::string>(put(std::string(path), std::move(content)));
  }

  core::Result<bool> upload_new(std::string_view path, std::string content) override {
    log.push_back("put-new " + std::string(path));
    if (before_upload) before_upload(std::string(path));
    if (auto failure = take_failure("put", path)) return std::unexpected(*failure);
    if (files.contains(std::string(path))) return false;
    put(std::string(path), std::move(content));
    return true;
  }

  core::Status remove(std::string_view path) override {
    log.push_back("delete " + std::string(path));
    if (auto failure = take_failure("delete", path)) return std::unexpected(*failure);
    files.erase(std::string(path));
    return {};
  }

  core::Status create_dir(std::string_view path) override {
    log.push_back("mkdir " + std::string(path));
    if (auto failure = take_failure("mkdir", path)) return std::unexpected(*failure);
    dirs.insert(std::string(path));
    return {};
  }

  std::string root_url() const override { return "memory:/"; }
  core::Status report_image_objects(const std::vector<std::string>& ids) override {
    reported_images = ids;
    return {};
  }

  // Writes a file as another device would, with a fresh tag.
  std::string put(const std::string& path, std::string content) {
    const std::string etag = "\"v" + std::to_string(++version_) + "\"";
    files[path] = File{std::move(content), etag};
    return etag;
  }

  // The next `times` calls of `op` ("list", "get", "put", "delete", "mkdir") on `path` fail with `error`.
  void fail(std::string op, std::string path, core::AppError error, int times = 1) {
    for (int i = 0; i < times; ++i) failures.push_back({std::move(op), path, error});
  }

  std::map<std::string, File> files;
  std::set<std::string> dirs;
  std::vector<std::string> log;
  std::vector<std::string> reported_images;
  // Called before each upload, before its tag is compared: another device's write goes here.
  std::function<void(const std::string& path)> before_upload;

 private:
  struct Failure {
    std::string op, path;
    core::AppError error;
  };
  std::optional<core::AppError> take_failure(std::string_view op, std::string_view path) {
    for (auto it = failures.begin(); it != failures.end(); ++it) {
      if (it->op == op && it->path == path) {
        core::AppError e = it->error;
        failures.erase(it);
        return e;
      }
    }
    return std::nullopt;
  }
  std::vector<Failure> failures;
  int version_ = 0;
};

}  // namespace zv::sync::remote::test
