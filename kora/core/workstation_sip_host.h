// WorkstationSipHost: the workstation core as its SIP user agent's host:
// the process-wide settings (KoraSettingImpl), the rate limiter
// (FrequencyManager) and a fresh back-end client (KoraApi) per user agent.
// Holds no state of its own, so one process-wide instance (Get) serves every
// user agent, and the settings it reads are always the current singleton.
// Any thread.
#ifndef KORA_CORE_WORKSTATION_SIP_HOST_H_
#define KORA_CORE_WORKSTATION_SIP_HOST_H_

#include <memory>
#include <string>

#include "kora/sip/user_agent_host.h"

namespace kora {

class WorkstationSipHost : public UserAgentHost {
 public:
  // Never destroyed.
  static WorkstationSipHost* Get();

  WorkstationSipHost() = default;
  WorkstationSipHost(const WorkstationSipHost&) = delete;
  WorkstationSipHost& operator=(const WorkstationSipHost&) = delete;
  ~WorkstationSipHost() override = default;

  std::string getOutboundProxy() const override;
  void setOutboundProxy(const char* proxy) override;
  std::string getLogDirectory() const override;
  int32_t getLogLevel() const override;
  uint32_t getRegisterDuration() const override;
  uint32_t getRegistrationRetryTime() const override;
  bool getEnableVexa() const override;
  bool getIsDebugModel() const override;
  bool getEnableSipTimer() const override;
  void setEnableSipTimer(bool enable) override;
  std::string getUserAgentStr() override;
  void removeLimitByName(const std::string& name) override;
  std::unique_ptr<UserAgentBackEnd> CreateBackEnd() override;
};

}  // namespace kora

#endif  // KORA_CORE_WORKSTATION_SIP_HOST_H_
