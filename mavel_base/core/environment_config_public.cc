/*
 * Builds a table with one entry for each built-in environment type and serves records from it.
 * LoadTables starts from the placeholders that DefaultTables makes and lays a JSON file over them;
 * the constructor copies the finished table, which stays constant from then on. SetEnv copies one
 * entry into the inherited infos_ under lock_, while the getters ending in With read the table
 * directly and take no account of the current type.
 */
#include "mavel_base/core/environment_config_public.h"

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/values.h"

namespace mavel {

namespace {

// A deployment file is a few kilobytes.
constexpr size_t kMaxTablesFileSize = 1024 * 1024;

// Host-name parts of the placeholders, one per built-in type.
constexpr const char* kPlaceholderNames[EnvironmentConfig::kBuiltInTypeCount] =
    {"default", "development", "experience", "pstn", "default-old", "gdpr"};

EnvironmentConfig::EnvInfos PlaceholderEntry(int type) {
  const std::string name = kPlaceholderNames[type];
  const std::string ip = "127.0." + std::to_string(type) + ".1";
  auto host = [&name](const char* service) {
    return std::string(service) + "." + name + ".localhost";
  };
  EnvironmentConfig::EnvInfos infos;
  infos.vexa.access_ip_list = {ip, "::1"};
  infos.vexa.anycast_domain = host("anycast");
  infos.vexa.access_host = host("access");
  infos.ping.ip_list = {ip, "::1"};
  infos.log_upload.sign_url = "https://" + host("log") + "/sign";
  infos.log_upload.kob_url = "https://" + host("upload") + "/";
  infos.log_upload.report_url = "https://" + host("log") + "/report";
  infos.cdn_config.path = "https://" + host("config") + "/server_config";
  // The whole request URL of the event reports.
  infos.event_4x_report.domain = "https://" + host("report") + "/mavel";
  infos.event_4x_report.anycast_ip = ip;
  infos.event_4x_report.access_ip_list = {ip};
  infos.completion_report.end_report_url =
      "https://" + host("report") + "/end_report";
  infos.speed_test.req_url = "https://" + host("speed") + "/request";
  infos.speed_test.report_url = "https://" + host("speed") + "/report";
  infos.proxy.domain = host("proxy");
  return infos;
}

}  // namespace

EnvironmentConfigPublic::EnvironmentConfigPublic(const Tables& tables)
    : tables_(tables) {
  // Written without lock_, since no other thread can be using the object while it is being
  // constructed.
  infos_ = tables_[kDefault];
}

EnvironmentConfigPublic::~EnvironmentConfigPublic() = default;

// static
EnvironmentConfigPublic::Tables EnvironmentConfigPublic::DefaultTables() {
  Tables tables;
  for (int type = 0; type < kBuiltInTypeCount; ++type)
    tables[type] = PlaceholderEntry(type);
  return tables;
}

// static
EnvironmentConfigPublic::Tables EnvironmentConfigPublic::LoadTables(
    const std::string& path) {
  // Every type has its default entry before the file is opened, so both early returns hand back a
  // complete table, and a type that the file leaves out keeps its placeholders.
  Tables tables = DefaultTables();
  std::string text;
  // A file above kMaxTablesFileSize (1 MiB) makes the read fail as well, so it is handled like an
  // unreadable file and a cut-off text never reaches the parser.
  if (!mav_base::ReadFileToStringWithMaxSize(mav_base::FilePath(path), &text,
                                             kMaxTablesFileSize)) {
    LOG(ERROR) << "Environment tables: cannot read " << path
               << ", using the built-in placeholders";
    return tables;
  }
  mav_base::Optional<mav_base::Value> value = mav_base::JSONReader::Read(text);
  if (!value || !value->is_dict()) {
    LOG(ERROR) << "Environment tables: " << path
               << " is not a JSON object, using the built-in placeholders";
    return tables;
  }
  for (const auto& [name, entry] : value->DictItems()) {
    const EnvType type = StringToEnv(name);
    // kCustom has no row in the table, so it has to be turned away before the index below.
    // Skipping affects this member alone; the rest of the file still applies.
    if (type == kCustom || !entry.is_dict()) {
      LOG(WARNING) << "Environment tables: skipped member " << name;
      continue;
    }
    ApplyEnvConfig(entry, &tables[type]);
  }
  return tables;
}

void EnvironmentConfigPublic::SetEnv(EnvType type) {
  mav_base::AutoLock hold(lock_);
  // Choosing the current type again leaves infos_ as it stands instead of reloading it from the
  // table.
  if (type == env_type_)
    return;
  env_type_ = type;
  infos_ = EntryFor(type);
}

std::vector<std::string> EnvironmentConfigPublic::GetBlackListAddress() const {
  return {};
}

// Sends a type outside 0 to 5 to entry 0, which keeps the index in range: 5 gives tables_[5], 6
// gives tables_[0]. The reference points into the const tables_, so it needs no lock and stays
// valid as long as this object.
const EnvironmentConfig::EnvInfos& EnvironmentConfigPublic::EntryFor(
    EnvType type) const {
  if (type < 0 || type >= kBuiltInTypeCount)
    return tables_[kDefault];
  return tables_[type];
}

// Returns a copy of the record for the given type, whichever type SetEnv chose last. A type
// without an entry gets the type-0 record through EntryFor; the getters below work the same way.
EnvironmentConfig::VexaEnvInfo EnvironmentConfigPublic::GetVexaEnvInfoWith(
    EnvType type) const {
  return EntryFor(type).vexa;
}

EnvironmentConfig::PingEnvInfo EnvironmentConfigPublic::GetPingEnvInfoWith(
    EnvType type) const {
  return EntryFor(type).ping;
}

EnvironmentConfig::LogUploadEnvInfo
EnvironmentConfigPublic::GetLogUploadEnvInfoWith(EnvType type) const {
  return EntryFor(type).log_upload;
}

EnvironmentConfig::CdnConfigEnvInfo
EnvironmentConfigPublic::GetCdnConfigEnvInfoWith(EnvType type) const {
  return EntryFor(type).cdn_config;
}

EnvironmentConfig::Event4XReportEnvInfo
EnvironmentConfigPublic::GetEvent4XReportEnvInfoWith(EnvType type) const {
  return EntryFor(type).event_4x_report;
}

EnvironmentConfig::CompletionReportEnvInfo
EnvironmentConfigPublic::GetCompletionReportEnvInfoWith(EnvType type) const {
  return EntryFor(type).completion_report;
}

EnvironmentConfig::SpeedTestEnvInfo
EnvironmentConfigPublic::GetSpeedTestEnvInfoWith(EnvType type) const {
  return EntryFor(type).speed_test;
}

EnvironmentConfig::ProxyEnvInfo EnvironmentConfigPublic::GetProxyEnvInfoWith(
    EnvType type) const {
  return EntryFor(type).proxy;
}

}  // namespace mavel
