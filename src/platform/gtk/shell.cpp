/*
 * Connects the application to the desktop: clipboard, file and message dialogs, notifications, and
 * opening links or folders. Clipboard calls go through on_main, which runs the GTK work on the
 * main thread and returns its result to the caller. The dialogs of GtkDialogs go through
 * show_dialog, which returns without waiting for the user and delivers the result to a callback.
 * Notifications and the opener work on the calling thread and may block it. Failures come back as
 * error values, while a dismissed dialog is an ordinary result.
 */
#include "platform/gtk/shell.h"
#include "platform/gtk/end_signals.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#if defined(ZV_HAVE_LIBNOTIFY)
#include <libnotify/notify.h>
#endif

#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "platform/gtk/errors.h"
#include "platform/gtk/gobject_ptr.h"

namespace zv::platform::gtk {

namespace fs = std::filesystem;

namespace {

// Runs work on the main thread and hands back its result.
template <class T>
core::Result<T> on_main(GtkMainThread& main, std::function<core::Result<T>()> work) {
  // Already on the main thread, the work runs in place, with no round trip through the loop.
  if (main.is_main_thread()) return work();
  std::optional<core::Result<T>> out;
  // `out` is filled by the time a successful call returns; a false return means the work gave no
  // result, and `out` must not be read.
  if (!main.call([&] { out = work(); })) return std::unexpected(loop_ended());
  return std::move(*out);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // "*" stays a bare wildcard, so that it also matches names without a dot; "md" becomes
      // "*.[mM][dD]".
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : case_insensitive_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// A default path names a folder to start in, or a file (its folder and name).
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
  if (!path || path->empty()) return;
  std::error_code ec;
  fs::path p(*path);
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  // With "/home/u/notes/a.md" the chooser starts in /home/u/notes. A bare "a.md" has no parent
  // path, so the starting folder is left alone.
  if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  // A name to save under need not exist yet, so it is only typed into the name field; for opening,
  // the file is selected only when it is there.
  if (saving) {
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else if (fs::exists(p, ec)) {
    gtk_file_chooser_set_filename(chooser, p.c_str());
  }
}

// A button label as given: GTK would read an underscore as the mark of an access key.
std::string literal_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Doubling makes GTK show one plain underscore: "my_file" becomes "my__file".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Only a given label is escaped; the stock ones, such as "_Cancel", keep their underscore as an
// access key.
std::string label_or(const std::string& label, const char* stock) {
  return label.empty() ? std::string(stock) : literal_label(label);
}

// Shows a dialog built on the main thread (from any thread: the build is
// posted there). When the user answers, `answer` turns the dialog and its
// response into the result, the dialog is destroyed, then `done` gets the
// result. `build` returns the new dialog.
template <class T, class Build>
void show_dialog(GtkMainThread& main, Build build, core::Result<T> (*answer)(GtkDialog*, gint),
                 std::function<void(core::Result<T>)> done) {
  // What the response handler needs after show_dialog has returned. It lives on the heap, owned by
  // the signal connection, whose destroy notification deletes it.
  struct Call {
    std::function<void(core::Result<T>)> done;
    core::Result<T> (*answer)(GtkDialog*, gint);
  };
  auto run = [build = std::move(build), answer, done = std::move(done)]() mutable {
    GtkWidget* dialog = build();
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* call = static_cast<Call*>(data);
          core::Result<T> result = call->answer(d, response);
          // Taken out of `call` first, because destroying the dialog drops the handler, and `call`
          // may go with it.
          auto done = std::move(call->done);
          gtk_widget_destroy(GTK_WIDGET(d));
          done(std::move(result));
        }),
        new Call{std::move(done), answer}, +[](gpointer data, GClosure*) { delete static_cast<Call*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  };
  // Either way the function returns before the user answers; on the main thread the dialog is
  // built and shown at once.
  if (main.is_main_thread()) {
    run();
  } else {
    main.post(std::move(run));
  }
}

}  // namespace

// Shared by the open, save and page file-input dialogs. Their handlers test for
// GTK_RESPONSE_ACCEPT, so the accepting button has to keep that response; the final nullptr ends
// the list of buttons.
GtkWidget* new_file_chooser(const std::string& title, GtkFileChooserAction action, const DialogLabels& labels,
                            const char* stock_accept) {
  const std::string cancel = label_or(labels.cancel, "_Cancel");
  const std::string accept = label_or(labels.accept, stock_accept);
  return gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, cancel.c_str(), GTK_RESPONSE_CANCEL,
                                     accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
}

// Lets the user pick files for a file input in a web page. The response handler settles the
// request one way or the other, with the chosen files or with a cancel, and then destroys the
// dialog. It calls GTK directly, so it belongs on the main thread.
void show_file_input_chooser(GtkWidget* parent, WebKitFileChooserRequest* request, const FileInputTexts& texts) {
  GtkWidget* dialog = new_file_chooser(texts.title, GTK_FILE_CHOOSER_ACTION_OPEN, texts.labels, "_Open");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // Without a parent window the dialog stands alone and is not modal.
  if (parent && GTK_IS_WINDOW(parent)) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(request));
  // Null when the page's input does not restrict the file types; the chooser then shows
  // everything.
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // The request stays referenced until the dialog answers or goes.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* req = WEBKIT_FILE_CHOOSER_REQUEST(data);
        // Stays null when the dialog is dismissed, and may be null on acceptance if no file has a
        // local path; both end in a cancel.
        GSList* names = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d)) : nullptr;
        if (names) {
          std::vector<const gchar*> files;
          for (GSList* it = names; it; it = it->next) files.push_back(static_cast<const gchar*>(it->data));
          // WebKit finds the end of the array by this null. The entries borrow the strings of
          // `names`, so that list is freed only after the call.
          files.push_back(nullptr);
          webkit_file_chooser_request_select_files(req, files.data());
          g_slist_free_full(names, g_free);
        } else {
          webkit_file_chooser_request_cancel(req);
        }
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      g_object_ref(request), +[](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

// Builds a glob in which each ASCII letter matches both cases: "mp3" gives "*.[mM][pP]3". Glob
// characters are put in brackets to match themselves, so "c*" gives "*.[cC][*]". Other bytes,
// those of non-ASCII UTF-8 included, pass unchanged and match only as written.
std::string case_insensitive_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    char lo = g_ascii_tolower(c);
    char up = g_ascii_toupper(c);
    if (lo != up) {
      out += '[';
      out += lo;
      out += up;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// ---- Clipboard ----

core::Result<std::optional<std::string>> GtkClipboardText::read_text() {
  return on_main<std::optional<std::string>>(main_, []() -> core::Result<std::optional<std::string>> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected(framework_error("no clipboard"));
    // GTK runs the main loop while it waits for the clipboard's owner, so other events can be
    // handled before this returns.
    GCharHolder text(gtk_clipboard_wait_for_text(clipboard));
    // A clipboard without text is an empty optional, not an error.
    if (!text.get()) return std::optional<std::string>();
    return std::optional<std::string>(text.str());
  });
}

core::Status GtkClipboardText::write_text(std::string_view text) {
  // The bool only gives on_main a value type to carry; the caller sees just success or the error.
  auto r = on_main<bool>(main_, [t = std::string(text)]() -> core::Result<bool> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected(framework_error("no clipboard"));
    // The explicit length means that the text is not measured up to a null.
    gtk_clipboard_set_text(clipboard, t.data(), static_cast<gint>(t.size()));
    // Asks the clipboard manager, if there is one, to keep the text after the application has
    // ended.
    gtk_clipboard_store(clipboard);
    return true;
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

// ---- Dialogs ----

void GtkDialogs::open(OpenDialogOptions options,
                      std::function<void(core::Result<std::optional<std::vector<std::string>>>)> done) {
  auto build = [options = std::move(options)] {
    GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = new_file_chooser(options.title, action, options.labels, "_Open");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    add_filters(chooser, options.filters);
    apply_default_path(chooser, options.default_path, false);
    return dialog;
  };
  // Captures nothing, so it converts to the plain function pointer that show_dialog takes. Any
  // response but acceptance, closing the window included, gives an empty optional.
  auto answer = [](GtkDialog* d, gint response) -> core::Result<std::optional<std::vector<std::string>>> {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
    for (GSList* it = names; it; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      // Both the strings and the list belong to the caller: each string is freed once copied, the
      // list cells after the loop.
      g_free(it->data);
    }
    g_slist_free(names);
    return paths;
  };
  show_dialog<std::optional<std::vector<std::string>>>(main_, std::move(build), answer, std::move(done));
}

void GtkDialogs::save(SaveDialogOptions options, std::function<void(core::Result<std::optional<std::string>>)> done) {
  auto build = [options = std::move(options)] {
    GtkWidget* dialog = new_file_chooser(options.title, GTK_FILE_CHOOSER_ACTION_SAVE, options.labels, "_Save");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK asks about an existing file before it reports acceptance, so an accepted name has the
    // user's consent to be overwritten.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    apply_default_path(chooser, options.default_path, true);
    return dialog;
  };
  auto answer = [](GtkDialog* d, gint response) -> core::Result<std::optional<std::string>> {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    GCharHolder name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
    // A choice without a local path has no file name and counts as a dismissal.
    if (!name.get()) return std::nullopt;
    return name.str();
  };
  show_dialog<std::optional<std::string>>(main_, std::move(build), answer, std::move(done));
}

// The buttons decide the responses: `ok` shows one button, `yes_no` answers with YES or NO, and
// the remaining case with OK or CANCEL. Labels left empty get the matching stock text.
void GtkDialogs::message(MessageDialogOptions options, std::function<void(core::Result<bool>)> done) {
  auto build = [options = std::move(options)] {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (options.kind == MessageKind::warning) type = GTK_MESSAGE_WARNING;
    if (options.kind == MessageKind::error) type = GTK_MESSAGE_ERROR;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, GTK_BUTTONS_NONE, "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    const bool yes_no = options.buttons == MessageButtons::yes_no;
    if (options.buttons != MessageButtons::ok) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(options.labels.cancel, yes_no ? "_No" : "_Cancel").c_str(),
                            yes_no ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(options.labels.accept, yes_no ? "_Yes" : "_OK").c_str(),
                          yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    return dialog;
  };
  auto answer = [](GtkDialog*, gint response) -> core::Result<bool> {
    // Closing the window gives another response and so counts as false, like No and Cancel.
    return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  };
  show_dialog<bool>(main_, std::move(build), answer, std::move(done));
}

// ---- Notifications ----

core::Status GtkNotifier::notify(std::string_view title, std::string_view body) {
#if defined(ZV_HAVE_LIBNOTIFY)
  // Any thread, one call at a time: libnotify's calls to the notification
  // service wait for its answer, which must not hold the main thread.
  static std::mutex libnotify;
  std::lock_guard lock(libnotify);
  // Inside the lock, so two first calls cannot both initialise the library. After a failure the
  // next notification tries again.
  if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
    return std::unexpected(framework_error("the notification service is not available"));
  }
  // libnotify wants null-terminated strings, which a string_view does not promise.
  std::string t(title), b(body);
  auto n = GObjectPtr<NotifyNotification>::adopt(notify_notification_new(t.c_str(), b.c_str(), nullptr));
  GErrorHolder error;
  if (!notify_notification_show(n.get(), error.out())) {
    return std::unexpected(framework_error(fmt::format("failed to show the notification: {}", error.message())));
  }
  return {};
#else
  (void)title;
  (void)body;
  return std::unexpected(framework_error("notifications are not available in this build"));
#endif
}

// ---- Opener ----

core::Status GioOpener::open_url(std::string_view url) {
  std::string u(url);
  GErrorHolder error;
  // Stays in scope until the function returns, so it spans the launch.
  EndSignalsUnblocked for_the_browser;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, error.out())) {
    return std::unexpected(framework_error(fmt::format("failed to open {}: {}", u, error.message())));
  }
  return {};
}

