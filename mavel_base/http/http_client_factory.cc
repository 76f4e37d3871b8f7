#include "mavel_base/http/http_client.h"

namespace mavel {

// static
std::unique_ptr<HttpClient> HttpClientFactory::Create(
    const HttpClient::Config& config) {
  // The platform client is not built yet.
  return nullptr;
}

}  // namespace mavel
