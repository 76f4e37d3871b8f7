// CallbackImplWithName: the result callback of one named operation (the SIP
// user agent keeps one named "logout"). It collects the callbacks of every
// caller waiting for the operation; when the operation completes it closes
// the operation's rate-limit window (through the host), runs the owner's
// handler and reports the one result to every caller that was waiting, then
// forgets them.
//
// Callers add themselves on application threads; the result comes on the
// SIP layer's threads. `lock_` guards the waiting list and the handlers;
// handlers and callbacks run outside it.
#ifndef KORA_SIP_CALLBACK_IMPL_WITH_NAME_H_
#define KORA_SIP_CALLBACK_IMPL_WITH_NAME_H_

#include <functional>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "kora/core/i_kora_workstation.h"

namespace kora {

class UserAgentHost;

class CallbackImplWithName : public IZyCallback {
 public:
  using SuccessHandler = std::function<void()>;
  using ErrorHandler = std::function<void(KoraError, const char*)>;

  // `host` must outlive the callback.
  CallbackImplWithName(const std::string& name, UserAgentHost* host);
  CallbackImplWithName(const CallbackImplWithName&) = delete;
  CallbackImplWithName& operator=(const CallbackImplWithName&) = delete;
  ~CallbackImplWithName() override;

  void setHandleSuccess(SuccessHandler handler);
  void setHandleError(ErrorHandler handler);
  // A null callback, or one already waiting, is ignored.
  void safeAddCallback(IZyCallback* callback);

  void OnSuccess() override;
  void OnError(KoraError code, const char* message) override;

  const std::string& name() const { return mName; }
  size_t PendingCountForTesting() const;

 private:
  std::vector<IZyCallback*> TakePending();

  mutable mav_base::Lock lock_;
  std::vector<IZyCallback*> mCallbacks;  // Guarded by lock_.
  const std::string mName;
  UserAgentHost* const host_;
  SuccessHandler mHandleSuccess;  // Guarded by lock_.
  ErrorHandler mHandleError;      // Guarded by lock_.
};

}  // namespace kora

#endif  // KORA_SIP_CALLBACK_IMPL_WITH_NAME_H_