// Tries two ways in turn: it asks the file manager over the session bus to show the item in its
// folder, and if that fails it opens the folder with the default application. Only when both fail
// does the caller get an error, which carries both reasons.
core::Status GioOpener::reveal_item_in_dir(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // If the current folder cannot be determined, the path is used as given; a relative one then
  // fails at the URI step, which needs an absolute path.
  if (ec) abs = path;
  // Works on the text alone: "/a/b/../c" becomes "/a/c" without looking at the disk.
  abs = abs.lexically_normal();
  if (!fs::exists(abs, ec)) {
    return std::unexpected(framework_error(fmt::format("path does not exist: {}", abs.string())));
  }
  GCharHolder uri(g_filename_to_uri(abs.c_str(), nullptr, nullptr));
  if (!uri.get()) return std::unexpected(framework_error(fmt::format("not a valid file path: {}", abs.string())));

  // Kept outside the block so the final message can still name the first failure.
  std::string bus_error;
  {
    GErrorHolder error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (bus) {
      GVariantBuilder items;
      g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
      g_variant_builder_add(&items, "s", uri.get());
      GErrorHolder call_error;
      // Blocks the calling thread for up to 5000 ms. Any reply counts as success, and its content
      // is not read.
      GVariant* reply =
          g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, call_error.out());
      if (reply) {
        g_variant_unref(reply);
        return {};
      }
      bus_error = call_error.message();
    } else {
      bus_error = error.message();
    }
  }

  // A folder is opened itself, a file through its parent: "/a/b.txt" opens "/a".
  fs::path folder = fs::is_directory(abs, ec) ? abs : abs.parent_path();
  GCharHolder folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  GErrorHolder error;
  EndSignalsUnblocked for_the_file_manager;
  if (folder_uri.get() && g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, error.out())) return {};
  return std::unexpected(framework_error(
      fmt::format("failed to reveal {}: {}; opening its folder failed: {}", abs.string(), bus_error, error.message())));
}

}  // namespace zv::platform::gtk
