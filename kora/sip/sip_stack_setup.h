// SipStackSetup: the user agent's SIP stack with its profile and dialog-set
// factory, built, changed and torn down as the workstation's settings say:
// the profile from the settings (room mode, User-Agent, session timer,
// outbound proxy converted and made a URI), the stack on the transport the
// proxy names, the three destinations of the SIP-stack log, and a bounded
// teardown. UserAgentClient owns one and calls it from its API thread
// (setOutboundProxy also from the user agent's move thread when a log-in
// moves to the backup proxy); release and rebuild join the stack's thread
// and so never run on it. Its lines go to both sinks of the user agent (the remote
// log and the SIP-stack log).
#ifndef KORA_SIP_SIP_STACK_SETUP_H_
#define KORA_SIP_SIP_STACK_SETUP_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "kora/sip/basic_app_dialog_set.h"
#include "kora/sip/sipx/profile.h"
#include "kora/sip/sipx/stack.h"

namespace kora {

class TraceSpan;
class UserAgentHost;

class SipStackSetup {
 public:
  static constexpr int kErrorInCall = -10004;
  static constexpr char kErrorInCallText[] =
      "Currently in a call, it is forbidden to reset the network";
  static constexpr int64_t kLogLines = 80000;

  // `base` gives the bind address, roots and time limits; the transport
  // comes from the proxy. `host` gives the settings and outlives the set-up.
  SipStackSetup(const sipx::Stack::Options& base, UserAgentHost* host);
  SipStackSetup(const SipStackSetup&) = delete;
  SipStackSetup& operator=(const SipStackSetup&) = delete;
  ~SipStackSetup();  // releaseSip().

  // The handlers every stack of this set-up gets, the rebuilt ones too (not
  // owned; set before initSipProfile).
  void setHandlers(sipx::ClientRegistrationHandler* registration,
                   sipx::InviteSessionHandler* invite);
  // The profile from the settings and the stack on the proxy's transport,
  // started; the session timer as the settings say. Each step is an event
  // of `span` when one is given.
  void initSipProfile(TraceSpan* span = nullptr);
  // Ends the stack (bounded) and joins its thread; the profile stays. The
  // steps are events of `span` when one is given.
  void releaseSip(TraceSpan* span = nullptr);
  // Tears the stack down and builds it again: 0, or kErrorInCall (with its
  // text in *error) when `in_call` says a call is under way; nothing then
  // changes. Sends no REGISTER: a new log-in is the caller's.
  int resetSip(const std::function<bool()>& in_call,
               std::string* error,
               TraceSpan* span = nullptr);

  // Same text: nothing. A text leading to the current proxy URI: a warning
  // only. Otherwise the text is kept and the proxy applied; a new transport
  // makes a new stack. True when something changed.
  bool setOutboundProxy(const std::string& text);
  // Adds the option tag "timer" (settings switch on) or clears the tags
  // (when the switch was on); only a warning when already there.
  void setEnableTimer(bool enable);
  void setVexaEanble(bool enable);
  void setUserAgentStr();

  // The SIP-stack log: at construction Documents/kora/PreLogin-KoraSDK.log;
  // at the first log-in Documents/kora/KoraSDK.log; setLogDirectory (once,
  // before the first log-in's switch) `directory` (the settings' log
  // directory) + "/KoraSDK.log" with at most kLogLines lines a file.
  static void initPreLoginLog();
  static void initLoginLog();
  static void setLogDirectory(const std::string& directory);
  static bool isHadInitLog() { return had_init_log_.load(); }
  static void ResetLogForTesting() { had_init_log_.store(false); }

  sipx::Stack* stack() { return stack_.get(); }
  sipx::Profile& profile() { return profile_; }
  const std::string& outboundProxyText() const { return outbound_proxy_; }

 private:
  void StartStack();

  const sipx::Stack::Options base_;
  UserAgentHost* const host_;
  sipx::Profile profile_;
  BasicAppDialogSetFactory factory_;
  std::unique_ptr<sipx::Stack> stack_;
  sipx::Stack::Transport transport_ = sipx::Stack::Transport::kTcp;
  sipx::ClientRegistrationHandler* registration_handler_ = nullptr;
  sipx::InviteSessionHandler* invite_handler_ = nullptr;
  std::string outbound_proxy_;
  static std::atomic<bool> had_init_log_;
};

}  // namespace kora

#endif  // KORA_SIP_SIP_STACK_SETUP_H_
