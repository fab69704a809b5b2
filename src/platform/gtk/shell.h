// Shell services of the GTK backend: GTK clipboard text, GTK file and message
// dialogs, libnotify notifications and the GIO opener.
//
// Clipboard and notifications run on the main thread (called there, at once;
// from elsewhere, waited for). Dialogs are built on the main thread and answer
// through their callback there, once. The opener may run on any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/main_thread.h"
#include "platform/shell.h"

namespace zv::platform::gtk {

class GtkClipboardText final : public Clipboard {
 public:
  explicit GtkClipboardText(GtkMainThread& main) : main_(main) {}
  core::Result<std::optional<std::string>> read_text() override;
  core::Status write_text(std::string_view text) override;

 private:
  GtkMainThread& main_;
};

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkMainThread& main) : main_(main) {}
  void open(OpenDialogOptions options,
            std::function<void(core::Result<std::optional<std::vector<std::string>>>)> done) override;
  void save(SaveDialogOptions options, std::function<void(core::Result<std::optional<std::string>>)> done) override;
  void message(MessageDialogOptions options, std::function<void(core::Result<bool>)> done) override;

 private:
  GtkMainThread& main_;
};

class GtkNotifier final : public Notifier {
 public:
  // `app_name` names the application to the notification server.
  GtkNotifier(GtkMainThread& main, std::string app_name) : main_(main), app_name_(std::move(app_name)) {}
  core::Status notify(std::string_view title, std::string_view body) override;

 private:
  GtkMainThread& main_;
  std::string app_name_;
};

class GioOpener final : public Opener {
 public:
  core::Status open_url(std::string_view url) override;
  // Asks the file manager (org.freedesktop.FileManager1 on the session bus) to
  // show the item selected; without one, opens the folder that holds it.
  core::Status reveal_item_in_dir(const std::filesystem::path& path) override;
};

// A file chooser with the title and button labels (empty: GTK's own "_Cancel" and
// `stock_accept`); main thread.
GtkWidget* new_file_chooser(const std::string& title, GtkFileChooserAction action, const DialogLabels& labels,
                            const char* stock_accept);

// Answers a page's file input with a chooser of these texts, in front of `parent`;
// main thread.
void show_file_input_chooser(GtkWidget* parent, WebKitFileChooserRequest* request, const FileInputTexts& texts);

// A GTK file-name pattern that matches the extension in any letter case
// ("md" gives "*.[mM][dD]").
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace zv::platform::gtk
