// EnvironmentConfigPublic: the EnvironmentConfig of this build, with one
// table entry of every record kind for each built-in type (0 to 5). The
// entries are deployment data: DefaultTables gives loopback placeholders
// (".localhost" names and 127.0.<type>.1) and no keys, and LoadTables lays
// the deployment's JSON file over them. A type without an entry (Custom)
// takes the type-0 entry when it is switched to.
//
// The process-wide instance is EnvironmentConfig::GetInstance(); tests make
// their own. Thread-safety as in EnvironmentConfig.
#ifndef MAVEL_BASE_CORE_ENVIRONMENT_CONFIG_PUBLIC_H_
#define MAVEL_BASE_CORE_ENVIRONMENT_CONFIG_PUBLIC_H_

#include <array>
#include <string>
#include <vector>

#include "mavel_base/core/environment_config.h"

namespace mavel {

class EnvironmentConfigPublic : public EnvironmentConfig {
 public:
  using Tables = std::array<EnvInfos, kBuiltInTypeCount>;

  // Starts on type 0 with the type-0 entry.
  explicit EnvironmentConfigPublic(const Tables& tables);
  ~EnvironmentConfigPublic() override;

  static Tables DefaultTables();
  // The file holds an object whose members are named like the types
  // ("default", "Development" ...), each a custom configuration laid over
  // that type's default entry. A file that cannot be read or parsed is
  // logged and gives the defaults; unknown members are logged and skipped.
  static Tables LoadTables(const std::string& path);

  void SetEnv(EnvType type) override;
  // Empty in this build.
  std::vector<std::string> GetBlackListAddress() const override;

  VexaEnvInfo GetVexaEnvInfoWith(EnvType type) const;
  PingEnvInfo GetPingEnvInfoWith(EnvType type) const;
  LogUploadEnvInfo GetLogUploadEnvInfoWith(EnvType type) const;
  CdnConfigEnvInfo GetCdnConfigEnvInfoWith(EnvType type) const;
  Event4XReportEnvInfo GetEvent4XReportEnvInfoWith(EnvType type) const;
  CompletionReportEnvInfo GetCompletionReportEnvInfoWith(EnvType type) const;
  SpeedTestEnvInfo GetSpeedTestEnvInfoWith(EnvType type) const;
  ProxyEnvInfo GetProxyEnvInfoWith(EnvType type) const;

 private:
  const EnvInfos& EntryFor(EnvType type) const;

  const Tables tables_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_ENVIRONMENT_CONFIG_PUBLIC_H_
