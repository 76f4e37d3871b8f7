/*
 * Stores the user agent's settings behind one lock, so one thread can change them while another
 * reads. Each getter copies its value out while holding the lock, and each setter replaces it.
 * Every call locks on its own, so values read by two calls may come from different moments.
 * Setters store what they are given without checking it.
 */
#include "kora/sip/sipx/profile.h"

namespace kora {
namespace sipx {

Profile::Profile() = default;
Profile::~Profile() = default;

bool Profile::roomMode() const {
  mav_base::AutoLock hold(lock_);
  return room_mode_;
}

void Profile::setRoomMode(bool on) {
  mav_base::AutoLock hold(lock_);
  room_mode_ = on;
}

std::string Profile::userAgent() const {
  mav_base::AutoLock hold(lock_);
  return user_agent_;
}

void Profile::setUserAgent(const std::string& text) {
  mav_base::AutoLock hold(lock_);
  user_agent_ = text;
}

uint32_t Profile::sessionInterval() const {
  mav_base::AutoLock hold(lock_);
  return session_interval_;
}

void Profile::setSessionInterval(uint32_t seconds) {
  mav_base::AutoLock hold(lock_);
  session_interval_ = seconds;
}

// Returns a copy: a reference would be read after the lock is released, while a setter may be
// replacing the string.
std::string Profile::outboundProxy() const {
  mav_base::AutoLock hold(lock_);
  return outbound_proxy_;
}

void Profile::setOutboundProxy(const std::string& uri) {
  mav_base::AutoLock hold(lock_);
  outbound_proxy_ = uri;
}

// Until setDefaultFrom is called this is an empty NameAddr, which empty() tells.
NameAddr Profile::defaultFrom() const {
  mav_base::AutoLock hold(lock_);
  return default_from_;
}

void Profile::setDefaultFrom(const NameAddr& from) {
  mav_base::AutoLock hold(lock_);
  default_from_ = from;
}

uint32_t Profile::registrationTime() const {
  mav_base::AutoLock hold(lock_);
  return registration_time_;
}

void Profile::setRegistrationTime(uint32_t seconds) {
  mav_base::AutoLock hold(lock_);
  registration_time_ = seconds;
}

uint32_t Profile::registrationRetryTime() const {
  mav_base::AutoLock hold(lock_);
  return retry_time_;
}

void Profile::setRegistrationRetryTime(uint32_t seconds) {
  mav_base::AutoLock hold(lock_);
  retry_time_ = seconds;
}

bool Profile::hasSupportedTimer() const {
  mav_base::AutoLock hold(lock_);
  return supported_timer_;
}

void Profile::addSupportedTimer() {
  mav_base::AutoLock hold(lock_);
  supported_timer_ = true;
}

// "timer" is the one tag kept, so clearing it clears them all; the session interval is left as it
// is.
void Profile::clearSupportedOptionTags() {
  mav_base::AutoLock hold(lock_);
  supported_timer_ = false;
}

// Both halves change under one hold, so no getter runs between the two assignments.
void Profile::setDigestCredential(const std::string& user,
                                  const std::string& password) {
  mav_base::AutoLock hold(lock_);
  digest_user_ = user;
  digest_password_ = password;
}

std::string Profile::digestUser() const {
  mav_base::AutoLock hold(lock_);
  return digest_user_;
}

std::string Profile::digestPassword() const {
  mav_base::AutoLock hold(lock_);
  return digest_password_;
}

}  // namespace sipx
}  // namespace kora
