#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/time/time.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/data_report/event_4x_reporter.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

constexpr int64_t kMaxReports = 10000;
constexpr int64_t kMaxRawBytes = 1 << 20;
constexpr int64_t kMaxWaitMs = 120000;

}  // namespace

void WaitForEventChannel(int64_t wait_ms) {
  const mav_base::TimeTicks end =
      mav_base::TimeTicks::Now() +
      mav_base::TimeDelta::FromMilliseconds(wait_ms);
  while (mavel::Event4XReportChannel::GetPendingCount() > 0 &&
         mav_base::TimeTicks::Now() < end) {
    usleep(20000);
  }
}

int RunReport(const std::vector<std::string>& args) {
  std::string url;
  std::string cacert;
  int64_t count = 1;
  int64_t raw = -1;
  int64_t wait_ms = 5000;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--url" && has_value) {
      url = args[++i];
    } else if (a == "--cacert" && has_value) {
      cacert = args[++i];
    } else if (a == "--n" && has_value) {
      if (!mav_base::StringToInt64(args[++i], &count) || count < 0 ||
          count > kMaxReports) {
        return UsageError("report");
      }
    } else if (a == "--raw" && has_value) {
      if (!mav_base::StringToInt64(args[++i], &raw) || raw < 0 ||
          raw > kMaxRawBytes) {
        return UsageError("report");
      }
    } else if (a == "--wait-ms" && has_value) {
      if (!mav_base::StringToInt64(args[++i], &wait_ms) || wait_ms < 0 ||
          wait_ms > kMaxWaitMs) {
        return UsageError("report");
      }
    } else {
      return UsageError("report");
    }
  }
  if (url.empty() || cacert.empty())
    return UsageError("report");

  // The trust store is process-wide; set it before the channel's client.
  setenv("KORA_CA_BUNDLE", cacert.c_str(), 1);
  mavel::PersistStorageFactory::Initialize();
  mavel::Event4XReportChannel::Initialize();
  mavel::Event4XReportChannel::SetServerDomain(url);
  mavel::Event4XReportChannel::FlushPacket();
  int64_t sent = 0;
  if (raw >= 0) {
    std::mt19937 rng(20261231);
    std::string bytes;
    for (int64_t i = 0; i < raw; ++i)
      bytes.push_back(static_cast<char>(rng() & 0xff));
    mavel::Event4XReportChannel::SendPacket(bytes.data(), bytes.size(), true,
                                            false);
    sent = 1;
  } else {
    mavel::Event4XReporter reporter(40003, 1004, "kora-probe", false, 1);
    for (; sent < count; ++sent) {
      reporter.SetEventStringValue("str_error_msg",
                                   "report " + std::to_string(sent));
      reporter.SendReport(false);
    }
  }
  WaitForEventChannel(wait_ms);
  printf("sent=%lld pending=%zu interval_ms=%u\n", static_cast<long long>(sent),
         mavel::Event4XReportChannel::GetPendingCount(),
         mavel::Event4XReportChannel::GetReportInterval());
  mavel::Event4XReportChannel::TerminateForTesting();
  return 0;
}

}  // namespace kora_probe
