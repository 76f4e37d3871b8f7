#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/log/online_logger.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

void WriteLines(const scoped_refptr<mavel::OnlineLogger>& logger,
                const char* phase,
                int64_t count) {
  mav_logging::LogConfig unlimited = mavel::LogMessage::DefaultConfig();
  unlimited.enabled = false;
  for (int64_t i = 0; i < count; ++i) {
    mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, logger,
                      "OnlineLog", true, nullptr, unlimited)
            .stream()
        << phase << " " << i;
  }
}

}  // namespace

int RunOnlineLog(const std::vector<std::string>& args) {
  std::string url;
  std::string cacert;
  std::string account;
  int64_t before = -1;
  int64_t after = -1;
  int64_t wait_ms = 5000;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size())
      return UsageError("online-log");
    const std::string& value = args[++i];
    bool ok = true;
    if (a == "--url") {
      url = value;
    } else if (a == "--cacert") {
      cacert = value;
    } else if (a == "--account") {
      account = value;
    } else if (a == "--before") {
      ok = mav_base::StringToInt64(value, &before) && before >= 0 &&
           before <= 100000;
    } else if (a == "--after") {
      ok = mav_base::StringToInt64(value, &after) && after >= 0 &&
           after <= 100000;
    } else if (a == "--wait-ms") {
      ok = mav_base::StringToInt64(value, &wait_ms) && wait_ms >= 0 &&
           wait_ms <= 120000;
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("online-log");
  }
  const std::vector<std::string> parts = mav_base::SplitString(
      account, ",", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  unsigned app_id = 0;
  if (url.empty() || cacert.empty() || before < 0 || after < 0 ||
      parts.size() != 3 || !mav_base::StringToUint(parts[0], &app_id)) {
    return UsageError("online-log");
  }

  setenv("KORA_CA_BUNDLE", cacert.c_str(), 1);
  mavel::PersistStorageFactory::Initialize();
  mavel::LogSetting::SetConsoleLogEnabled(false);
  mavel::Event4XReportChannel::Initialize();
  mavel::Event4XReportChannel::SetServerDomain(url);
  scoped_refptr<mavel::OnlineLogger> logger =
      mavel::OnlineLogger::CreateOnlineLogger(0);
  WriteLines(logger, "before", before);
  logger->SetAccountInfo({app_id, parts[1], parts[2]});
  WriteLines(logger, "after", after);
  WaitForEventChannel(wait_ms);
  printf("pending=%zu\n", mavel::Event4XReportChannel::GetPendingCount());
  mavel::Event4XReportChannel::TerminateForTesting();
  return 0;
}

}  // namespace kora_probe
