// The engine's HTTP client against nginx on 127.0.0.1 over HTTPS (a test
// CA made with openssl), beside a bare libcurl easy loop on one reused
// handle in the same run. Sequential keep-alive GETs: 1 KiB answers (target:
// the client at least 0.8x the loop's requests/s) and 1 MiB answers (at
// least 0.9x its bytes/s). The bench starts nginx in a temporary directory
// and stops it by its pid; without nginx or openssl every case skips.
//
// BM_WakeRoundTrip is the floor of the client's design, with no transfer:
// the caller wakes a thread waiting in curl_multi_poll (as Send wakes the
// delivery thread) and waits on a condition variable for its answer (as
// the caller of a blocking GET waits for the callback). The loop pays
// neither wake-up; the client pays both on every request.
#include <curl/curl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/functional/bind.h"
#include "benchmark/benchmark.h"
#include "mavel_base/http/http_client.h"
#include "testing/https_fake_peer.h"

namespace {

constexpr size_t kSmall = 1024;
constexpr size_t kLarge = 1 << 20;

bool Run(const std::string& command) {
  return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// nginx serving /small and /large over HTTPS with kept-alive connections.
class NginxPeer {
 public:
  NginxPeer() {
    char dir[] = "/tmp/mav_http_benchXXXXXX";
    if (!mkdtemp(dir))
      return;
    dir_ = dir;
    // nginx's worker runs as another user and reads the answers from here.
    chmod(dir, 0755);
    struct stat st;
    if (stat("/usr/sbin/nginx", &st) != 0) {
      error_ = "nginx not installed";
      return;
    }
    const std::string d = "'" + dir_ + "/";
    std::ofstream(dir_ + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    if (!Run("openssl req -x509 -nodes -newkey rsa:2048 -keyout " + d +
             "ca.key' -out " + d + "ca.pem' -days 2 -subj /CN=bench-ca") ||
        !Run("openssl req -nodes -newkey rsa:2048 -keyout " + d +
             "srv.key' -out " + d + "srv.csr' -subj /CN=127.0.0.1") ||
        !Run("openssl x509 -req -in " + d + "srv.csr' -CA " + d +
             "ca.pem' -CAkey " + d + "ca.key' -CAcreateserial -out " + d +
             "srv.pem' -days 2 -extfile " + d + "ext.cnf'")) {
      error_ = "openssl could not make the certificates";
      return;
    }
    mkdir((dir_ + "/html").c_str(), 0755);
    std::ofstream(dir_ + "/html/small") << std::string(kSmall, 's');
    std::ofstream(dir_ + "/html/large") << std::string(kLarge, 'l');
    port_ = mav_testing::HttpsFakePeer::PickFreePort();
    std::ofstream(dir_ + "/nginx.conf")
        << "worker_processes 1;\n"
           "pid " << dir_ << "/nginx.pid;\n"
           "error_log " << dir_ << "/error.log;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " << dir_ << "/tmp;\n"
           "  keepalive_requests 100000000;\n"
           "  keepalive_timeout 60s;\n"
           "  server {\n"
           "    listen 127.0.0.1:" << port_ << " ssl;\n"
           "    ssl_certificate " << dir_ << "/srv.pem;\n"
           "    ssl_certificate_key " << dir_ << "/srv.key;\n"
           "    root " << dir_ << "/html;\n"
           "  }\n"
           "}\n";
    const std::string conf = dir_ + "/nginx.conf";
    const std::string error_log = dir_ + "/error.log";
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-e",
            error_log.c_str(), "-c", conf.c_str(), "-g", "daemon off;",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && error_.empty(); ++i) {
      if (Fetch("/small") == kSmall)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    error_ = "nginx did not come up";
  }

  ~NginxPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (!dir_.empty())
      Run("rm -rf '" + dir_ + "'");
  }

  bool ok() const { return error_.empty() && pid_ > 0; }
  const std::string& error() const { return error_; }
  std::string url(const char* path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string ca() const { return dir_ + "/ca.pem"; }

 private:
  // Body bytes of one GET, 0 on failure.
  size_t Fetch(const char* path) const;

  std::string dir_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
};

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The loop the client is held against: one easy handle, reused.
class EasyLoop {
 public:
  EasyLoop(const std::string& url, const std::string& ca) : url_(url) {
    curl_ = curl_easy_init();
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
  }
  ~EasyLoop() { curl_easy_cleanup(curl_); }
  size_t Get() {
    body_.clear();
    return curl_easy_perform(curl_) == CURLE_OK ? body_.size() : 0;
  }

 private:
  std::string url_;
  std::string body_;
  CURL* curl_ = nullptr;
};

size_t NginxPeer::Fetch(const char* path) const {
  return EasyLoop(url(path), ca()).Get();
}

NginxPeer& Peer() {
  static NginxPeer* peer = [] {
    curl_global_init(CURL_GLOBAL_ALL);
    auto* p = new NginxPeer;
    // The engine's clients read their trust store from here.
    setenv("KORA_CA_BUNDLE", p->ca().c_str(), 1);
    return p;
  }();
  return *peer;
}

// One GET through the engine's client, waited for.
class ClientGet {
 public:
  ClientGet() {
    mavel::HttpClient::Config config;
    config.is_keep_alive = true;
    client_ = mavel::HttpClientFactory::Create(config);
  }
  size_t Get(const std::string& url) {
    mavel::HttpClient::Request request;
    request.url = url;
    request.method = "GET";
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = false;
    }
    client_->Send(request, mav_base::BindOnce(&ClientGet::OnDone,
                                              mav_base::Unretained(this)));
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [this] { return done_; });
    return bytes_;
  }

 private:
  void OnDone(mavel::HttpClient::State state,
              const mavel::HttpClient::Request&,
              std::unique_ptr<mavel::HttpClient::Response> response) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      bytes_ =
          state == mavel::HttpClient::kFinished ? response->body.size() : 0;
      done_ = true;
    }
    // Woken after the unlock, the waiter does not block on the mutex again.
    cv_.notify_one();
  }

  std::unique_ptr<mavel::HttpClient> client_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  size_t bytes_ = 0;
};

