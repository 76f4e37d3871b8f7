// UserAgentBackEnd: the contact-centre back end as the SIP user agent asks
// it at log-in: the token check, the SIP account request and the test-token
// request. The workstation core implements it (KoraApi) and hands the user
// agent one through its UserAgentHost; the user agent owns it and calls it
// from its threads, as the implementation's header says.
#ifndef KORA_SIP_USER_AGENT_BACK_END_H_
#define KORA_SIP_USER_AGENT_BACK_END_H_

#include <stdint.h>

#include <functional>
#include <string>

#include "kora/core/i_kora_workstation.h"

namespace kora {

// The SIP user agent's copy of a login: the fields of KoraLoginParams with
// texts held as strings (a null text empty).
struct KoraLoginData {
  uint32_t sdkAppId = 0;
  std::string userId;
  std::string password;
  std::string token;
  int32_t type = 0;

  static KoraLoginData From(const KoraLoginParams& params);
  // `token` for type 1, else `password`.
  const std::string& credential() const { return type == 1 ? token : password; }
};

// The agent's SIP account. An empty `username` means there is none.
struct KoraSipNseatInfo {
  std::string username;
  std::string domain;
  std::string password;
  // The login's credential it was fetched for.
  std::string token;
  std::string seatUserId;
  // An account fetched from the back end is an agent login's: 1.
  int32_t loginType = 1;
  int32_t code = 0;
  std::string message;
};

class UserAgentBackEnd {
 public:
  using TokenCompletion = std::function<void(int32_t, const std::string&)>;

  virtual ~UserAgentBackEnd() = default;

  // Token check: `done` runs once on the back end's worker with (0, session
  // key) or an error code and text.
  virtual void CheckSDKLoginToken(const uint8_t trace_id[16],
                                  const uint8_t span_id[8],
                                  const KoraLoginParams& params,
                                  TokenCompletion done) = 0;
  // Test token: the callback gets OnError(0, token) or an error.
  virtual int32_t GenTestTokenByUser(const char* secretId,
                                     const char* secretKey,
                                     const char* userId,
                                     uint32_t sdkAppId,
                                     IZyCallback* callback) = 0;
  // SIP account, on the calling thread.
  virtual KoraSipNseatInfo GetSeatSIPInfoSync(
      const uint8_t trace_id[16],
      const uint8_t span_id[8],
      const KoraLoginData& login,
      const std::string& session_key) = 0;
  // Waits for a request in flight; later requests still work.
  virtual void resetInternalRequest() = 0;
};

}  // namespace kora

#endif  // KORA_SIP_USER_AGENT_BACK_END_H_
