/*
 * Runs blocking requests on one easy handle that lives as long as the client; send() passes it
 * through set_up_transfer, curl_easy_perform and finish_transfer with a Transfer made for that
 * call.
 */
#include "net/http_client.h"

#include "net/http_transfer.h"

namespace zv::net {

struct HttpClient::Impl {
  CURL* curl = nullptr;
  TransferLimits limits;
};

HttpClient::HttpClient(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout, long max_redirects)
    : impl_(std::make_unique<Impl>()) {
  // Comes before curl_easy_init because its first call runs curl_global_init.
  CURLSH* pool = shared_pool();
  impl_->curl = curl_easy_init();
  impl_->limits = {static_cast<long>(connect_timeout.count()), static_cast<long>(total_timeout.count()), max_redirects};
  if (impl_->curl != nullptr && pool != nullptr) curl_easy_setopt(impl_->curl, CURLOPT_SHARE, pool);
}

HttpClient::~HttpClient() {
  if (impl_->curl != nullptr) curl_easy_cleanup(impl_->curl);
}

bool HttpClient::usable() const { return impl_->curl != nullptr; }

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request, const BodyProgress& progress) {
  CURL* c = impl_->curl;
  // The constructor does not throw for a missing handle; it shows here and in usable().
  if (c == nullptr) return std::unexpected(HttpFailure{HttpFailure::other, "no libcurl handle"});
  Transfer t;
  set_up_transfer(c, request, impl_->limits, t);
  t.progress = &progress;
  return finish_transfer(c, curl_easy_perform(c), t);
}

}  // namespace zv::net
