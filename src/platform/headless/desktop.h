// The headless backend's global shortcuts, key recorder and tray: records
// that tests read and drive (no keyboard or tray host reaches this backend).
//
// HeadlessGlobalShortcuts accepts every chord except those a test marks as
// held by another program; press() calls the handler as a key press would.
// HeadlessKeyRecorder records for any open window; type() reports a key to
// the running recording, expire() ends it as its time limit would.
// HeadlessTray keeps the icon's tooltip and menu; it is shown only when a
// test says a tray host runs; choose() picks a menu entry. All thread-safe;
// the callbacks run on the calling thread.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/global_shortcuts.h"
#include "platform/key_recorder.h"
#include "platform/tray.h"

namespace zv::platform::headless {

class HeadlessGlobalShortcuts final : public GlobalShortcuts {
 public:
  void set_handler(Handler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  core::Status register_chord(const KeyChord& chord) override {
    std::lock_guard lock(mutex_);
    if (std::ranges::find(taken_, chord) != taken_.end()) {
      return std::unexpected(core::app_error_from_framework(
          fmt::format("failed to register shortcut {}: the shortcut is held by another program", chord.code)));
    }
    if (std::ranges::find(held_, chord) == held_.end()) held_.push_back(chord);
    return {};
  }
  core::Status unregister_chord(const KeyChord& chord) override {
    std::lock_guard lock(mutex_);
    auto it = std::ranges::find(held_, chord);
    if (it == held_.end()) return std::unexpected(core::app_error_from_framework("shortcut is not registered"));
    held_.erase(it);
    return {};
  }
  core::Status unregister_all() override {
    std::lock_guard lock(mutex_);
    held_.clear();
    return {};
  }
  bool is_registered(const KeyChord& chord) override {
    std::lock_guard lock(mutex_);
    return std::ranges::find(held_, chord) != held_.end();
  }

  // ---- For tests ----
  std::vector<KeyChord> held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void mark_taken(const KeyChord& chord) {
    std::lock_guard lock(mutex_);
    taken_.push_back(chord);
  }
  // A press (and release) of a registered chord; false when it is not registered.
  bool press(const KeyChord& chord) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      if (std::ranges::find(held_, chord) == held_.end()) return false;
      handler = handler_;
    }
    if (handler) {
      handler(chord, true);
      handler(chord, false);
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<KeyChord> held_;
  std::vector<KeyChord> taken_;
};

class HeadlessKeyRecorder final : public KeyRecorder {
 public:
  explicit HeadlessKeyRecorder(std::function<bool(std::string_view)> window_open)
      : window_open_(std::move(window_open)) {}

  core::Status start(std::string_view label, std::chrono::milliseconds /*limit*/,
                     std::function<void(const RecordedKey&)> on_key, std::function<void()> ended) override {
    std::lock_guard lock(mutex_);
    label_.reset();
    if (!window_open_(label)) return std::unexpected(core::app_error_from_framework("window not found"));
    label_ = std::string(label);
    on_key_ = std::move(on_key);
    ended_ = std::move(ended);
    return {};
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    label_.reset();
  }
  std::optional<std::string> recording_label() override {
    std::lock_guard lock(mutex_);
    return label_;
  }

  // ---- For tests ----
  bool type(const RecordedKey& key) {
    std::function<void(const RecordedKey&)> on_key;
    {
      std::lock_guard lock(mutex_);
      if (!label_) return false;
      on_key = on_key_;
    }
    if (on_key) on_key(key);
    return true;
  }
  void expire() {
    std::function<void()> ended;
    {
      std::lock_guard lock(mutex_);
      if (!label_) return;
      label_.reset();
      ended = ended_;
    }
    if (ended) ended();
  }

 private:
  std::function<bool(std::string_view)> window_open_;
  std::mutex mutex_;
  std::optional<std::string> label_;
  std::function<void(const RecordedKey&)> on_key_;
  std::function<void()> ended_;
};

class HeadlessTray final : public Tray {
 public:
  core::Status create(std::string_view id, std::string_view tooltip, std::vector<TrayMenuEntry> menu,
                      TrayCallbacks callbacks) override {
    std::lock_guard lock(mutex_);
    if (id_) return std::unexpected(core::app_error_from_framework("the tray icon exists already"));
    id_ = std::string(id);
    tooltip_ = std::string(tooltip);
    menu_ = std::move(menu);
    callbacks_ = std::move(callbacks);
    return {};
  }
  bool exists() override {
    std::lock_guard lock(mutex_);
    return id_.has_value();
  }
  core::Status set_menu(std::vector<TrayMenuEntry> menu) override {
    std::lock_guard lock(mutex_);
    if (!id_) return std::unexpected(core::app_error_from_framework("no tray icon"));
    menu_ = std::move(menu);
    return {};
  }
  core::Status set_tooltip(std::string_view tooltip) override {
    std::lock_guard lock(mutex_);
    if (!id_) return std::unexpected(core::app_error_from_framework("no tray icon"));
    tooltip_ = std::string(tooltip);
    return {};
  }
  bool is_shown() override {
    std::lock_guard lock(mutex_);
    return id_.has_value() && host_;
  }

  // ---- For tests ----
  void set_host_running(bool running) {
    std::lock_guard lock(mutex_);
    host_ = running;
  }
  std::vector<TrayMenuEntry> menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
  }
  std::string tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
  }
  void choose(std::string_view id) {
    std::function<void(std::string_view)> on_item;
    {
      std::lock_guard lock(mutex_);
      on_item = callbacks_.on_item;
    }
    if (on_item) on_item(id);
  }
  void click() {
    std::function<void()> on_activate;
    {
      std::lock_guard lock(mutex_);
      on_activate = callbacks_.on_activate;
    }
    if (on_activate) on_activate();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> id_;
  std::string tooltip_;
  std::vector<TrayMenuEntry> menu_;
  TrayCallbacks callbacks_;
  bool host_ = false;
};

}  // namespace zv::platform::headless
