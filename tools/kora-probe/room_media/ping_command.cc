// ping [--gateway] [--count N] [--size B] [--interval MS] [--seconds S]
// [--runs N] [--period MS] [HOST...]: runs of the ping tool over HOST... (a
// policy from the options) on real ICMP sockets. Prints "target=HOST sent=N
// replies=N max_rtt_ms=N avg_rtt_ms=N" per target once its echoes are out
// and answered (or S seconds passed, 10 by default), then "list_rtt_ms=N"
// when the run is over; with --gateway, at the end, "gateway=IP
// gateway_rtt_ms=N". The first run starts at once; with --runs above 1 the
// policy also asks for periodic runs, every MS ms (the tool's floor of
// 30000 by default), and the probe reports each run the tool's period
// timer starts (a tick within the period plus 100 ms of the last run's
// start is skipped by the tool, so the second run comes two periods after
// the first).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/time/time.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/ping/ping_tool_impl.h"

namespace kora_probe {

namespace {

bool ParseCount(const std::string& text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < lo || v > hi)
    return false;
  *out = v;
  return true;
}

}  // namespace

int RunPing(const std::vector<std::string>& args) {
  bool gateway = false;
  long count = 4, size = 56, interval = 200, seconds = 10, runs = 1,
       period = 30000;
  std::vector<std::string> hosts;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has = i + 1 < args.size();
    bool ok = true;
    if (a == "--gateway")
      gateway = true;
    else if (a == "--count" && has)
      ok = ParseCount(args[++i], 1, 1000, &count);
    else if (a == "--size" && has)
      ok = ParseCount(args[++i], 0, 70000, &size);
    else if (a == "--interval" && has)
      ok = ParseCount(args[++i], 1, 60000, &interval);
    else if (a == "--seconds" && has)
      ok = ParseCount(args[++i], 1, 3600, &seconds);
    else if (a == "--runs" && has)
      ok = ParseCount(args[++i], 1, 100, &runs);
    else if (a == "--period" && has)
      ok = ParseCount(args[++i], 0, 3600000, &period);
    else if (a.rfind("--", 0) == 0)
      ok = false;
    else
      hosts.push_back(a);
    if (!ok)
      return UsageError("ping");
  }
  if ((hosts.empty() && !gateway) || (runs > 1 && hosts.empty()))
    return UsageError("ping");

  ProbeIOThread io;
  if (!io.started())
    return 1;
  vexa::PingToolImpl::Hooks hooks;
  hooks.default_ip_list =
      mav_base::BindRepeating([] { return std::vector<std::string>(); });
  vexa::PingToolImpl tool(hooks);
  io.RunTask([&] { tool.InitializeOnRunner(io.task_runner()); });
  vexa::PingPolicy policy;
  policy.flags = vexa::kPingFlagTimeout |
                 (gateway ? vexa::kPingFlagGateway : 0u) |
                 (runs > 1 ? vexa::kPingFlagIplist : 0u);
  policy.ip_list = hosts;
  policy.packet_size = static_cast<uint32_t>(size);
  policy.ping_interval = static_cast<uint32_t>(interval);
  policy.ping_count = static_cast<uint32_t>(count);
  policy.run_period = static_cast<uint32_t>(period);
  policy.gateway_permission = 1;
  tool.Start();
  tool.SetPingPolicy(policy);
  if (!hosts.empty())
    tool.SignalTimeOut();
  uint32_t applied_period = 0;
  io.RunTask([&] { applied_period = tool.policy().run_period; });

  for (long run = 0; run < (hosts.empty() ? 0 : runs); ++run) {
    bool running = run == 0;
    // A later run is the period timer's.
    const mav_base::TimeTicks started_by =
        mav_base::TimeTicks::Now() +
        mav_base::TimeDelta::FromMilliseconds(int64_t{applied_period} * 2 +
                                              5000);
    while (!running && mav_base::TimeTicks::Now() < started_by) {
      usleep(20000);
      io.RunTask([&] { running = tool.run_going_on(); });
    }
    if (!running)
      break;
    const mav_base::TimeTicks deadline =
        mav_base::TimeTicks::Now() + mav_base::TimeDelta::FromSeconds(seconds);
    struct Row {
      std::string host;
      uint32_t sent, replies, max_rtt, avg_rtt;
    };
    std::vector<Row> rows;
    bool all_out = false;
    // Counts are read once every echo is out and the last had time to come
    // back, before the run's end clears them.
    while (!all_out && mav_base::TimeTicks::Now() < deadline) {
      usleep(10000);
      io.RunTask([&] {
        all_out = !tool.tasks().empty();
        for (const auto& entry : tool.tasks())
          all_out =
              all_out && entry.second->sent >= entry.second->pings_per_run;
      });
    }
    usleep(static_cast<useconds_t>(std::min(interval / 2, 500L) * 1000));
    io.RunTask([&] {
      for (const auto& entry : tool.tasks()) {
        const vexa::PingTask& t = *entry.second;
        rows.push_back({t.host, t.sent, t.replies, t.max_rtt, t.avg_rtt});
      }
    });
    for (const Row& r : rows) {
      printf("target=%s sent=%u replies=%u max_rtt_ms=%u avg_rtt_ms=%u\n",
             r.host.c_str(), r.sent, r.replies, r.max_rtt, r.avg_rtt);
    }
    while (running && mav_base::TimeTicks::Now() <
                          deadline + mav_base::TimeDelta::FromSeconds(3)) {
      usleep(20000);
      io.RunTask([&] { running = tool.run_going_on(); });
    }
    printf("list_rtt_ms=%u\n", tool.GetIpListRtt());
    fflush(stdout);
  }
  if (hosts.empty())
    printf("list_rtt_ms=%u\n", tool.GetIpListRtt());
  if (gateway) {
    if (hosts.empty())
      usleep(2500000);
    std::string address;
    io.RunTask([&] { address = tool.gateway_for_testing().ToString(); });
    printf("gateway=%s gateway_rtt_ms=%u\n", address.c_str(),
           tool.GetGatewayRtt());
  }
  io.RunTask([&] { tool.ShutDownOnRunner(); });
  return 0;
}

}  // namespace kora_probe
