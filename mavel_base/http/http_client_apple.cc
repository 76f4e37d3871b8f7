#include "mavel_base/http/http_client_apple.h"

#include <utility>

namespace mavel {

HttpClientApple::HttpClientApple(const Config& config)
    : impl_(mav_base::MakeRefCounted<HttpClientAppleImpl>(config)) {}

HttpClientApple::~HttpClientApple() {
  impl_->CancelAll();
}

template <typename Callback>
int64_t HttpClientApple::SendWith(const Request& request, Callback callback) {
  std::unique_ptr<Request> copy = PrepareRequest(request, impl_.get());
  if (!copy)
    return 0;
  const int64_t id = copy->request_id;
  impl_->SendRequest(std::move(copy), std::move(callback));
  return id;
}

int64_t HttpClientApple::Send(const Request& request, OnceCallback callback) {
  return SendWith(request, std::move(callback));
}

int64_t HttpClientApple::Send(const Request& request,
                              RepeatingCallback callback) {
  return SendWith(request, std::move(callback));
}

void HttpClientApple::Cancel(int64_t request_id) {
  impl_->CancelWithRequestId(request_id);
}

void HttpClientApple::CancelAll() {
  impl_->CancelAll();
}

void HttpClientApple::HoldReceiving(int64_t request_id, bool hold) {
  impl_->HoldReceiving(request_id, hold);
}

void HttpClientApple::UpdateConfig(const Config& config) {
  impl_->UpdateConfig(config);
}

}  // namespace mavel
