// Shell services of the desktop: clipboard text, file and message dialogs,
// notifications and the opener.
//
// Each backend implements them (the headless backend records calls and answers
// what tests set). Every member may be called from any thread; dialogs answer
// through their callback, which runs on the main thread, once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace zv::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text, or nothing when it holds none.
  virtual core::Result<std::optional<std::string>> read_text() = 0;
  virtual core::Status write_text(std::string_view text) = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

// Button labels of a dialog in the interface's language (the page's own texts);
// an empty label leaves the toolkit's own.
struct DialogLabels {
  std::string accept;  // Open, Save, OK or Yes
  std::string cancel;  // Cancel or No
};

struct OpenDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
  DialogLabels labels;
};

struct SaveDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  DialogLabels labels;
};

// The title and buttons of the chooser that a page's own file input opens.
struct FileInputTexts {
  std::string title;
  DialogLabels labels;
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
  DialogLabels labels;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths, or nothing when cancelled.
  virtual void open(OpenDialogOptions options,
                    std::function<void(core::Result<std::optional<std::vector<std::string>>>)> done) = 0;
  virtual void save(SaveDialogOptions options, std::function<void(core::Result<std::optional<std::string>>)> done) = 0;
  // true for OK or Yes.
  virtual void message(MessageDialogOptions options, std::function<void(core::Result<bool>)> done) = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual core::Status notify(std::string_view title, std::string_view body) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the URL in the system's default program.
  virtual core::Status open_url(std::string_view url) = 0;
  // Shows the item selected in the file manager.
  virtual core::Status reveal_item_in_dir(const std::filesystem::path& path) = 0;
};

}  // namespace zv::platform
