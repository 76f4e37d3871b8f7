// http [--cacert F] [--timeout-ms T] [--keep-alive] [--stream]
//      [--max-recv-speed B] [--socks5 H:P[:U:PW]] [--env JSON] [-H 'N: V']...
//      [-d BODY] METHOD URL: sends one request through the engine's HTTP
// client and prints "id=N", then per callback "state=S code=C bytes=N
// message=TEXT", the last adding "remote=EP elapsed_ms=E"; with --stream the
// head's headers follow its line as "header N: V". Exit 0 when the request
// finished, 1 when it failed or was refused.
// http-encode URL: prints the URL after the client's percent-encoding step.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/http/http_client.h"
#include "mavel_base/http/http_client_apple_impl.h"
#include "tools/kora-probe/net/conn_probe_util.h"
#include "tools/kora-probe/net/net_commands.h"

namespace kora_probe {

namespace {

using mavel::HttpClient;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxArgBytes = 1 << 20;

// Prints each callback; wakes the main thread at the final one.
class Printer {
 public:
  Printer() : start_(Clock::now()) {}

  void OnResponse(HttpClient::State state,
                  const HttpClient::Request& request,
                  std::unique_ptr<HttpClient::Response> response) {
    std::lock_guard<std::mutex> hold(mutex_);
    printf("state=%d code=%d bytes=%zu message=%s", state, response->code,
           response->body.size(), response->message.c_str());
    if (state != HttpClient::kReceiving) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          Clock::now() - start_);
      printf(" remote=%s elapsed_ms=%lld",
             response->remote_address.address().IsValid()
                 ? response->remote_address.ToString().c_str()
                 : "",
             static_cast<long long>(elapsed.count()));
    }
    printf("\n");
    if (state == HttpClient::kReceiving && !head_printed_) {
      head_printed_ = true;
      for (const auto& [name, value] : response->headers)
        printf("header %s: %s\n", name.c_str(), value.c_str());
    }
    fflush(stdout);
    if (state != HttpClient::kReceiving) {
      final_state_ = state;
      done_ = true;
      cv_.notify_all();
    }
  }

  HttpClient::State Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [this] { return done_; });
    return final_state_;
  }

 private:
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool head_printed_ = false;
  HttpClient::State final_state_ = HttpClient::kFailed;
};

bool ParseSocks5(const std::string& text, HttpClient::Config* config) {
  mavel::Socks5ProxyConfig proxy;
  if (!ParseSocks5Option(text, &proxy))
    return false;
  config->socks5_proxy_host = proxy.host;
  config->socks5_proxy_port = proxy.port;
  config->socks5_proxy_user = proxy.username;
  config->socks5_proxy_password = proxy.password;
  return true;
}

}  // namespace

int RunHttp(const std::vector<std::string>& args) {
  HttpClient::Config config;
  HttpClient::Request request;
  bool stream = false;
  std::string ca_bundle;
  std::string env;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > kMaxArgBytes)
      return UsageError("http");
    const bool has_value = i + 1 < args.size();
    int number = 0;
    if (a == "--keep-alive") {
      config.is_keep_alive = true;
    } else if (a == "--stream") {
      stream = true;
    } else if (a == "--cacert" && has_value) {
      ca_bundle = args[++i];
    } else if (a == "--env" && has_value) {
      env = args[++i];
    } else if (a == "--timeout-ms" && has_value &&
               mav_base::StringToInt(args[i + 1], &number) && number >= 0) {
      config.connect_timeout_ms = number;
      ++i;
    } else if (a == "--max-recv-speed" && has_value &&
               mav_base::StringToInt(args[i + 1], &number)) {
      config.max_recv_speed = number;
      ++i;
    } else if (a == "--socks5" && has_value) {
      if (!ParseSocks5(args[++i], &config))
        return UsageError("http");
    } else if (a == "-H" && has_value) {
      const std::string& line = args[++i];
      const size_t colon = line.find(':');
      if (colon == std::string::npos)
        return UsageError("http");
      const size_t value = line.find_first_not_of(' ', colon + 1);
      request.headers[line.substr(0, colon)] =
          value == std::string::npos ? std::string() : line.substr(value);
    } else if (a == "-d" && has_value) {
      request.body = mavel::CopyOnWriteBuffer(args[++i]);
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("http");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2)
    return UsageError("http");
  request.method = positional[0];
  request.url = positional[1];

  // The trust store is process-wide; set it before the client exists.
  if (!ca_bundle.empty())
    setenv("KORA_CA_BUNDLE", ca_bundle.c_str(), 1);
  if (!env.empty() &&
      mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(0, env.c_str()) !=
          0) {
    fprintf(stderr, "http: --env is not a valid environment\n");
    return 2;
  }

  Printer printer;
  std::unique_ptr<HttpClient> client = mavel::HttpClientFactory::Create(config);
  int64_t id;
  if (stream) {
    id = client->Send(request, mav_base::BindRepeating(
                                   &Printer::OnResponse,
                                   mav_base::Unretained(&printer)));
  } else {
    id = client->Send(request,
                      mav_base::BindOnce(&Printer::OnResponse,
                                         mav_base::Unretained(&printer)));
  }
  printf("id=%lld\n", static_cast<long long>(id));
  fflush(stdout);
  if (id == 0)
    return 1;
  return printer.Wait() == HttpClient::kFinished ? 0 : 1;
}

int RunHttpEncode(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].size() > kMaxArgBytes)
    return UsageError("http-encode");
  printf("%s\n", mavel::HttpClientAppleImpl::EncodeUrl(args[0]).c_str());
  return 0;
}

}  // namespace kora_probe
