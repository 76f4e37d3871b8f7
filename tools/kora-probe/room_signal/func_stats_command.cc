// func-stats time EVENT COST_MS:OK...: times requests of EVENT on a test
// clock (OK 1 a success, 0 a failure) and prints json=<JsonStr()> and
// hex=<the encoded record>.
// func-stats read < TEXT: rebuilds the record from JSON text and prints
// event= avg= max= requests= successes= errors=CODE:COUNT,... and hex=.
// func-usage CODE:MESSAGE...: counts the uses and prints one
// code= count= message= line per function, by code.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/time/time.h"
#include "base/time/time_override.h"
#include "mavel_base/core/pb_encoder.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/stats/completion_report.h"
#include "vexa/stats/function_request_stats.h"
#include "vexa/stats/function_using_monitor.h"

namespace kora_probe {

namespace {

int64_t g_test_now_ms = 0;

mav_base::TimeTicks TestNow() {
  return mav_base::TimeTicks() +
         mav_base::TimeDelta::FromMilliseconds(g_test_now_ms);
}

std::string EncodeRecord(const vexa::FunctionRequestStats& stats) {
  scoped_refptr<mavel::pb::PbEncoder> encoder =
      mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  vexa::Serialize(stats, encoder);
  std::string bytes(encoder->BytesSize(), '\0');
  encoder->Encode(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return LowerHex(bytes);
}

int RunTime(const std::vector<std::string>& args) {
  int event;
  if (args.size() < 2 || !mav_base::StringToInt(args[1], &event))
    return UsageError("func-stats");
  // The probe is single-threaded: nothing else reads the clock.
  mav_base::internal::g_time_ticks_now_function = &TestNow;
  g_test_now_ms = 1000;
  vexa::FunctionRequestStats stats(
      static_cast<vexa::FunctionRequestStatsEvent>(event));
  for (size_t i = 2; i < args.size(); ++i) {
    const size_t colon = args[i].find(':');
    int cost;
    int ok;
    if (colon == std::string::npos ||
        !mav_base::StringToInt(args[i].substr(0, colon), &cost) ||
        !mav_base::StringToInt(args[i].substr(colon + 1), &ok) ||
        cost < -1000000 || cost > 1000000000) {
      return UsageError("func-stats");
    }
    stats.StartRequest();
    g_test_now_ms += cost;
    stats.EndRequest(ok != 0);
  }
  const mav_base::Optional<std::string> json = stats.JsonStr();
  printf("json=%s\n", json ? json->c_str() : "");
  printf("hex=%s\n", EncodeRecord(stats).c_str());
  return 0;
}

int RunRead() {
  const vexa::FunctionRequestStats stats(ReadStdin());
  std::string errors;
  for (const auto& [code, count] : stats.error_codes) {
    if (!errors.empty())
      errors += ",";
    errors +=
        mav_base::NumberToString(code) + ":" + mav_base::NumberToString(count);
  }
  printf("event=%d avg=%u max=%u requests=%u successes=%u errors=%s\n",
         static_cast<int>(stats.event), stats.avg_cost_ms, stats.max_cost_ms,
         stats.request_count, stats.success_count, errors.c_str());
  printf("hex=%s\n", EncodeRecord(stats).c_str());
  return 0;
}

}  // namespace

int RunFuncStats(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "time")
    return RunTime(args);
  if (args.size() == 1 && args[0] == "read")
    return RunRead();
  return UsageError("func-stats");
}

int RunFuncUsage(const std::vector<std::string>& args) {
  vexa::FunctionUsingMonitor monitor;
  for (const std::string& arg : args) {
    const size_t colon = arg.find(':');
    int code;
    if (colon == std::string::npos ||
        !mav_base::StringToInt(arg.substr(0, colon), &code)) {
      return UsageError("func-usage");
    }
    monitor.MonitorInvocation(code, arg.substr(colon + 1));
  }
  std::vector<vexa::FunctionUsingMonitor::FunctionInfo> infos =
      monitor.GetFunctionUsingInfos();
  std::sort(infos.begin(), infos.end(),
            [](const auto& a, const auto& b) { return a.code < b.code; });
  for (const auto& info : infos) {
    printf("code=%d count=%u message=%s\n", info.code, info.count,
           info.message.c_str());
  }
  return 0;
}

}  // namespace kora_probe