template <typename Getter>
void RunGets(benchmark::State& state, Getter get, size_t want) {
  if (!Peer().ok()) {
    state.SkipWithError(Peer().error().c_str());
    return;
  }
  for (auto _ : state) {
    if (get() != want) {
      state.SkipWithError("a GET failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(want));
}

void BM_EasyLoopGet(benchmark::State& state, const char* path, size_t want) {
  EasyLoop loop(Peer().url(path), Peer().ca());
  RunGets(state, [&] { return loop.Get(); }, want);
}

void BM_HttpClientGet(benchmark::State& state, const char* path, size_t want) {
  ClientGet client;
  const std::string url = Peer().url(path);
  RunGets(state, [&] { return client.Get(url); }, want);
}

// A thread in curl_multi_poll, woken by curl_multi_wakeup, answers
// through a condition variable.
class WakeRoundTrip {
 public:
  WakeRoundTrip() : multi_(NewMulti()), thread_([this] { Serve(); }) {}
  ~WakeRoundTrip() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
    curl_global_cleanup();
  }
  void Once() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      asked_ = true;
      answered_ = false;
    }
    curl_multi_wakeup(multi_);
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [this] { return answered_; });
  }

 private:
  static CURLM* NewMulti() {
    curl_global_init(CURL_GLOBAL_ALL);
    return curl_multi_init();
  }
  void Serve() {
    for (;;) {
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stop_)
          return;
        if (!asked_)
          continue;
        asked_ = false;
        answered_ = true;
      }
      cv_.notify_one();
    }
  }

  CURLM* multi_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool asked_ = false;
  bool answered_ = false;
  bool stop_ = false;
  std::thread thread_;
};

void BM_WakeRoundTrip(benchmark::State& state) {
  WakeRoundTrip hop;
  for (auto _ : state)
    hop.Once();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WakeRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EasyLoopGet, 1KiB, "/small", kSmall)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HttpClientGet, 1KiB, "/small", kSmall)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EasyLoopGet, 1MiB, "/large", kLarge)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HttpClientGet, 1MiB, "/large", kLarge)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
