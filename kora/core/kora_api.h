// KoraApi: the client of the contact-centre back end: the token check, the
// SIP account request and the test-token request (the SIP user agent's
// UserAgentBackEnd). Each asynchronous request gets a fresh worker
// (InternalRequest), which first waits for the previous one; completions
// run on the worker thread. Owned by the SIP user agent and
// called from its threads; `lock_` guards the worker pointer. A completion
// may call PostJson of the same client (the request joins its own worker's
// queue and runs after the completion) and GetSeatSIPInfoSync.
#ifndef KORA_CORE_KORA_API_H_
#define KORA_CORE_KORA_API_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "kora/core/i_kora_workstation.h"
#include "kora/core/internal_request.h"
#include "kora/sip/user_agent_back_end.h"

namespace kora {

class KoraApi : public UserAgentBackEnd {
 public:
  static constexpr char kCheckTokenPath[] =
      "/koralogin/login/checkSDKLoginToken";
  static constexpr char kSeatSipInfoPath[] =
      "/koraadmin/extension/getSeatSIPInfo";
  static constexpr char kNoTokenText[] = "can not get token";

  using Completion = std::function<void(const KoraResponse&)>;

  KoraApi();
  ~KoraApi() override;
  KoraApi(const KoraApi&) = delete;
  KoraApi& operator=(const KoraApi&) = delete;

  // Queues one request on a fresh worker and returns once it has started;
  // blocks while the previous worker finishes.
  virtual void PostJson(const std::string& path,
                        const nlohmann::json& body,
                        Completion callback);
  virtual void PostJson(const std::string& path,
                        const std::string& header,
                        const nlohmann::json& body,
                        Completion callback);

  // Token check: `done` runs once on the worker with (0, session key) or an
  // error code and text.
  void CheckSDKLoginToken(const uint8_t trace_id[16],
                          const uint8_t span_id[8],
                          const KoraLoginParams& params,
                          TokenCompletion done) override;
  // Test token: the callback gets OnError(0, token) or
  // OnError(20003, "can not get token"). Only an https:// endpoint is asked.
  int32_t GenTestTokenByUser(const char* secretId,
                             const char* secretKey,
                             const char* userId,
                             uint32_t sdkAppId,
                             IZyCallback* callback) override;
  // SIP account, on the calling thread.
  KoraSipNseatInfo GetSeatSIPInfoSync(const uint8_t trace_id[16],
                                      const uint8_t span_id[8],
                                      const KoraLoginData& login,
                                      const std::string& session_key) override;

  // Waits for the current worker and puts a fresh, not started one in its
  // place.
  void resetInternalRequest() override;

 private:
  // Waits for a started worker to finish its request; shuts down one that
  // never started. `lock_` not held.
  static void Finish(std::shared_ptr<InternalRequest> worker);

  mav_base::Lock lock_;
  std::shared_ptr<InternalRequest> worker_;  // Guarded by lock_.
};

}  // namespace kora

#endif  // KORA_CORE_KORA_API_H_
