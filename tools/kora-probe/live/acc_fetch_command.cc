// acc-fetch play|push URL [--channel N] [--strategy N] [--v4 URL] [--v6 URL]
// [--international]: one fetch of accelerated addresses through the
// platform HTTP client, the endpoints given as the service's IPv4 and IPv6
// base URLs. Lines: "result code=C msg="M" requests=N", then one "entry
// url=U ip=I port=P type=T" per address ("null" for an absent part).
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/threading/thread.h"
#include "mavel_base/http/http_client.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/net/rtmp/rtmp_acc_url_fetcher.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

using mavel::live::RTMPAccURLFetcher;

// Counts the requests the fetcher sends through the platform client.
class CountingHttpClient : public mavel::HttpClient {
 public:
  // Owns `inner` but borrows `sent`, so the counter must outlive this client.
  CountingHttpClient(std::unique_ptr<mavel::HttpClient> inner,
                     std::atomic<int>* sent)
      : inner_(std::move(inner)), sent_(sent) {}
  int64_t Send(const Request& request, OnceCallback callback) override {
    // Counted before the request is passed on, so one that later fails or is cancelled is
    // included.
    ++*sent_;
    return inner_->Send(request, std::move(callback));
  }
  int64_t Send(const Request& request, RepeatingCallback callback) override {
    ++*sent_;
    return inner_->Send(request, std::move(callback));
  }
  void Cancel(int64_t request_id) override { inner_->Cancel(request_id); }
  void CancelAll() override { inner_->CancelAll(); }
  void UpdateConfig(const Config& config) override {
    inner_->UpdateConfig(config);
  }

 private:
  std::unique_ptr<mavel::HttpClient> inner_;
  std::atomic<int>* const sent_;
};

// Carries the fetcher's answer to the waiting command. The callback fills the fields and sets
// `done_` under the lock; RunAccFetch reads them without it, once Wait has returned and the
// fetcher has been destroyed.
class FetchClient : public RTMPAccURLFetcher::Client {
 public:
  void OnFetchURLListComplete(
      RTMPAccURLFetcher::ResultCode code,
      const std::string& message,
      std::list<RTMPAccURLFetcher::AccURL> list) override {
    std::lock_guard<std::mutex> hold(lock_);
    code_ = code;
    message_ = message;
    list_ = std::move(list);
    done_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate covers an answer that arrives before the wait starts, as well as spurious
    // wake-ups. There is no time limit here, so the command depends on the fetcher calling back.
    changed_.wait(hold, [this] { return done_; });
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  RTMPAccURLFetcher::ResultCode code_ = RTMPAccURLFetcher::kFailed;
  std::string message_;
  std::list<RTMPAccURLFetcher::AccURL> list_;
};

}  // namespace

int RunAccFetch(const std::vector<std::string>& args) {
  if (args.size() < 2 || (args[0] != "play" && args[0] != "push"))
    return UsageError("acc-fetch");
  const bool play = args[0] == "play";
  const std::string url = args[1];
  int channel = 0, strategy = 0;
  bool international = false;
  std::string v4, v6;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last matches no branch and ends in the usage error.
    const bool has_value = i + 1 < args.size();
    if (a == "--channel" && has_value) {
      channel = atoi(args[++i].c_str());
    } else if (a == "--strategy" && has_value) {
      strategy = atoi(args[++i].c_str());
    } else if (a == "--v4" && has_value) {
      v4 = args[++i];
    } else if (a == "--v6" && has_value) {
      v6 = args[++i];
    } else if (a == "--international") {
      international = true;
    } else {
      return UsageError("acc-fetch");
    }
  }
  // The addresses go to the chosen direction alone: "play --v4 A" fills play_v4 and leaves both
  // push fields at their defaults. They are set before the fetcher is created, so that it can find
  // them.
  mavel::live::LiveSetting::AccEndpoints endpoints;
  (play ? endpoints.play_v4 : endpoints.push_v4) = v4;
  (play ? endpoints.play_v6 : endpoints.push_v6) = v6;
  mavel::live::LiveSetting::GetInstance()->SetAccEndpoints(endpoints);

  mavel::HttpClient::Config config;
  config.connect_timeout_ms = 5000;
  config.read_timeout_ms = 5000;
  config.write_timeout_ms = 5000;
  mavel::UseSocks5ProxySetting(&config);
  // Declared before the client and the fetcher that use it through a pointer, so it is destroyed
  // after them.
  std::atomic<int> requests{0};
  auto http = std::make_unique<CountingHttpClient>(
      mavel::HttpClientFactory::Create(config), &requests);

  mav_base::Thread runner("AccFetch");
  runner.Start();
  FetchClient client;
  std::unique_ptr<RTMPAccURLFetcher> fetcher;
  // The fetcher is created, used and destroyed on the runner's thread. The task gets raw pointers
  // to `fetcher` and `client` on this stack, which is sound because the function does not return
  // before the thread has stopped.
  runner.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::unique_ptr<RTMPAccURLFetcher>* fetcher, FetchClient* client,
             scoped_refptr<mav_base::SingleThreadTaskRunner> tr,
             bool international, int strategy,
             std::unique_ptr<mavel::HttpClient> http, bool play,
             std::string url, int channel) {
            *fetcher = std::make_unique<RTMPAccURLFetcher>(
                client, tr, international, strategy, std::move(http));
            (*fetcher)->Fetch(
                play ? RTMPAccURLFetcher::kPlay : RTMPAccURLFetcher::kPush, url,
                channel);
          },
          &fetcher, &client, runner.task_runner(), international, strategy,
          std::move(http), play, url, channel));
  // The release must not be posted before the answer is in, or it could destroy the fetcher in the
  // middle of its request.
  client.Wait();
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  // Tasks on the runner run one after another, so this one starts after the task that is
  // delivering the answer there has finished.
  runner.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::unique_ptr<RTMPAccURLFetcher>* fetcher, std::mutex* m,
             std::condition_variable* cv, bool* released) {
            // The fetcher is gone before `released` is set, so the main thread cannot go on while
            // it is still being destroyed.
            fetcher->reset();
            std::lock_guard<std::mutex> hold(*m);
            *released = true;
            cv->notify_all();
          },
          &fetcher, &m, &cv, &released));
  {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return released; });
  }
  printf("result code=%d msg=\"%s\" requests=%d\n",
         static_cast<int>(client.code_), client.message_.c_str(),
         requests.load());
  for (const auto& e : client.list_) {
    // Stays "null" when the type is absent and also when it is a value the switch does not list.
    const char* type = "null";
    if (e.type) {
      switch (*e.type) {
        case RTMPAccURLFetcher::kSRT:
          type = "SRT";
          break;
        case RTMPAccURLFetcher::kQUIC:
          type = "QUIC";
          break;
        case RTMPAccURLFetcher::kTCP:
          type = "TCP";
          break;
        case RTMPAccURLFetcher::kDomain:
          type = "Domain";
          break;
      }
    }
    printf("entry url=%s ip=%s port=%s type=%s\n", e.url.c_str(),
           e.ip ? e.ip->c_str() : "null", e.port ? e.port->c_str() : "null",
           type);
  }
  // Stops the thread while the locals its tasks pointed to still exist.
  runner.Stop();
  return 0;
}

}  // namespace kora_probe
