// The records, enumerations and codes that the workstation shares with the
// SIP user agent and the bindings. Plain data, no behaviour: every text is a
// pointer to a zero-terminated UTF-8 text owned by whoever filled the record,
// valid for the duration of the call that carries it; null and empty texts
// mean the same.
#ifndef KORA_CORE_KORA_TYPES_H_
#define KORA_CORE_KORA_TYPES_H_

#include <stdint.h>

#include "kora/core/kora_c_records.h"

namespace kora {

// Argument of login. `type` 1 selects `token` as the credential of the token
// check; any other type selects `password`.
struct KoraLoginParams {
  uint32_t sdkAppId = 0;
  const char* userId = nullptr;
  const char* password = nullptr;
  const char* token = nullptr;
  int32_t type = 0;
};

// Result of a successful login.
struct KoraLoginInfo {
  const char* userId = nullptr;
  const char* userAor = nullptr;
  const char* otherInfo = nullptr;
};

// The call parameters and the statistics have their one declaration in C
// (kora_c_records.h), since the C API hands them over as they are.
using KoraStartCallParams = ::KoraStartCallParams;
using KoraLocalStatistics = ::KoraLocalStatistics;
using KoraRemoteStatistics = ::KoraRemoteStatistics;
using KoraStatistics = ::KoraStatistics;

enum KoraSessionDirection : int32_t {
  kKoraSessionIncoming = 0,
  kKoraSessionOutgoing = 1,
};

struct KoraSessionInfo {
  const char* sessionID = nullptr;
  const char* toUserID = nullptr;
  const char* toAor = nullptr;
  const char* fromUserID = nullptr;
  const char* fromAor = nullptr;
  const char* customHeaderJson = nullptr;
  int32_t sessionDirection = kKoraSessionIncoming;
};

struct KoraVolumeInfo {
  const char* userId = nullptr;
  uint32_t volume = 0;
};

// `quality` is the room engine's rating, passed on unchanged.
struct KoraQualityInfo {
  const char* userId = nullptr;
  int32_t quality = 0;
};

// The SDK's log levels; each selects a level of the workstation log
// (SipLogLevelFor).
enum KoraLogLevel : int32_t {
  kKoraLogLevelAll = 0,
  kKoraLogLevelDebug = 1,
  kKoraLogLevelInfo = 2,
  kKoraLogLevelWarning = 3,
  kKoraLogLevelError = 4,
  kKoraLogLevelFatal = 5,
  kKoraLogLevelNone = 6,
};

// Any value other than earpiece selects the speakerphone.
enum KoraAudioRoute : int32_t {
  kKoraAudioRouteSpeakerphone = 0,
  kKoraAudioRouteEarpiece = 1,
};

// The codes of the contact-centre part. SIP status codes of failed requests
// are passed through beside them, and the room engine's own codes reach the
// listeners unchanged.
enum KoraError : int32_t {
  kKoraOk = 0,
  // Back-end transport failure, or an answer that is not a JSON object.
  kKoraErrHttpRequest = -10001,
  // The back end refused the token check or gave no session key.
  kKoraErrCheckToken = -10002,
  // The back end refused the SIP account request.
  kKoraErrGetSipInfo = -10003,
  kKoraErrInCall = -10004,
  kKoraErrNotLoggedIn = -10005,
  // Refused by the rate limiter.
  kKoraErrFrequencyLimit = -10006,
  kKoraErrUnregister = 20001,
  kKoraErrNoIncomingCall = 20002,
  // A malformed user address, a log-in without a user id or with a ':' in
  // its user name, or no test token obtained.
  kKoraErrBadAddressOrNoToken = 20003,
  kKoraErrSendDtmf = 20004,
};

// Warning codes of onWarning: only the room engine's, passed through.
using KoraCWarning = int32_t;

}  // namespace kora

#endif  // KORA_CORE_KORA_TYPES_H_
