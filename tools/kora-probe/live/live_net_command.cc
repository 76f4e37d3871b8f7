// live-config: a default Config and CacheParams as their ToString print
// them. ipv6-fetch URL: one IPv6 rewrite on this device, "started=0|1",
// then, when started, "result success=0|1 url=U" (at most 1 s later).
#include <stdio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/threading/thread.h"
#include "sdk/live/common/net/ipv6_url_fetcher.h"
#include "sdk/live/player/player.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

using mavel::live::IPv6URLFetcher;

class FetchClient : public IPv6URLFetcher::Client {
 public:
  void OnFetchFinish(const IPv6URLFetcher::FetchResult& result) override {
    std::lock_guard<std::mutex> hold(lock_);
    result_ = result;
    done_ = true;
    changed_.notify_all();
  }
  IPv6URLFetcher::FetchResult Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return done_; });
    return result_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  IPv6URLFetcher::FetchResult result_;
};

// Runs `task` on `thread` and waits for it.
template <typename F>
void RunOn(mav_base::Thread* thread, F task) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  thread->task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](F* task, std::mutex* m, std::condition_variable* cv, bool* done) {
            (*task)();
            std::lock_guard<std::mutex> hold(*m);
            *done = true;
            cv->notify_all();
          },
          &task, &m, &cv, &done));
  std::unique_lock<std::mutex> hold(m);
  cv.wait(hold, [&] { return done; });
}

}  // namespace

int RunLiveConfig(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("live-config");
  printf("config=%s\n", mavel::live::Config().ToString().c_str());
  printf("cache=%s\n", mavel::live::CacheParams().ToString().c_str());
  return 0;
}

int RunIpv6Fetch(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("ipv6-fetch");
  mav_base::Thread runner("Ipv6Fetch");
  mav_base::Thread worker("Ipv6Lookup");
  if (!runner.Start() || !worker.Start())
    return 1;
  FetchClient client;
  std::unique_ptr<IPv6URLFetcher> fetcher;
  bool started = false;
  RunOn(&runner, [&] {
    IPv6URLFetcher::Environment env;
    env.worker_runner = worker.task_runner();
    fetcher = std::make_unique<IPv6URLFetcher>(&client, runner.task_runner(),
                                               std::move(env));
    started = fetcher->Fetch(args[0]);
  });
  printf("started=%d\n", started ? 1 : 0);
  fflush(stdout);
  if (started) {
    const IPv6URLFetcher::FetchResult result = client.Wait();
    printf("result success=%d url=%s\n", result.success ? 1 : 0,
           result.url.c_str());
  }
  RunOn(&runner, [&] { fetcher.reset(); });
  worker.Stop();
  runner.Stop();
  return 0;
}

}  // namespace kora_probe
