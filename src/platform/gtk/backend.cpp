// The desktop backend: GTK 3 windows with WebKitGTK web views under X11.
//
// One WebKitWebContext serves every window, so local storage is shared; its
// website data lives under the user's data and cache folders, in a folder named
// by the application identifier. Every page request (the application's origin
// zv://localhost and the extra schemes) goes to the one RequestHandler with the
// label of the window whose web view made it. Events reach a page by evaluating
// window.__ZV_BRIDGE__.dispatch({"event":NAME,"payload":VALUE}) in it. Before
// GTK and WebKit start, the drawing mode is chosen (render_policy.h) and how
// far the web processes' JavaScript engine optimises (script_engine.h).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/backend.h"
#include "platform/file_drop.h"
#include "platform/gtk/app_icon.h"
#include "platform/gtk/end_signals.h"
#include "platform/gtk/global_shortcuts.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/render_policy.h"
#include "platform/gtk/scheme.h"
#include "platform/gtk/script_engine.h"
#include "platform/gtk/session_client.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/shutdown_watch.h"
#include "platform/gtk/text_viewer.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/window_registry.h"
#include "platform/gtk/x11.h"

namespace zv::platform {

namespace gtk {
namespace {

// The script that hands one event to the page's bridge, if it has loaded.
std::string dispatch_script(std::string_view event, const json::Value& payload) {
  json::Writer w;
  w.begin_object().key("event").string(event).key("payload").value(payload).end_object();
  return fmt::format("window.__ZV_BRIDGE__&&window.__ZV_BRIDGE__.dispatch({})", w.text());
}

std::filesystem::path webview_folder(const char* base, std::string_view identifier) {
  return std::filesystem::path(base) / std::string(identifier) / "webview";
}

class GtkApp final : public AppHandle {
 public:
  explicit GtkApp(BackendOptions options)
      : options_(std::move(options)),
        runtime_(options_.task_threads, options_.blocking_threads),
        clipboard_(main_),
        dialogs_(main_),
        notifier_(main_, options_.identifier) {
    std::string id = options_.identifier.empty() ? "zindle-vellix" : options_.identifier;
    std::string data_dir = webview_folder(g_get_user_data_dir(), id).string();
    std::string cache_dir = webview_folder(g_get_user_cache_dir(), id).string();
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    std::vector<std::string> schemes{std::string(kAppScheme)};
    for (const auto& s : options_.schemes) {
      if (s != kAppScheme) schemes.push_back(s);
    }
    for (const auto& s : schemes) {
      webkit_web_context_register_uri_scheme(context_.get(), s.c_str(), &GtkApp::on_scheme_request, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }

    GtkWindowsOptions wo;
    wo.origin = std::string(kAppOrigin);
    wo.init_scripts.emplace_back(kSchemeBodyScript);
    wo.on_event = [this](Window& window, const WindowEvent& event) {
      if (!quiet_ && options_.on_window_event) options_.on_window_event(window, event);
    };
    wo.open_external = [this](std::string_view uri) {
      if (auto st = opener_.open_url(uri); !st) {
        std::fprintf(stderr, "failed to open %s: %s\n", std::string(uri).c_str(), core::to_string(st.error()).c_str());
      }
    };
    wo.on_file_drop = [this](std::string_view label, const std::vector<std::string>& paths, PhysicalPosition at) {
      for (const std::string& p : paths) file_scope().allow_file(p);
      emit_to(label, kFileDropEvent, file_drop_payload(paths, at));
    };
    wo.file_input_texts = options_.file_input_texts;
    wo.on_screen_changed = [this] {
      if (!quiet_ && options_.on_screen_changed) options_.on_screen_changed(*this);
    };
    windows_ = std::make_unique<GtkWindows>(main_, context_.get(), std::move(wo));
    key_recorder_ = make_gtk_key_recorder(main_, *windows_);
    manage<GlobalShortcuts>(make_x11_global_shortcuts(main_));
    manage<KeyRecorder>(key_recorder_);
    manage<Tray>(make_gtk_tray(main_, id));
  }

  ~GtkApp() override { shut_down(); }

  // The loop has ended: no more main-thread work, and the windows go without
  // events. Blocking work still under way (a sync run waiting on a slow
  // server) is not waited for here: the process ends without it, as after a
  // kill, instead of lingering with its windows frozen on the screen.
  void end_loop() {
    if (loop_ended_) return;
    loop_ended_ = true;
    key_recorder_->stop();
    main_.end();
    quiet_ = true;
    windows_->destroy_all();
    close_text_viewers();
  }

  // The backend goes: its tasks end first, since they hold it.
  void shut_down() {
    if (down_) return;
    down_ = true;
    end_loop();
    runtime_.shutdown();
  }

  void emit_all(std::string_view event, const json::Value& payload) override {
    on_main([this, script = dispatch_script(event, payload)] {
      windows_->eval_everywhere(script, options_.may_receive_events);
    });
  }

  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    on_main([this, label = std::string(label), script = dispatch_script(event, payload)] {
      if (options_.may_receive_events && !options_.may_receive_events(label)) return;
      windows_->eval_in(label, script);
    });
  }

