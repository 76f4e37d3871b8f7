// SipRegCallBackImpl: relays the result of a log-in's REGISTER to the
// caller of the log-in, and makes the one move to the backup proxy of the
// environment when the primary cannot be reached (503 or 408). The user
// agent owns one and re-arms it for every new registration; the
// registration handler calls it on the stack's dialog-usage thread. The
// armed functions and the callback are guarded by a lock and called
// outside it.
#ifndef KORA_SIP_SIP_REG_CALL_BACK_IMPL_H_
#define KORA_SIP_SIP_REG_CALL_BACK_IMPL_H_

#include <functional>
#include <mutex>
#include <string>

#include "kora/core/i_kora_workstation.h"
#include "kora/core/kora_types.h"

namespace kora {

class UserAgentHost;

class SipRegCallBackImpl : public IZyValueCallback<KoraLoginInfo> {
 public:
  using ResultFunction = std::function<void(KoraError code,
                                            const std::string& text)>;
  using NewDomainFunction = std::function<void(const std::string& proxy)>;

  // `host` must outlive the relay.
  explicit SipRegCallBackImpl(UserAgentHost* host);
  ~SipRegCallBackImpl() override;

  // Arms the relay for one registration: one backup move is allowed again.
  void setLoginCallback(NewDomainFunction on_new_domain,
                        IZyValueCallback<KoraLoginInfo>* callback,
                        ResultFunction on_result);

  void OnSuccess(const KoraLoginInfo& info) override;
  void OnError(KoraError code, const char* message) override;

 private:
  UserAgentHost* const host_;
  std::mutex lock_;
  // Guarded by lock_.
  IZyValueCallback<KoraLoginInfo>* mLoginCallback = nullptr;
  ResultFunction mOnResult;
  NewDomainFunction mOnNewDomain;
  bool mCanUseBackup = false;
};

}  // namespace kora

#endif  // KORA_SIP_SIP_REG_CALL_BACK_IMPL_H_
