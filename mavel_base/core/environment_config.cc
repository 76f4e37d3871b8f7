#include "mavel_base/core/environment_config.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/values.h"
#include "mavel_base/core/environment_config_public.h"

namespace mavel {

namespace {

constexpr const char* kEnvNames[EnvironmentConfig::kBuiltInTypeCount] = {
    "default", "Development", "Experience", "PSTN", "default_old", "GDPR"};
constexpr char kCustomName[] = "Custom";
// Where the deployment's tables are read from (a JSON file).
constexpr char kTablesPathVariable[] = "KORA_ENV_CONFIG";
constexpr int kMaxJsonDepth = 200;

// The string elements of a list; other elements are skipped.
std::vector<std::string> StringsOf(const mav_base::Value& list) {
  std::vector<std::string> strings;
  for (const mav_base::Value& item : list.GetList()) {
    if (item.is_string())
      strings.push_back(item.GetString());
  }
  return strings;
}

void SetString(const mav_base::Value& section,
               const char* key,
               std::string* field) {
  if (const std::string* value = section.FindStringKey(key))
    *field = *value;
}

void SetInt(const mav_base::Value& section, const char* key, int32_t* field) {
  if (mav_base::Optional<int> value = section.FindIntKey(key))
    *field = *value;
}

// Replaces the list; with `keep_when_empty` a list without strings leaves
// the field as it is.
void SetStrings(const mav_base::Value& section,
                const char* key,
                bool keep_when_empty,
                std::vector<std::string>* field) {
  const mav_base::Value* list = section.FindListKey(key);
  if (!list)
    return;
  std::vector<std::string> strings = StringsOf(*list);
  if (strings.empty() && keep_when_empty)
    return;
  *field = std::move(strings);
}

// The text for the log, with the value of every "dec_key" member masked:
// the decryption key is a secret and must not reach log files.
std::string RedactedForLog(const std::string& text) {
  static const std::string kSecretKey = "\"dec_key\"";
  std::string out = text;
  for (size_t at = out.find(kSecretKey); at != std::string::npos;
       at = out.find(kSecretKey, at + 1)) {
    size_t i = at + kSecretKey.size();
    while (i < out.size() &&
           (out[i] == ' ' || out[i] == '\t' || out[i] == '\n' ||
            out[i] == '\r' || out[i] == ':')) {
      ++i;
    }
    if (i >= out.size() || out[i] != '"')
      continue;
    size_t end = i + 1;
    while (end < out.size() && out[end] != '"')
      end += out[end] == '\\' ? 2 : 1;
    end = std::min(end, out.size());
    out.replace(i + 1, end - i - 1, "***");
  }
  return out;
}

}  // namespace

bool EnvironmentConfig::VexaEnvInfo::operator==(
    const VexaEnvInfo& other) const {
  return access_host == other.access_host &&
         anycast_domain == other.anycast_domain &&
         access_ip_list == other.access_ip_list;
}

EnvironmentConfig::EnvironmentConfig() = default;

EnvironmentConfig::~EnvironmentConfig() = default;

EnvironmentConfig* EnvironmentConfig::GetInstance() {
  static EnvironmentConfig* instance = [] {
    const char* path = getenv(kTablesPathVariable);
    return new EnvironmentConfigPublic(
        path && path[0] != '\0' ? EnvironmentConfigPublic::LoadTables(path)
                                : EnvironmentConfigPublic::DefaultTables());
  }();
  return instance;
}

int EnvironmentConfig::SetEnvByAPI(uint32_t sdkappid, const char* env_config) {
  if (!env_config) {
    LOG(WARNING) << "SetEnvByAPI failed: env_config is null";
    return -1;
  }
  const std::string text(env_config);
  LOG(INFO) << "API set env, sdkappid:" << sdkappid
            << ", env config:" << RedactedForLog(text);
  const EnvType type = StringToEnv(text);
  if (type == kCustom) {
    mav_base::Value config;
    if (!ParseEnvConfig(text, &config)) {
      LOG(WARNING) << "SetEnvByAPI failed, env_config is invalid: "
                   << RedactedForLog(text);
      return -1;
    }
    mav_base::AutoLock hold(lock_);
    ApplyEnvConfig(config, &infos_);
    env_type_ = kCustom;
    api_env_types_[sdkappid] = kCustom;
    return 0;
  }
  SetEnv(type);
  mav_base::AutoLock hold(lock_);
  api_env_types_[sdkappid] = type;
  return 0;
}

EnvironmentConfig::EnvType EnvironmentConfig::StringToEnv(
    const std::string& text) {
  for (int type = 0; type < kBuiltInTypeCount; ++type) {
    if (text == kEnvNames[type])
      return static_cast<EnvType>(type);
  }
  return kCustom;
}

std::string EnvironmentConfig::EnvToString(EnvType type) {
  if (type < 0 || type >= kBuiltInTypeCount)
    return kCustomName;
  return kEnvNames[type];
}

void EnvironmentConfig::SetEnvBySDK(uint32_t sdkappid, EnvType type) {
  EnvType chosen = type;
  {
    mav_base::AutoLock hold(lock_);
    auto it = api_env_types_.find(sdkappid);
    if (it == api_env_types_.end())
      it = api_env_types_.find(0);
    if (it != api_env_types_.end())
      chosen = it->second;
  }
  SetEnv(chosen);
}

bool EnvironmentConfig::EnvHasBeenSetByAPI() const {
  mav_base::AutoLock hold(lock_);
  return !api_env_types_.empty();
}

EnvironmentConfig::EnvType EnvironmentConfig::GetEnv() const {
  mav_base::AutoLock hold(lock_);
  return env_type_;
}

EnvironmentConfig::VexaEnvInfo EnvironmentConfig::GetVexaEnvInfo() const {
  mav_base::AutoLock hold(lock_);
  return infos_.vexa;
}

EnvironmentConfig::PingEnvInfo EnvironmentConfig::GetPingEnvInfo() const {
  mav_base::AutoLock hold(lock_);
  return infos_.ping;
}

EnvironmentConfig::LogUploadEnvInfo EnvironmentConfig::GetLogUploadEnvInfo()
    const {
  mav_base::AutoLock hold(lock_);
  return infos_.log_upload;
}

EnvironmentConfig::CdnConfigEnvInfo EnvironmentConfig::GetCdnConfigEnvInfo()
    const {
  mav_base::AutoLock hold(lock_);
  return infos_.cdn_config;
}

EnvironmentConfig::Event4XReportEnvInfo
EnvironmentConfig::GetEvent4XReportEnvInfo() const {
  mav_base::AutoLock hold(lock_);
  return infos_.event_4x_report;
}

EnvironmentConfig::CompletionReportEnvInfo
EnvironmentConfig::GetCompletionReportEnvInfo() const {
  mav_base::AutoLock hold(lock_);
  return infos_.completion_report;
}

EnvironmentConfig::SpeedTestEnvInfo EnvironmentConfig::GetSpeedTestEnvInfo()
    const {
  mav_base::AutoLock hold(lock_);
  return infos_.speed_test;
}

EnvironmentConfig::ProxyEnvInfo EnvironmentConfig::GetProxyEnvInfo() const {
  mav_base::AutoLock hold(lock_);
  return infos_.proxy;
}

bool EnvironmentConfig::ParseEnvConfig(const std::string& text,
                                       mav_base::Value* config) const {
  if (text.empty())
    return false;
  mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(text, mav_base::JSON_PARSE_RFC, kMaxJsonDepth);
  if (!value || !value->is_dict())
    return false;
  for (const std::string& address : GetBlackListAddress()) {
    if (text.find("\"" + address + "\"") != std::string::npos) {
      LOG(WARNING) << "ParseEnvConfig failed due to blacklist ip:" << address;
      return false;
    }
  }
  *config = std::move(*value);
  return true;
}

// static
void EnvironmentConfig::ApplyEnvConfig(const mav_base::Value& config,
                                       EnvInfos* infos) {
  if (const mav_base::Value* vexa = config.FindDictKey("vexa_env")) {
    SetStrings(*vexa, "access_ip", /*keep_when_empty=*/false,
               &infos->vexa.access_ip_list);
    SetString(*vexa, "access_host", &infos->vexa.access_host);
    SetString(*vexa, "anycast_domain", &infos->vexa.anycast_domain);
    SetString(*vexa, "access_public_key", &infos->vexa.access_public_key);
    SetString(*vexa, "end_report", &infos->completion_report.end_report_url);
    if (const mav_base::Value* speed = vexa->FindDictKey("speed_test")) {
      SetString(*speed, "req_url", &infos->speed_test.req_url);
      SetString(*speed, "report_url", &infos->speed_test.report_url);
    }
  }
  if (const mav_base::Value* ping = config.FindDictKey("ping_env")) {
    SetStrings(*ping, "ip_list", /*keep_when_empty=*/true,
               &infos->ping.ip_list);
  }
  if (const mav_base::Value* log = config.FindDictKey("log_env")) {
    SetInt(*log, "kob_upload_type", &infos->log_upload.kob_upload_type);
    SetString(*log, "sign_url", &infos->log_upload.sign_url);
    SetString(*log, "kob_url", &infos->log_upload.kob_url);
    SetString(*log, "report_url", &infos->log_upload.report_url);
  }
  if (const mav_base::Value* server = config.FindDictKey("server_config")) {
    SetString(*server, "path", &infos->cdn_config.path);
    SetString(*server, "dec_key", &infos->cdn_config.dec_key);
  }
  if (const mav_base::Value* kibana = config.FindDictKey("kibana_env")) {
    SetString(*kibana, "domain", &infos->event_4x_report.domain);
    SetString(*kibana, "anycast_ip", &infos->event_4x_report.anycast_ip);
    SetStrings(*kibana, "access_ip", /*keep_when_empty=*/true,
               &infos->event_4x_report.access_ip_list);
  }
  if (const mav_base::Value* proxy = config.FindDictKey("proxy_env")) {
    SetString(*proxy, "domain", &infos->proxy.domain);
    SetInt(*proxy, "sdk_appid", &infos->proxy.sdk_app_id);
  }
}

}  // namespace mavel
