// Profile: the master profile of the user agent: what every request of the
// stack carries (User-Agent, Supported, the session timer, the outbound
// proxy, the digest credential, the default From, registration times) and
// the room-mode flag of the room extensions. The user agent writes it on
// its API thread; the stack reads it on the dialog-usage thread when it
// builds a request, so every field is under `lock_` and getters return
// copies.
#ifndef KORA_SIP_SIPX_PROFILE_H_
#define KORA_SIP_SIPX_PROFILE_H_

#include <stdint.h>

#include <string>

#include "base/synchronization/lock.h"
#include "kora/sip/sipx/name_addr.h"

namespace kora {
namespace sipx {

class Profile {
 public:
  static constexpr uint32_t kDefaultSessionInterval = 90;
  static constexpr uint32_t kDefaultRegistrationTime = 150;
  static constexpr uint32_t kDefaultRetryTime = 30;
  // The keep-alive intervals of datagram and stream transports.
  static constexpr uint32_t kDatagramKeepAlive = 30;
  static constexpr uint32_t kStreamKeepAlive = 120;

  Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  ~Profile();

  bool roomMode() const;
  void setRoomMode(bool on);

  std::string userAgent() const;
  void setUserAgent(const std::string& text);

  // The option tags of Supported: exactly "timer" or none (the stack adds
  // nothing of its own, such as 100rel).
  bool hasSupportedTimer() const;
  void addSupportedTimer();
  void clearSupportedOptionTags();
  uint32_t sessionInterval() const;
  void setSessionInterval(uint32_t seconds);

  // The outbound proxy as a SIP URI ("sip:h:p;transport=tcp"); empty: none.
  std::string outboundProxy() const;
  void setOutboundProxy(const std::string& uri);

  void setDigestCredential(const std::string& user,
                           const std::string& password);
  std::string digestUser() const;
  std::string digestPassword() const;

  NameAddr defaultFrom() const;
  void setDefaultFrom(const NameAddr& from);

  uint32_t registrationTime() const;
  void setRegistrationTime(uint32_t seconds);
  uint32_t registrationRetryTime() const;
  void setRegistrationRetryTime(uint32_t seconds);

 private:
  mutable mav_base::Lock lock_;
  bool room_mode_ = false;
  std::string user_agent_;
  bool supported_timer_ = false;
  uint32_t session_interval_ = kDefaultSessionInterval;
  std::string outbound_proxy_;
  std::string digest_user_;
  std::string digest_password_;
  NameAddr default_from_;
  uint32_t registration_time_ = kDefaultRegistrationTime;
  uint32_t retry_time_ = kDefaultRetryTime;
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_PROFILE_H_
