/*
 * Serves settings to several threads from one object built on first use, which starts with the
 * production addresses from the configuration. updateDomain picks a pair of addresses and stores
 * it through the two address setters, which log a change. The log level is kept apart in an atomic
 * outside the object, so it outlives destroyShareInstance and is read without `lock_`. `mutex_`
 * guards the creation of the object, `lock_` its fields.
 */
#include "kora/core/kora_setting_impl.h"

#include <iterator>

#include "kora/config/workstation_config.h"
#include "kora/sip/sipx/log.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

std::atomic<int32_t> mLogLevel{sipx::Log::kInfo};

KoraSettingImpl* KoraSettingImpl::mInstance = nullptr;
std::mutex KoraSettingImpl::mutex_;

bool SipLogLevelFor(int32_t sdk_level, int32_t* sip_level) {
  // The index is the SDK level: 0 gives kStack, 2 gives kInfo and 6 gives kNone. A refused level
  // leaves `sip_level` untouched.
  static const int32_t kLevels[] = {
      sipx::Log::kStack,   sipx::Log::kDebug, sipx::Log::kInfo,
      sipx::Log::kWarning, sipx::Log::kErr,   sipx::Log::kCrit,
      sipx::Log::kNone,
  };
  if (sdk_level < 0 || sdk_level >= static_cast<int32_t>(std::size(kLevels)))
    return false;
  *sip_level = kLevels[sdk_level];
  return true;
}

KoraSettingImpl* KoraSettingImpl::getShareInstance() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!mInstance)
    mInstance = new KoraSettingImpl;
  return mInstance;
}

void KoraSettingImpl::destroyShareInstance() {
  delete mInstance;
  mInstance = nullptr;
}

// Runs while getShareInstance holds `mutex_`, which is not recursive, so nothing called from here
// may ask for the instance.
KoraSettingImpl::KoraSettingImpl() {
  const auto config = WorkstationConfig::Current();
  mOutboundProxy = OutboundProxyFor(config->sip_proxy_production);
  mKoraApiUrl = config->api_production;
}

KoraSettingImpl::~KoraSettingImpl() = default;

std::string KoraSettingImpl::getOutboundProxy() const {
  mav_base::AutoLock hold(lock_);
  return mOutboundProxy;
}

void KoraSettingImpl::setOutboundProxy(const char* proxy) {
  if (!proxy)
    return;
  {
    mav_base::AutoLock hold(lock_);
    if (mOutboundProxy == proxy)
      return;
    mOutboundProxy = proxy;
  }
  // The line is written after `lock_` is released, so readers do not wait for logging, and it uses
  // the argument since the field may already have changed again.
  const std::string line =
      std::string("KoraSettingImpl::setOutboundProxy,url=") + proxy;
  ZyLogger::getInstance()->reportInfo(line);
  KORA_APP_LOG(kInfo, line);
}

std::string KoraSettingImpl::getKoraApiUrl() const {
  mav_base::AutoLock hold(lock_);
  return mKoraApiUrl;
}

void KoraSettingImpl::setKoraApiUrl(const char* url) {
  if (!url)
    return;
  {
    mav_base::AutoLock hold(lock_);
    if (mKoraApiUrl == url)
      return;
    mKoraApiUrl = url;
  }
  const std::string line =
      std::string("KoraSettingImpl::setKoraApiUrl,url=") + url;
  ZyLogger::getInstance()->reportInfo(line);
  KORA_APP_LOG(kInfo, line);
}

std::string KoraSettingImpl::getLogDirectory() const {
  mav_base::AutoLock hold(lock_);
  return mLogDirectory;
}

void KoraSettingImpl::setLogDirectory(const char* path) {
  mav_base::AutoLock hold(lock_);
  mLogDirectory = path ? path : "";
}

uint32_t KoraSettingImpl::getRegisterDuration() const {
  mav_base::AutoLock hold(lock_);
  return mRegisterDuration;
}

uint32_t KoraSettingImpl::getRegistrationRetryTime() const {
  mav_base::AutoLock hold(lock_);
  return mRegistrationRetryTime;
}

bool KoraSettingImpl::getEnableVexa() const {
  mav_base::AutoLock hold(lock_);
  return mEnableVexa;
}

void KoraSettingImpl::setEnableVexa(bool enable) {
  mav_base::AutoLock hold(lock_);
  mEnableVexa = enable;
}

bool KoraSettingImpl::getIsDebugModel() const {
  mav_base::AutoLock hold(lock_);
  return mIsDebugModel;
}

// Only stores the flag; the addresses follow at the next updateDomain(false).
void KoraSettingImpl::setIsDebugModel(bool debug) {
  mav_base::AutoLock hold(lock_);
  mIsDebugModel = debug;
}

bool KoraSettingImpl::getEnableSipTimer() const {
  mav_base::AutoLock hold(lock_);
  return mEnableSipTimer;
}

void KoraSettingImpl::setEnableSipTimer(bool enable) {
  mav_base::AutoLock hold(lock_);
  mEnableSipTimer = enable;
}

std::string KoraSettingImpl::getUserAgentStr() {
  mav_base::AutoLock hold(lock_);
  if (mUserAgentStr.empty())
    mUserAgentStr = kDefaultUserAgent;
  return mUserAgentStr;
}

void KoraSettingImpl::setUserAgentStr(const char* text) {
  if (!text)
    return;
  mav_base::AutoLock hold(lock_);
  // The default goes in first, so a text added before any read still follows it.
  if (mUserAgentStr.empty())
    mUserAgentStr = kDefaultUserAgent;
  // This is a substring match: adding "app" to the default gives "koraResip/2.12.0527/ios/app",
  // adding it again changes nothing, and neither does "ios" or an empty text.
  if (mUserAgentStr.find(text) != std::string::npos)
    return;
  mUserAgentStr += "/";
  mUserAgentStr += text;
}

int32_t KoraSettingImpl::getLogLevel() const {
  return mLogLevel.load();
}

void KoraSettingImpl::setLogLevel(KoraLogLevel level) {
  int32_t sip_level;
  // `sip_level` has a value only when the lookup succeeds, so it is not read otherwise.
  if (SipLogLevelFor(level, &sip_level))
    mLogLevel.store(sip_level);
  sipx::Log::SetLevel(mLogLevel.load());
}

// International wins over debug mode. `lock_` must not be held here, as getIsDebugModel and the
// setters take it themselves. The texts from c_str() need to last only for each call, because the
// setters copy them.
void KoraSettingImpl::updateDomain(bool international) {
  const auto config = WorkstationConfig::Current();
  if (international) {
    setKoraApiUrl(config->api_international.c_str());
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_international).c_str());
  } else if (getIsDebugModel()) {
    setKoraApiUrl(config->api_debug.c_str());
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_debug).c_str());
  } else {
    setKoraApiUrl(config->api_production.c_str());
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_production).c_str());
  }
}

}  // namespace kora
