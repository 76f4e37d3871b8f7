/*
 * Gives the SIP user agent its settings, rate-limit release and back-end clients by handing each
 * call on to the object that owns the matter. Settings calls go through one local accessor to the
 * settings singleton, and limit removal goes to the frequency manager. Nothing is cached or
 * checked on the way, so ranges and defaults are whatever those objects return.
 */
#include "kora/core/workstation_sip_host.h"

#include "kora/core/frequency_manager.h"
#include "kora/core/kora_api.h"
#include "kora/core/kora_setting_impl.h"

namespace kora {

namespace {

KoraSettingImpl* Settings() {
  return KoraSettingImpl::getShareInstance();
}

}  // namespace

WorkstationSipHost* WorkstationSipHost::Get() {
  // C++ runs this initialiser once even when several threads arrive together. The object is never
  // deleted, so code still running at process exit can use the pointer.
  static WorkstationSipHost* host = new WorkstationSipHost;
  return host;
}

std::string WorkstationSipHost::getOutboundProxy() const {
  return Settings()->getOutboundProxy();
}

void WorkstationSipHost::setOutboundProxy(const char* proxy) {
  Settings()->setOutboundProxy(proxy);
}

std::string WorkstationSipHost::getLogDirectory() const {
  return Settings()->getLogDirectory();
}

int32_t WorkstationSipHost::getLogLevel() const {
  return Settings()->getLogLevel();
}

uint32_t WorkstationSipHost::getRegisterDuration() const {
  return Settings()->getRegisterDuration();
}

uint32_t WorkstationSipHost::getRegistrationRetryTime() const {
  return Settings()->getRegistrationRetryTime();
}

bool WorkstationSipHost::getEnableVexa() const {
  return Settings()->getEnableVexa();
}

bool WorkstationSipHost::getIsDebugModel() const {
  return Settings()->getIsDebugModel();
}

bool WorkstationSipHost::getEnableSipTimer() const {
  return Settings()->getEnableSipTimer();
}

void WorkstationSipHost::setEnableSipTimer(bool enable) {
  Settings()->setEnableSipTimer(enable);
}

std::string WorkstationSipHost::getUserAgentStr() {
  return Settings()->getUserAgentStr();
}

void WorkstationSipHost::removeLimitByName(const std::string& name) {
  FrequencyManager::getInstance()->removeLimitByName(name);
}

// Each call makes a new client, owned by the caller.
std::unique_ptr<UserAgentBackEnd> WorkstationSipHost::CreateBackEnd() {
  return std::make_unique<KoraApi>();
}

}  // namespace kora