  void exit(int status) override {
    {
      std::lock_guard lock(exit_mutex_);
      exit_status_ = status;
    }
    // Posted even on the main thread, so that an exit asked for before the
    // loop runs ends it as soon as it starts.
    main_.post([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  MainThread& main_thread() override { return main_; }
  Runtime& runtime() override { return runtime_; }
  Windows& windows() override { return *windows_; }
  AssetScope& asset_scope() override { return scope_; }
  Clipboard& clipboard() override { return clipboard_; }
  Dialogs& dialogs() override { return dialogs_; }
  Notifier& notifier() override { return notifier_; }
  Opener& opener() override { return opener_; }

  int run(std::function<core::Status(AppHandle&)> setup) {
    for (const WindowSpec& spec : options_.windows) {
      if (auto w = windows_->create(spec); !w) {
        std::fprintf(stderr, "failed to create window %s: %s\n", spec.label.c_str(),
                     core::to_string(w.error()).c_str());
        shut_down();
        return 101;
      }
    }
    main_.post([this, setup = std::move(setup)] {
      if (!setup) return;
      if (auto st = setup(*this); !st) {
        std::fprintf(stderr, "Failed to setup app: %s\n", core::to_string(st.error()).c_str());
        exit(101);
      }
    });
    std::vector<guint> signal_sources;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      signal_sources.push_back(g_unix_signal_add(sig, &GtkApp::on_end_signal, this));
    const std::string who = options_.identifier.empty() ? std::string("zindle-vellix") : options_.identifier;
    auto shutdown = std::make_unique<ShutdownWatch>(who, [this] { request_end(EndRequest::shutdown); });
    auto session = std::make_unique<SessionClient>(who, [this] { request_end(EndRequest::log_out); });
    exit_cleanly_on_x_connection_loss();
    gtk_main();
    // The quit has run: the log-out and the shutdown may go on.
    session.reset();
    shutdown.reset();
    for (guint source : signal_sources) g_source_remove(source);
    end_loop();
    std::lock_guard lock(exit_mutex_);
    return exit_status_;
  }

 private:
  void on_main(std::function<void()> work) {
    if (main_.is_main_thread()) {
      if (!main_.ended()) work();
    } else {
      main_.post(std::move(work));
    }
  }

  // SIGTERM, SIGINT, SIGHUP: the application's own end instead of the default death.
  static gboolean on_end_signal(gpointer data) {
    static_cast<GtkApp*>(data)->request_end(EndRequest::signal);
    return G_SOURCE_CONTINUE;
  }

  void request_end(EndRequest why) {
    if (options_.on_end_request) {
      options_.on_end_request(*this, why);
    } else {
      exit(0);
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    WebResponder respond = scheme_responder(self->main_, request);
    if (self->down_ || !self->options_.handler) {
      respond(WebResponse{503, {{"content-type", "application/json"}}, "\"the application is not running\""});
      return;
    }
    std::string label = self->windows_->label_for_view(webkit_uri_scheme_request_get_web_view(request));
    self->options_.handler->handle(*self, read_scheme_request(request, std::move(label)), std::move(respond));
  }

  BackendOptions options_;
  GtkMainThread main_;
  Runtime runtime_;
  AssetScope scope_;
  GtkClipboardText clipboard_;
  GtkDialogs dialogs_;
  GtkNotifier notifier_;
  GioOpener opener_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<GtkWindows> windows_;
  std::shared_ptr<KeyRecorder> key_recorder_;
  bool down_ = false;
  bool loop_ended_ = false;
  bool quiet_ = false;
  std::mutex exit_mutex_;
  int exit_status_ = 0;
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(BackendOptions options) : app_(std::make_unique<GtkApp>(std::move(options))) {}
  AppHandle& app() override { return *app_; }
  int run(std::function<core::Status(AppHandle&)> setup) override { return app_->run(std::move(setup)); }

 private:
  std::unique_ptr<GtkApp> app_;
};

}  // namespace
}  // namespace gtk

core::Result<std::unique_ptr<Backend>> create_gtk_backend(BackendOptions options) {
  // Before any web process starts: a signal sent to the whole session spares them.
  gtk::keep_end_signals_from_children();
  static std::once_flag x11_only;
  std::call_once(x11_only, [] { gdk_set_allowed_backends("x11"); });
  gtk::choose_render_mode();
  gtk::choose_script_engine_options();
  // The windows' class is the identifier, as the desktop entry's
  // StartupWMClass says, so the desktop groups them under the entry's icon.
  // (GTK's start-up derives the class from the program name, so it is set after.)
  if (!options.identifier.empty()) g_set_prgname(options.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(
        core::app_error_from_framework("cannot open the display: GTK needs an X11 display (is DISPLAY set?)"));
  }
  if (!options.identifier.empty()) gdk_set_program_class(options.identifier.c_str());
  gtk::set_default_window_icon(options.identifier.empty() ? std::string("zindle-vellix") : options.identifier);
  return std::unique_ptr<Backend>(std::make_unique<gtk::GtkBackend>(std::move(options)));
}

}  // namespace zv::platform
