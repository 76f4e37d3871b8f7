// EnvironmentConfig: the process-wide choice of the server environment and
// the endpoint records of every service for it. An environment is one of six
// built-in types, whose records come from the tables of
// EnvironmentConfigPublic, or Custom, whose values the app gives as JSON laid
// over the current records. The choice made through the API is recorded per
// application id so that joining a room re-applies it.
//
// The one instance (GetInstance) lives until the process ends. Every method
// may be called from any thread: the type, the records and the recorded
// choices are guarded by one lock, and the getters return copies taken
// under it.
#ifndef MAVEL_BASE_CORE_ENVIRONMENT_CONFIG_H_
#define MAVEL_BASE_CORE_ENVIRONMENT_CONFIG_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"

namespace mav_base {
class Value;
}

namespace mavel {

class EnvironmentConfig {
 public:
  enum EnvType : int32_t {
    kDefault = 0,
    kDevelopment = 1,
    kExperience = 2,
    kPstn = 3,
    kDefaultOld = 4,
    kGdpr = 5,
    kCustom = 6,
  };
  // Types 0 to 5 have built-in tables.
  static constexpr int kBuiltInTypeCount = 6;

  // The room engine's access points.
  struct VexaEnvInfo {
    // IPv4 or IPv6 literals.
    std::vector<std::string> access_ip_list;
    std::vector<int32_t> first_port_list{8000, 8080, 16285};
    std::vector<int32_t> second_port_list{443, 13275, 23275};
    std::string anycast_domain;
    std::string access_host;
    // Empty when the deployment gives none: what needs it stays off.
    std::string access_public_key;

    // Ports and key are not compared.
    bool operator==(const VexaEnvInfo& other) const;
  };
  struct PingEnvInfo {
    std::vector<std::string> ip_list;
  };
  struct LogUploadEnvInfo {
    int32_t kob_upload_type = 1;
    std::string sign_url;
    std::string kob_url;
    std::string report_url;
  };
  // The server-configuration download.
  struct CdnConfigEnvInfo {
    std::string path;
    // Empty when the deployment gives none: the download stays off.
    std::string dec_key;
  };
  struct Event4XReportEnvInfo {
    // The whole request URL of the event reports (path "/mavel").
    std::string domain;
    std::string anycast_ip;
    std::vector<std::string> access_ip_list;
  };
  struct CompletionReportEnvInfo {
    std::string end_report_url;
  };
  struct SpeedTestEnvInfo {
    std::string req_url;
    std::string report_url;
  };
  struct ProxyEnvInfo {
    std::string domain;
    int32_t sdk_app_id = 0;
  };

  // One record of every kind: an entry of the tables, or the current state.
  struct EnvInfos {
    VexaEnvInfo vexa;
    PingEnvInfo ping;
    LogUploadEnvInfo log_upload;
    CdnConfigEnvInfo cdn_config;
    Event4XReportEnvInfo event_4x_report;
    CompletionReportEnvInfo completion_report;
    SpeedTestEnvInfo speed_test;
    ProxyEnvInfo proxy;
  };

  EnvironmentConfig(const EnvironmentConfig&) = delete;
  EnvironmentConfig& operator=(const EnvironmentConfig&) = delete;
  virtual ~EnvironmentConfig();

  // The process-wide EnvironmentConfigPublic, on type 0.
  static EnvironmentConfig* GetInstance();

  // A built-in name switches to that type; any other text is taken as a
  // custom configuration in JSON. 0 on success, -1 (nothing changed) for a
  // null text or a text that is neither.
  int SetEnvByAPI(uint32_t sdkappid, const char* env_config);
  // Exact names; anything else (also "Custom") is kCustom.
  static EnvType StringToEnv(const std::string& text);
  // Any type outside 0 to 5 is "Custom".
  static std::string EnvToString(EnvType type);
  // Applies the type recorded for `sdkappid`, else the one recorded for 0,
  // else `type`.
  void SetEnvBySDK(uint32_t sdkappid, EnvType type);
  bool EnvHasBeenSetByAPI() const;
  EnvType GetEnv() const;

  VexaEnvInfo GetVexaEnvInfo() const;
  PingEnvInfo GetPingEnvInfo() const;
  LogUploadEnvInfo GetLogUploadEnvInfo() const;
  CdnConfigEnvInfo GetCdnConfigEnvInfo() const;
  Event4XReportEnvInfo GetEvent4XReportEnvInfo() const;
  CompletionReportEnvInfo GetCompletionReportEnvInfo() const;
  SpeedTestEnvInfo GetSpeedTestEnvInfo() const;
  ProxyEnvInfo GetProxyEnvInfo() const;

  virtual void SetEnv(EnvType type) = 0;
  // Addresses a custom configuration must not contain.
  virtual std::vector<std::string> GetBlackListAddress() const = 0;

  // Lays the sections of a custom configuration over `infos`; absent keys
  // and values of another JSON type leave fields as they are. `config` must
  // be a dictionary.
  static void ApplyEnvConfig(const mav_base::Value& config, EnvInfos* infos);

 protected:
  EnvironmentConfig();

  mutable mav_base::Lock lock_;
  // Guarded by lock_.
  EnvType env_type_ = kDefault;
  EnvInfos infos_;
  std::map<uint32_t, EnvType> api_env_types_;

 private:
  // The text as a dictionary when it is non-empty JSON with a dictionary at
  // the top and no black-listed address.
  bool ParseEnvConfig(const std::string& text, mav_base::Value* config) const;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_ENVIRONMENT_CONFIG_H_
