// speed-test --env JSON --app ID --user U --sig S [--bandwidth UP DOWN]
// [--ca FILE] [--repeat N]: runs the speed test N times in a row (1 by
// default) against the service the environment configuration JSON names
// (its vexa_env.speed_test req_url and report_url), trusting the
// certificate authority in FILE when given. Prints per successful server
// in normal mode "progress index=I total=T ip=IP rtt_ms=R up_loss=F
// down_loss=F quality=Q", per test in bandwidth mode "finished success=0|1
// message="..." ip=IP rtt_ms=R up_kbps=N down_kbps=N", and "done" at the
// end.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "mavel_base/core/environment_config.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/speed_test/speed_test.h"

namespace kora_probe {

namespace {

// Called on the probe's IO thread, one line at a time.
class PrintingClient : public vexa::SpeedTest::Client {
 public:
  void OnSpeedTestProgress(const vexa::SpeedInfo& info,
                           unsigned index,
                           unsigned total) override {
    printf(
        "progress index=%u total=%u ip=%s rtt_ms=%d up_loss=%.4f "
        "down_loss=%.4f quality=%u\n",
        index, total, info.ip.c_str(), info.rtt, info.up_lost_rate,
        info.down_lost_rate, info.quality);
    fflush(stdout);
  }
  void OnSpeedTestFinished(const vexa::SpeedInfo& info) override {
    printf(
        "finished success=%d message=\"%s\" ip=%s rtt_ms=%d up_kbps=%d "
        "down_kbps=%d\n",
        info.success ? 1 : 0, info.error_message.c_str(), info.ip.c_str(), info.rtt,
        info.available_up_bandwidth, info.available_down_bandwidth);
    fflush(stdout);
  }
};

bool ParseLong(const std::string& text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < lo || v > hi)
    return false;
  *out = v;
  return true;
}

}  // namespace

int RunSpeedTest(const std::vector<std::string>& args) {
  std::string env, user, sig, ca;
  long app = -1, up = 0, down = 0, repeat = 1;
  bool bandwidth = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has = i + 1 < args.size();
    bool ok = true;
    if (a == "--env" && has)
      env = args[++i];
    else if (a == "--app" && has)
      ok = ParseLong(args[++i], 0, 0xFFFFFFFFL, &app);
    else if (a == "--user" && has)
      user = args[++i];
    else if (a == "--sig" && has)
      sig = args[++i];
    else if (a == "--ca" && has)
      ca = args[++i];
    else if (a == "--repeat" && has)
      ok = ParseLong(args[++i], 1, 100, &repeat);
    else if (a == "--bandwidth" && i + 2 < args.size()) {
      bandwidth = true;
      ok = ParseLong(args[i + 1], 0, 0x7FFFFFFFL, &up) &&
           ParseLong(args[i + 2], 0, 0x7FFFFFFFL, &down);
      i += 2;
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("speed-test");
  }
  if (env.empty() || app < 0)
    return UsageError("speed-test");
  if (mavel::EnvironmentConfig::GetInstance()->SetEnvByAPI(
          static_cast<uint32_t>(app), env.c_str()) != 0) {
    fprintf(stderr, "speed-test: the environment configuration is refused\n");
    return 1;
  }
  if (!ca.empty())
    setenv("KORA_CA_BUNDLE", ca.c_str(), 1);

  ProbeIOThread io;
  if (!io.started())
    return 1;
  PrintingClient client;
  vexa::SpeedTest::Hooks hooks;
  hooks.task_runner = io.task_runner();
  std::unique_ptr<vexa::SpeedTest> test;
  io.RunTask([&] {
    test = std::make_unique<vexa::SpeedTest>(&client, nullptr, hooks);
  });
  vexa::SpeedTestParams params;
  params.sdk_app_id = static_cast<uint32_t>(app);
  params.user_id = user;
  params.user_sig = sig;
  params.has_expected_bandwidth = bandwidth;
  params.expected_up_bandwidth = static_cast<uint32_t>(up);
  params.expected_down_bandwidth = static_cast<uint32_t>(down);
  for (long run = 0; run < repeat; ++run) {
    test->Start(params);
    const mav_base::TimeTicks deadline =
        mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromSeconds(120);
    bool running = true;
    while (running && mav_base::TimeTicks::Now() < deadline) {
      usleep(20000);
      io.RunTask([&] { running = test->running(); });
    }
  }
  // The last report goes out before the test goes.
  usleep(500000);
  io.RunTask([&] { test.reset(); });
  printf("done\n");
  return 0;
}

}  // namespace kora_probe
