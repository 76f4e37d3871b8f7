// otlp-report [STEP]...: drives the workstation telemetry through the steps
// in order, flushes it by destroying it, and prints
// "uui=<16 hex> tenant=<id> spans_exported=N logs_exported=N dropped=N".
// Steps: --international, --login USER:TYPE:APPID, --attr KEY=N,
// --span NAME[:EVENT,...], --info|--warn|--error TEXT, --flood N.
#include <stdio.h>

#include <string>

#include "base/strings/string_number_conversions.h"
#include "kora/telemetry/zy_logger.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

constexpr int64_t kMaxFlood = 1000000;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

bool RunStep(const std::string& step,
             const std::string* value,
             kora::ZyLogger* logger) {
  if (step == "--international") {
    logger->updateReportDomain(true);
    return true;
  }
  if (!value)
    return false;
  if (step == "--login") {
    const std::vector<std::string> parts = Split(*value, ':');
    int type;
    unsigned app_id;
    if (parts.size() != 3 || !mav_base::StringToInt(parts[1], &type) ||
        !mav_base::StringToUint(parts[2], &app_id)) {
      return false;
    }
    logger->setLoginInfo(parts[0].c_str(), type, app_id);
  } else if (step == "--attr") {
    const size_t eq = value->find('=');
    int number;
    if (eq == std::string::npos || eq == 0 ||
        !mav_base::StringToInt(value->substr(eq + 1), &number)) {
      return false;
    }
    logger->addLogAttribute(value->substr(0, eq), number);
  } else if (step == "--span") {
    const size_t colon = value->find(':');
    auto span = logger->getTraceSpan(value->substr(0, colon));
    if (colon != std::string::npos) {
      for (const std::string& event : Split(value->substr(colon + 1), ','))
        span->AddEvent(event);
    }
    span->End();
  } else if (step == "--info") {
    logger->reportInfo(*value);
  } else if (step == "--warn") {
    logger->reportWarning(*value);
  } else if (step == "--error") {
    logger->reportError(*value);
  } else if (step == "--flood") {
    int64_t count;
    if (!mav_base::StringToInt64(*value, &count) || count < 0 ||
        count > kMaxFlood) {
      return false;
    }
    for (int64_t i = 0; i < count; ++i)
      logger->reportInfo("flood " + std::to_string(i));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunOtlpReport(const std::vector<std::string>& args) {
  kora::ZyLogger* logger = kora::ZyLogger::getInstance();
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = args[i] != "--international";
    const std::string* value =
        has_value && i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (!RunStep(args[i], value, logger)) {
      fprintf(stderr, "kora-probe otlp-report: bad step %s\n", args[i].c_str());
      kora::ZyLogger::destroyInstance();
      return UsageError("otlp-report");
    }
    if (has_value)
      ++i;
  }
  const std::string tenant = logger->currentTenant();
  kora::ZyLogger::destroyInstance();
  const kora::ZyLogger::Totals after = kora::ZyLogger::GetTotals();
  printf(
      "uui=%s tenant=%s spans_exported=%lld logs_exported=%lld "
      "dropped=%lld\n",
      kora::ZyLogger::Uui().c_str(), tenant.c_str(),
      static_cast<long long>(after.spans_exported),
      static_cast<long long>(after.logs_exported),
      static_cast<long long>(after.dropped));
  return 0;
}

}  // namespace kora_probe
