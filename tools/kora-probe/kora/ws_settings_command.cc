// ws-settings STEP...: applies each step to the workstation settings in turn
// and prints the result. Steps: international, default (updateDomain),
// debug=0|1, ua=TEXT, level=N (the SDK level), api=URL.
#include <stdio.h>

#include <string>

#include "base/strings/string_number_conversions.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/telemetry/zy_logger.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

// Applies one step, or returns false without calling a setter when the step is unknown or its
// value cannot be read.
bool ApplyStep(const std::string& step, kora::KoraSettingImpl* settings) {
  auto value_of = [&step](const char* prefix, std::string* value) {
    const std::string p = prefix;
    // True when the text starts with the prefix, since the search may match at position 0 alone.
    // An empty value counts as a match, so "ua=" sets an empty string.
    if (step.rfind(p, 0) != 0)
      return false;
    *value = step.substr(p.size());
    return true;
  };
  std::string value;
  if (step == "international" || step == "default") {
    settings->updateDomain(step == "international");
  } else if (value_of("debug=", &value)) {
    if (value != "0" && value != "1")
      return false;
    settings->setIsDebugModel(value == "1");
  } else if (value_of("ua=", &value)) {
    settings->setUserAgentStr(value.c_str());
  } else if (value_of("level=", &value)) {
    int level;
    if (!mav_base::StringToInt(value, &level))
      return false;
    settings->setLogLevel(static_cast<kora::KoraLogLevel>(level));
  } else if (value_of("api=", &value)) {
    settings->setKoraApiUrl(value.c_str());
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunWsSettings(const std::vector<std::string>& args) {
  kora::KoraSettingImpl* settings = kora::KoraSettingImpl::getShareInstance();
  for (const std::string& step : args) {
    // Each step takes effect as it is read, so later steps override earlier ones. A bad step ends
    // the run before the settings line is printed, and both singletons are still released.
    if (!ApplyStep(step, settings)) {
      fprintf(stderr, "kora-probe ws-settings: bad step %s\n", step.c_str());
      kora::KoraSettingImpl::destroyShareInstance();
      kora::ZyLogger::destroyInstance();
      return UsageError("ws-settings");
    }
  }
  // Has to come before the destroy calls, which leave `settings` dangling. Strings returned by
  // value live until the end of this statement, so their c_str() pointers hold while printf reads
  // them.
  printf(
      "api_url=%s outbound_proxy=%s register_duration=%u retry_time=%u "
      "enable_vexa=%d debug=%d sip_timer=%d log_level=%d user_agent=%s\n",
      settings->getKoraApiUrl().c_str(), settings->getOutboundProxy().c_str(),
      settings->getRegisterDuration(), settings->getRegistrationRetryTime(),
      settings->getEnableVexa() ? 1 : 0, settings->getIsDebugModel() ? 1 : 0,
      settings->getEnableSipTimer() ? 1 : 0, settings->getLogLevel(),
      settings->getUserAgentStr().c_str());
  kora::KoraSettingImpl::destroyShareInstance();
  kora::ZyLogger::destroyInstance();
  return 0;
}

}  // namespace kora_probe
