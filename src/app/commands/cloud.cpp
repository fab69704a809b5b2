// Rows of the cloud account commands. Each body runs on the blocking pool;
// an exception escaping it becomes syncTaskJoinFailed.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/commands.h"
#include "platform/app_handle.h"
#include "platform/credential_store.h"
#include "platform/runtime.h"
#include "services/cloud/cloud_api.h"

namespace zv::app {

namespace {

// Runs `work` on the blocking pool and turns a std::exception into an AppError. `work` must return
// a Result, since the catch branch returns an unexpected of the same type. `app` must not be null:
// the rows that call this also take the keyring, which cannot be decoded without an application,
// so their bodies are not reached in that case.
template <class F>
auto run_cloud_blocking(platform::AppHandle* app, F work) -> decltype(work()) {
  using R = decltype(work());
  // Capturing by reference works because run_blocking gives back the result of the work, so `work`
  // and the caller's arguments are still alive while it runs.
  return app->runtime().run_blocking([&]() -> R {
    try {
      return work();
    } catch (const std::exception& e) {
      // As an error value the exception takes the usual way out: encode_result finds no value and
      // rejects the call through encode_error.
      return std::unexpected(core::new_app_error("syncTaskJoinFailed", fmt::format("任务异常结束：{}", e.what())));
    }
  });
}

}  // namespace

void register_cloud_commands(CommandTable& table) {
  using Keyring = std::shared_ptr<platform::CredentialStore>;
  using cloud::CloudApi;
  // The state is looked up by its type, CredentialStore. The name serves only the rejection text,
  // such as "state not managed for parameter `keyring` of command `cloud_rev`". Standing before
  // the text parameters, a missing keyring is reported ahead of a missing `email`.
  auto keyring = [] { return managed<platform::CredentialStore>{"keyring"}; };

  table.add_async("cloud_send_code", params(app_handle{}, keyring(), text{"email"}),
                  [](platform::AppHandle* app, const Keyring& k, const std::string& email) -> Result<void> {
                    return run_cloud_blocking(app, [&] { return cloud::cloud_send_code(*k, email); });
                  });

  table.add_async(
      "cloud_login", params(app_handle{}, keyring(), text{"email"}, text{"code"}, text{"deviceName"}, text{"platform"}),
      [](platform::AppHandle* app, const Keyring& k, const std::string& email, const std::string& code,
         const std::string& device_name, const std::string& platform) -> Result<cloud::CloudAccountView> {
        // The four texts have the same type, so their order here must follow the parameter list by
        // hand; the compiler would accept a swap.
        return run_cloud_blocking(app, [&] { return cloud::cloud_login(*k, email, code, device_name, platform); });
      });

  table.add_async("cloud_account", params(app_handle{}, keyring()),
                  [](platform::AppHandle* app, const Keyring& k) -> Result<cloud::CloudAccountView> {
                    return run_cloud_blocking(app, [&] { return cloud::cloud_account(*k); });
                  });

  table.add_async("cloud_remove_device", params(app_handle{}, keyring(), text{"id"}),
                  [](platform::AppHandle* app, const Keyring& k, const std::string& id) -> Result<void> {
                    return run_cloud_blocking(app, [&] {
                      // with_cloud_token supplies both the API object and the token, and its
                      // template argument is the value type of the result. remove_device takes the
                      // id before the token, while set_nickname and avatar_upload take the token
                      // first.
                      return cloud::with_cloud_token<void>(
                          *k, [&](CloudApi& api, const std::string& token) { return api.remove_device(id, token); });
                    });
                  });

  table.add_async("cloud_rev", params(app_handle{}, keyring()),
                  [](platform::AppHandle* app, const Keyring& k) -> Result<std::string> {
                    return run_cloud_blocking(app, [&] {
                      return cloud::with_cloud_token<std::string>(
                          *k, [](CloudApi& api, const std::string& token) { return api.rev(token); });
                    });
                  });

  table.add_async("cloud_set_nickname", params(app_handle{}, keyring(), text{"nickname"}),
                  [](platform::AppHandle* app, const Keyring& k,
                     const std::string& nickname) -> Result<std::optional<std::string>> {
                    return run_cloud_blocking(app, [&] {
                      // An empty optional is still a success and is answered as null, while a
                      // failure rejects the call.
                      return cloud::with_cloud_token<std::optional<std::string>>(
                          *k,
                          [&](CloudApi& api, const std::string& token) { return api.set_nickname(token, nickname); });
                    });
                  });

  table.add_async("cloud_avatar_get", params(app_handle{}, keyring()),
                  [](platform::AppHandle* app, const Keyring& k) -> Result<std::optional<std::string>> {
                    return run_cloud_blocking(app, [&] {
                      return cloud::with_cloud_token<std::optional<std::string>>(
                          *k, [](CloudApi& api, const std::string& token) { return api.avatar_get(token); });
                    });
                  });

  table.add_async("cloud_avatar_upload", params(app_handle{}, keyring(), text{"dataUrl"}),
                  [](platform::AppHandle* app, const Keyring& k, const std::string& data_url) -> Result<void> {
                    return run_cloud_blocking(app, [&] {
                      return cloud::with_cloud_token<void>(*k, [&](CloudApi& api, const std::string& token) {
                        return api.avatar_upload(token, data_url);
                      });
                    });
                  });

  table.add_async("cloud_logout", params(app_handle{}, keyring()), [](platform::AppHandle* app, const Keyring& k) {
    // This body returns nothing, so the row answers null once the logout has run.
    // run_cloud_blocking would not compile for it, as its catch branch needs a return type that
    // can hold an AppError.
    on_blocking_pool(app, [&] { cloud::cloud_logout(*k); });
  });
}

}  // namespace zv::app
