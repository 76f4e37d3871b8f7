/*
 * Builds an HttpClientApple from a config; the caller owns it through the HttpClient pointer.
 */
#include "mavel_base/http/http_client.h"

#include "mavel_base/http/http_client_apple.h"

namespace mavel {

// static
std::unique_ptr<HttpClient> HttpClientFactory::Create(
    const HttpClient::Config& config) {
  return std::make_unique<HttpClientApple>(config);
}

}  // namespace mavel
