/*
 * Fans one operation's result out to the callers queued by safeAddCallback. OnSuccess and OnError
 * take the same path: lift the name's limit at the host, run the owner's handler, then take the
 * waiting list and report to it. The lock covers only copying and swapping, so handlers and
 * callbacks may call back into this object.
 */
#include "kora/sip/callback_impl_with_name.h"

#include <algorithm>
#include <utility>

#include "kora/sip/sip_helper.h"
#include "kora/sip/user_agent_host.h"
#include "kora/telemetry/kora_report.h"

namespace kora {

CallbackImplWithName::CallbackImplWithName(const std::string& name,
                                           UserAgentHost* host)
    : mName(name), host_(host) {}

CallbackImplWithName::~CallbackImplWithName() = default;

void CallbackImplWithName::setHandleSuccess(SuccessHandler handler) {
  mav_base::AutoLock hold(lock_);
  mHandleSuccess = std::move(handler);
}

void CallbackImplWithName::setHandleError(ErrorHandler handler) {
  mav_base::AutoLock hold(lock_);
  mHandleError = std::move(handler);
}

void CallbackImplWithName::safeAddCallback(IZyCallback* callback) {
  if (!callback)
    return;
  mav_base::AutoLock hold(lock_);
  if (std::find(mCallbacks.begin(), mCallbacks.end(), callback) ==
      mCallbacks.end())
    mCallbacks.push_back(callback);
}

size_t CallbackImplWithName::PendingCountForTesting() const {
  mav_base::AutoLock hold(lock_);
  return mCallbacks.size();
}

// Empties the list in the same locked step that reads it, so two results arriving together cannot
// both report to one queued entry.
std::vector<IZyCallback*> CallbackImplWithName::TakePending() {
  mav_base::AutoLock hold(lock_);
  return std::exchange(mCallbacks, {});
}

void CallbackImplWithName::OnSuccess() {
  KORA_REPORT(kInfo, "<== " + mName + " OnSuccess");
  host_->removeLimitByName(mName);
  SuccessHandler handler;
  {
    mav_base::AutoLock hold(lock_);
    // Copied rather than moved, so the handler stays set for the next completion.
    handler = mHandleSuccess;
  }
  if (handler)
    handler();
  // Taken after the handler ran: a callback the handler adds still gets this result, while one
  // added during the loop waits for the next.
  for (IZyCallback* callback : TakePending())
    callback->OnSuccess();
}

void CallbackImplWithName::OnError(KoraError code, const char* message) {
  KORA_REPORT(kErr, "<== " + mName +
                        " OnError,errorCode=" + std::to_string(code) +
                        ",error_message =" + SipHelper::safeCString(message));
  host_->removeLimitByName(mName);
  ErrorHandler handler;
  {
    mav_base::AutoLock hold(lock_);
    handler = mHandleError;
  }
  if (handler)
    handler(code, message);
  for (IZyCallback* callback : TakePending())
    callback->OnError(code, message);
}

}  // namespace kora
