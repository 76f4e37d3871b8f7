// KoraSettingImpl: the process-wide store of the workstation's settings:
// where the back end and the SIP outbound proxy are, the selected mode, the
// SIP registration values, User-Agent text and session timer, room mode, and
// the log directory and level. The facade writes it from application
// threads; the SIP layer and the back-end worker read it from theirs. Every
// field is read and written under `lock_`; text getters return copies, so a
// reader never holds a text another thread replaces.
#ifndef KORA_CORE_KORA_SETTING_IMPL_H_
#define KORA_CORE_KORA_SETTING_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>

#include "base/synchronization/lock.h"
#include "kora/core/kora_types.h"
#include "kora/sip/sip_helper.h"

namespace kora {

// The workstation log's level on the SIP layer's own scale (8 stack ...
// -1 none); 6 at start.
extern std::atomic<int32_t> mLogLevel;

// The workstation log level an SDK level selects; false outside 0..6.
bool SipLogLevelFor(int32_t sdk_level, int32_t* sip_level);

class KoraSettingImpl {
 public:
  static constexpr uint32_t kRegisterDuration = 150;
  static constexpr uint32_t kRegistrationRetryTime = 30;
  static constexpr char kDefaultUserAgent[] = "koraResip/2.12.0527/ios";

  static KoraSettingImpl* getShareInstance();
  // Deletes the singleton; the next getShareInstance builds a fresh one.
  // Nothing may use the old one any more.
  static void destroyShareInstance();

  KoraSettingImpl(const KoraSettingImpl&) = delete;
  KoraSettingImpl& operator=(const KoraSettingImpl&) = delete;

  std::string getOutboundProxy() const;
  // A null or unchanged text changes nothing and writes no line.
  void setOutboundProxy(const char* proxy);
  std::string getKoraApiUrl() const;
  void setKoraApiUrl(const char* url);
  // Empty until set; a null text clears it.
  std::string getLogDirectory() const;
  void setLogDirectory(const char* path);

  uint32_t getRegisterDuration() const;
  uint32_t getRegistrationRetryTime() const;

  bool getEnableVexa() const;
  void setEnableVexa(bool enable);
  bool getIsDebugModel() const;
  void setIsDebugModel(bool debug);
  bool getEnableSipTimer() const;
  void setEnableSipTimer(bool enable);

  // The default text until setUserAgentStr adds to it.
  std::string getUserAgentStr();
  // Appends "/" + `text` unless the stored text already contains it.
  void setUserAgentStr(const char* text);

  int32_t getLogLevel() const;
  // Selects and applies the workstation log level of an SDK level; another
  // value applies the current one again.
  void setLogLevel(KoraLogLevel level);

  // Selects the international pair, else the debug pair in debug mode, else
  // the production pair.
  void updateDomain(bool international);

 private:
  KoraSettingImpl();
  ~KoraSettingImpl();

  static KoraSettingImpl* mInstance;
  static std::mutex mutex_;

  mutable mav_base::Lock lock_;
  std::string mOutboundProxy;
  std::string mKoraApiUrl;
  std::string mLogDirectory;
  uint32_t mRegisterDuration = kRegisterDuration;
  uint32_t mRegistrationRetryTime = kRegistrationRetryTime;
  bool mEnableVexa = true;
  bool mIsDebugModel = false;
  std::string mUserAgentStr;
  bool mEnableSipTimer = true;
};

}  // namespace kora

#endif  // KORA_CORE_KORA_SETTING_IMPL_H_
