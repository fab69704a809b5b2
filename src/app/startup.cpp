#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/bridge_handler.h"
#include "app/commands.h"
#include "app/context.h"
#include "app/permissions.h"
#include "app/second_instance.h"
#include "app/setup.h"
#include "config/app_paths.h"
#include "core/log.h"
#include "desktop/shell/quit.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/window_factory.h"
#include "platform/backend.h"
#include "platform/single_instance.h"
#include "services/images/image_scheme.h"

namespace zv::app {

namespace {

constexpr std::size_t kContextStack = 8u * 1024 * 1024;

// Builds the context on its own thread with an 8 MiB stack. nullopt: the
// thread could not be created (the message is printed).
std::optional<core::Result<AppContext>> build_context_on_thread() {
  struct Slot {
    std::optional<core::Result<AppContext>> value;
  } slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
          pthread_setname_np(pthread_self(), "app-context");
          static_cast<Slot*>(p)->value = build_app_context();
          return nullptr;
        },
        &slot);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    core::log_line(fmt::format("unable to create thread with 8MiB stack: {} (os error {})", std::strerror(rc), rc));
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!slot.value) return core::Result<AppContext>(std::unexpected(core::new_app_error("context", "no context")));
  return std::move(slot.value);
}

// A later start's arguments, taken on the listener's thread: before the
// application exists they wait for it; then the main thread decides, and a
// start that comes while the application is ending is not taken, so that it
// runs by itself once this process has ended.
struct SecondInstanceRelay {
  // Longer than any wait of a main thread that still runs its loop; a loop that
  // has ended never answers.
  static constexpr std::chrono::seconds kAnswerLimit{3};

  std::mutex mutex;
  platform::AppHandle* app = nullptr;
  std::vector<platform::InstanceArgs> pending;
  platform::WindowSpec main_window;

  bool deliver(platform::InstanceArgs later) {
    std::unique_lock lock(mutex);
    if (app == nullptr) {
      pending.push_back(std::move(later));
      return true;
    }
    // 0: not yet run, 1: taken by the main thread, 2: given up by the listener.
    auto stage = std::make_shared<std::atomic<int>>(0);
    auto taken = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = taken->get_future();
    platform::AppHandle* a = app;
    platform::WindowSpec spec = main_window;
    a->main_thread().post([a, spec, later = std::move(later), stage, taken] {
      int expected = 0;
      if (!stage->compare_exchange_strong(expected, 1)) return;
      if (desktop::shell::application_ending(*a)) {
        taken->set_value(false);
        return;
      }
      on_second_instance(*a, later, spec);
      taken->set_value(true);
    });
    lock.unlock();
    if (answer.wait_for(kAnswerLimit) != std::future_status::ready) {
      int expected = 0;
      if (stage->compare_exchange_strong(expected, 2)) return false;
    }
    return answer.get();
  }
  void attach(platform::AppHandle& a) {
    std::lock_guard lock(mutex);
    app = &a;
    for (auto& later : pending) post(std::move(later));
    pending.clear();
  }

 private:
  void post(platform::InstanceArgs later) {
    platform::AppHandle* a = app;
    platform::WindowSpec spec = main_window;
    a->main_thread().post([a, spec, later = std::move(later)] { on_second_instance(*a, later, spec); });
  }
};

std::string current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

int run(const std::vector<std::string>& args) {
  auto table = std::make_shared<const CommandTable>(build_command_table());

  auto context = build_context_on_thread();
  if (!context) return 101;
  if (!*context) {
    core::log_line(
        fmt::format("the generated application context failed during creation: {}", core::to_string(context->error())));
    return 101;
  }
  const AppContext& ctx = **context;

  BridgeOptions bridge;
  bridge.table = table;
  bridge.assets = ctx.assets;
  bridge.theme_script_hash = ctx.theme_script_hash;
  bridge.schemes.emplace(std::string(services::kImageScheme), [](const platform::WebRequest& request) {
    auto host = request.headers.find("host");
    std::string origin = host == request.headers.end() ? "zv://localhost" : "http://" + host->second;
    return services::handle_img_request(request, origin);
  });

  platform::BackendOptions options;
  options.identifier = ctx.identifier;
  options.windows.push_back(ctx.main_window);
  options.handler = std::make_shared<BridgeHandler>(std::move(bridge));
  options.schemes.push_back(std::string(services::kImageScheme));
  options.may_receive_events = [](std::string_view label) {
    return framework_access(label, "event.listen") == FrameworkAccess::granted;
  };
  options.file_input_texts = [] { return desktop::windows::file_input_texts(desktop::windows::settings_language()); };

  // Window events reach the desktop once the application exists.
  auto events_app = std::make_shared<std::atomic<platform::AppHandle*>>(nullptr);
  options.on_window_event = [events_app](platform::Window& window, const platform::WindowEvent& event) {
    if (platform::AppHandle* app = events_app->load()) desktop::windows::on_window_event(*app, window, event);
  };

  options.on_screen_changed = [events_app](platform::AppHandle& app) {
    if (events_app->load()) desktop::windows::on_screen_changed(app);
  };

  // Asked to end from outside (a signal): the application's own quit, with its limit.
  options.on_end_request = [events_app](platform::AppHandle& app, platform::EndRequest) {
    if (events_app->load()) {
      desktop::shell::end_for_session(app);
    } else {
      app.exit(0);
    }
  };

  auto relay = std::make_shared<SecondInstanceRelay>();
  relay->main_window = ctx.main_window;
  platform::InstanceArgs self{args, current_dir()};
  auto claim = platform::claim_single_instance(
      platform::instance_socket_path(ctx.identifier), self,
      [relay](platform::InstanceArgs later) { return relay->deliver(std::move(later)); });
  std::unique_ptr<platform::InstanceListener> listener;
  if (!claim) {
    // Another instance may be running on the same data: never start beside it.
    core::log_line(fmt::format("error while building the application: single instance unavailable: {}",
                               core::to_string(claim.error())));
    return 101;
  }
  if (claim->handed_off()) return 0;
  listener = std::move(claim->listener);

  auto backend = platform::create_backend(std::move(options));
  if (!backend) {
    core::log_line(fmt::format("error while building the application: {}", core::to_string(backend.error())));
    return 101;
  }
  platform::WindowSpec main_window = ctx.main_window;
  const std::string version = ctx.version;
  int status = (*backend)->run([&](platform::AppHandle& app) -> core::Status {
    events_app->store(&app);
    relay->attach(app);
    return setup_app(app, default_setup_steps(args, main_window, version));
  });
  listener.reset();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace zv::app
