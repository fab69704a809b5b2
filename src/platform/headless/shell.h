// The headless backend's application handle and shell services: the window
// registry, clipboard, dialogs, notifier and opener, all kept as records that
// tests read (backend.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/headless/window.h"

namespace zv::platform::headless {

// One object plays all the shell roles, so each service accessor below returns the object itself
// and the state stays in Impl. Fields of Impl below its mutex are read or written only with that
// mutex held; it is not recursive, so a method that goes through impl_.find() must not hold it
// already.
class HeadlessBackend::Impl::App final : public AppHandle,
                                         public Windows,
                                         public Clipboard,
                                         public Dialogs,
                                         public Notifier,
                                         public Opener {
 public:
  explicit App(Impl& impl) : impl_(impl) {}

  // The empty target stands for all windows, so emit_to() with an empty label passes the same
  // arguments on as this method does.
  void emit_all(std::string_view event, const json::Value& payload) override { impl_.emit({}, event, payload); }
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    impl_.emit(std::string(label), event, payload);
  }
  // The status is stored before the loop is told to stop, so a thread that sees run() return
  // already finds it. The work item that is running still finishes, while queued work is dropped.
  void exit(int status) override {
    impl_.exit_status = status;
    impl_.loop.stop();
  }
  MainThread& main_thread() override { return impl_.loop; }
  Runtime& runtime() override { return impl_.runtime; }
  Windows& windows() override { return *this; }
  AssetScope& asset_scope() override { return impl_.scope; }
  Clipboard& clipboard() override { return *this; }
  Dialogs& dialogs() override { return *this; }
  Notifier& notifier() override { return *this; }
  Opener& opener() override { return *this; }

  // Windows
  core::Result<std::shared_ptr<Window>> create(const WindowSpec& spec) override { return impl_.create(spec); }
  // Builds a new handle on each call. Two handles for one label are different objects over the
  // same WinState, so compare labels and not pointers. An unknown label gives null.
  std::shared_ptr<Window> get(std::string_view label) override {
    auto st = impl_.find(label);
    if (!st) return nullptr;
    return std::make_shared<HeadlessWindow>(impl_.weak_from_this(), st);
  }
  // A snapshot in creation order; windows may open or close as soon as the lock is released.
  std::vector<std::string> labels() override {
    std::lock_guard lock(impl_.mutex);
    std::vector<std::string> out;
    for (const auto& w : impl_.windows) out.push_back(w->label);
    return out;
  }
  // The first monitor in the list counts as the primary one. The list must never be empty, because
  // front() needs an element; it starts out with default_monitor().
  core::Result<std::optional<Monitor>> primary_monitor() override {
    std::lock_guard lock(impl_.mutex);
    return std::optional<Monitor>(impl_.monitors.front());
  }
  core::Result<std::vector<Monitor>> available_monitors() override {
    std::lock_guard lock(impl_.mutex);
    return impl_.monitors;
  }
  // The first match in list order wins where monitors overlap. A point outside all of them is a
  // success with an empty optional, unlike Impl::monitor_at(), which falls back to the first
  // monitor.
  core::Result<std::optional<Monitor>> monitor_from_point(double x, double y) override {
    std::lock_guard lock(impl_.mutex);
    for (const Monitor& m : impl_.monitors) {
      if (contains(m, x, y)) return std::optional<Monitor>(m);
    }
    return std::optional<Monitor>();
  }
  core::Result<CursorPosition> cursor_position() override {
    std::lock_guard lock(impl_.mutex);
    return impl_.cursor;
  }

  // Clipboard
  core::Result<std::optional<std::string>> read_text() override {
    // A clipboard without a value reads as an empty optional, which differs from one that was
    // given an empty string.
    std::lock_guard lock(impl_.mutex);
    return impl_.clipboard;
  }
  core::Status write_text(std::string_view text) override {
    std::lock_guard lock(impl_.mutex);
    impl_.clipboard = std::string(text);
    return {};
  }

  // Dialogs. A call is recorded as "dialog.KIND title", followed by
  // " [accept|cancel]" when the page gave button labels.
  static std::string labels_text(const DialogLabels& labels) {
    // One label is enough to get the suffix: accept "OK" without a cancel label gives " [OK|]".
    // The leading space is part of the result, so callers append it directly to the title.
    if (labels.accept.empty() && labels.cancel.empty()) return {};
    return fmt::format(" [{}|{}]", labels.accept, labels.cancel);
  }
  void open(OpenDialogOptions options,
            std::function<void(core::Result<std::optional<std::vector<std::string>>>)> done) override {
    std::optional<std::vector<std::string>> answer;
    {
      std::lock_guard lock(impl_.mutex);
      impl_.shell_calls.push_back(fmt::format("dialog.open {}{}", options.title, labels_text(options.labels)));
      // A prepared answer serves one dialog: the exchange empties it, and the next open() reports
      // nullopt unless a new answer is set.
      answer = std::exchange(impl_.open_answer, std::nullopt);
    }
    // The callback is posted, so it runs on the loop after open() can release the mutex and may
    // itself use the clipboard or open another dialog. Once the loop is stopping, the post is
    // dropped and the callback does not run.
    impl_.loop.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
  }
  void save(SaveDialogOptions options, std::function<void(core::Result<std::optional<std::string>>)> done) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(impl_.mutex);
      impl_.shell_calls.push_back(fmt::format("dialog.save {}{}", options.title, labels_text(options.labels)));
      answer = std::exchange(impl_.save_answer, std::nullopt);
    }
    impl_.loop.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
  }
  void message(MessageDialogOptions options, std::function<void(core::Result<bool>)> done) override {
    bool answer;
    {
      std::lock_guard lock(impl_.mutex);
      impl_.shell_calls.push_back(
          fmt::format("dialog.message {}|{}{}", options.title, options.message, labels_text(options.labels)));
      // Falls back to false after each use, so a prepared true accepts a single message.
      answer = std::exchange(impl_.message_answer, false);
    }
    impl_.loop.post([done = std::move(done), answer] { done(answer); });
  }

  // Notifier
  core::Status notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(impl_.mutex);
    impl_.shell_calls.push_back(fmt::format("notify {}|{}", title, body));
    return {};
  }

  // Opener
  core::Status open_url(std::string_view url) override {
    std::lock_guard lock(impl_.mutex);
    impl_.shell_calls.push_back(fmt::format("open_url {}", url));
    return {};
  }
  core::Status reveal_item_in_dir(const std::filesystem::path& path) override {
    std::lock_guard lock(impl_.mutex);
    impl_.shell_calls.push_back(fmt::format("reveal_item_in_dir {}", path.string()));
    return {};
  }

 private:
  Impl& impl_;
};

}  // namespace zv::platform::headless
