/*
 * Relays a log-in's result to the caller's callback and then to the result function, both set by
 * setLoginCallback. On the way, OnError may hold back a failure and start a move to the backup
 * domain instead, once per setLoginCallback. The lock guards the stored targets and the backup
 * flag; they are copied under it and called after it is released.
 */
#include "kora/sip/sip_reg_call_back_impl.h"

#include <utility>

#include "kora/config/workstation_config.h"
#include "kora/sip/sip_helper.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/user_agent_host.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

SipRegCallBackImpl::SipRegCallBackImpl(UserAgentHost* host) : host_(host) {}
SipRegCallBackImpl::~SipRegCallBackImpl() = default;

void SipRegCallBackImpl::setLoginCallback(
    NewDomainFunction on_new_domain,
    IZyValueCallback<KoraLoginInfo>* callback,
    ResultFunction on_result) {
  std::lock_guard<std::mutex> hold(lock_);
  // Each new log-in gets its one move to a backup domain again.
  mCanUseBackup = true;
  mOnNewDomain = std::move(on_new_domain);
  mLoginCallback = callback;
  mOnResult = std::move(on_result);
}

void SipRegCallBackImpl::OnSuccess(const KoraLoginInfo& info) {
  IZyValueCallback<KoraLoginInfo>* callback;
  ResultFunction on_result;
  {
    std::lock_guard<std::mutex> hold(lock_);
    callback = mLoginCallback;
    on_result = mOnResult;
  }
  if (callback)
    callback->OnSuccess(info);
  if (on_result)
    on_result(kKoraOk, "success");
}

void SipRegCallBackImpl::OnError(KoraError code, const char* message) {
  // A null message becomes empty text, so both receivers get a valid string.
  const std::string text = message ? message : "";
  const std::string proxy = host_->getOutboundProxy();
  const auto config = WorkstationConfig::Current();
  const bool production =
      proxy.find(config->sip_proxy_production) != std::string::npos;
  const bool debug = proxy.find(config->sip_proxy_debug) != std::string::npos;
  IZyValueCallback<KoraLoginInfo>* callback;
  ResultFunction on_result;
  NewDomainFunction on_new_domain;
  bool move = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    callback = mLoginCallback;
    on_result = mOnResult;
    // Clearing the flag under the lock lets one failure at most start the move. A first 503 on the
    // production host goes to the backup; a second 503 finds the flag cleared and is reported.
    // Other codes are reported at once and leave the flag set.
    if ((production || debug) && mCanUseBackup && (code == 503 || code == 408)) {
      mCanUseBackup = false;
      on_new_domain = mOnNewDomain;
      move = static_cast<bool>(on_new_domain);
    }
  }
  if (move) {
    on_new_domain(OutboundProxyFor(debug ? config->sip_proxy_debug_backup
                                         : config->sip_proxy_production_backup));
    // The caller hears nothing yet; the callback and result function stay stored for the outcome
    // of the next attempt.
    return;
  }
  // Reached when the proxy text contains neither configured host, which is taken to mean the
  // backup domain is in use.
  if (!production && !debug) {
    const std::string line = "now is bak domain login,error_code =" +
                             std::to_string(code) + " error_message=" + text +
                             " ,nowProxyUrl=" + proxy;
    ZyLogger::getInstance()->reportError(line);
    if (sipx::Log::IsLogging(sipx::Log::kErr))
      sipx::Log::Write(sipx::Log::kErr, sipx::Log::kApp, __FILE__, __LINE__,
                       "SipRegCallBackImpl", line);
  }
  if (callback)
    callback->OnError(code, text.c_str());
  if (on_result)
    on_result(code, text);
}

}  // namespace kora
