// The running application as command bodies, callbacks and threads see it.
//
// Implemented by each backend (gtk, headless). The handle lives as long as the
// backend's run; code that keeps it beyond one call holds the reference only
// while the application runs (the backend outlives every thread it starts and
// every task of its runtime). Every member may be called from any thread unless
// it says otherwise.
#pragma once

#include <memory>
#include <string_view>

#include "core/json/json.h"
#include "platform/asset_scope.h"
#include "platform/file_scope.h"
#include "platform/main_thread.h"
#include "platform/runtime.h"
#include "platform/shell.h"
#include "platform/state_registry.h"
#include "platform/window.h"

namespace zv::platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Delivers an event to every window's pages.
  virtual void emit_all(std::string_view event, const json::Value& payload) = 0;
  // Delivers an event to the pages of the window with this label only.
  virtual void emit_to(std::string_view label, std::string_view event, const json::Value& payload) = 0;

  // Ends the event loop; run() then returns this status. Windows are destroyed
  // without close requests.
  virtual void exit(int status) = 0;

  virtual MainThread& main_thread() = 0;
  virtual Runtime& runtime() = 0;
  virtual Windows& windows() = 0;
  virtual AssetScope& asset_scope() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Notifier& notifier() = 0;
  virtual Opener& opener() = 0;

  // Registered state: the first value registered for a type is kept.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return states_.manage<T>(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return states_.get<T>();
  }
  StateRegistry& states() { return states_; }

  // The files the user handed over in this run (platform/file_scope.h): the
  // backends add dropped files, the application its dialogs' picks, the files
  // named at start and its data folders. One per handle, owned by it.
  FileScope& file_scope() { return file_scope_; }

 private:
  StateRegistry states_;
  FileScope file_scope_;
};

}  // namespace zv::platform
