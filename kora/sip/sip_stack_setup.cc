/*
 * Builds the SIP stack from the host's settings and replaces it when a reset or a proxy on another
 * transport requires it. The profile and the dialog-set factory outlive each stack, which borrows
 * them by pointer, so a rebuilt stack starts from the same profile. Initialisation fills the
 * profile first, derives the transport from the proxy text, and only then starts the stack. The
 * log functions are static and share one flag across the process that closes the switch to the
 * login log.
 */
#include "kora/sip/sip_stack_setup.h"

#include <sys/stat.h>

#include "kora/sip/sip_helper.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/user_agent_host.h"
#include "kora/telemetry/kora_report.h"
#include "kora/telemetry/trace_span.h"
#include "shims/foundation/document_directory.h"

namespace kora {

// Whichever of initLoginLog and setLogDirectory runs first sets this, and the other then returns
// without moving the log.
std::atomic<bool> SipStackSetup::had_init_log_{false};

namespace {

// The proxy text as the stack takes it: the known hosts resolved, then a
// URI with the transport of the rule.
std::string ProxyUriOf(const std::string& text) {
  // convertProxyToIp rewrites its argument in place, so it works on a copy and the caller's text
  // stays as configured.
  std::string converted = text;
  SipHelper::convertProxyToIp(converted);
  return sipx::Stack::ProxyUri(converted);
}

void Event(TraceSpan* span, const char* name) {
  if (span)
    span->AddEvent(name);
}

bool PointLogAt(const std::string& dir, const std::string& name,
                int64_t max_lines) {
  // The result is ignored because the directory usually exists already; SetFile decides whether
  // the log can be used. mkdir creates only the last level of the path.
  mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/" + name;
  if (!sipx::Log::SetFile(path, max_lines)) {
    KORA_REPORT(kErr, "SipStackSetup - cannot open the log " + path);
    return false;
  }
  return true;
}

std::string KoraDocumentsDir() {
  const char* documents = zy_shim::getDocumentDirectory();
  return documents ? std::string(documents) + "/kora" : std::string();
}

}  // namespace

SipStackSetup::SipStackSetup(const sipx::Stack::Options& base,
                             UserAgentHost* host)
    : base_(base), host_(host) {}

SipStackSetup::~SipStackSetup() {
  releaseSip();
}

// Leaves had_init_log_ alone, so the later switch to KoraSDK.log can still happen.
void SipStackSetup::initPreLoginLog() {
  const std::string dir = KoraDocumentsDir();
  if (!dir.empty())
    PointLogAt(dir, "PreLogin-KoraSDK.log", sipx::Log::kMaxLinesPerFile);
}

void SipStackSetup::initLoginLog() {
  if (had_init_log_.load())
    return;
  const std::string dir = KoraDocumentsDir();
  if (!dir.empty())
    PointLogAt(dir, "KoraSDK.log", sipx::Log::kMaxLinesPerFile);
  had_init_log_.store(true);
}

void SipStackSetup::setLogDirectory(const std::string& directory) {
  if (had_init_log_.load())
    return;
  if (!directory.empty())
    PointLogAt(directory, "KoraSDK.log", kLogLines);
  had_init_log_.store(true);
}

void SipStackSetup::initSipProfile(TraceSpan* span) {
  UserAgentHost* settings = host_;
  profile_.setRoomMode(settings->getEnableVexa());
  profile_.setUserAgent(settings->getUserAgentStr());
  Event(span, "setMasterProfile");
  outbound_proxy_ = settings->getOutboundProxy();
  profile_.setOutboundProxy(ProxyUriOf(outbound_proxy_));
  Event(span, "setOutboundProxy");
  transport_ = sipx::Stack::TransportForProxy(outbound_proxy_);
  // The stack binds its one transport as its threads start.
  StartStack();
  Event(span, "addTransport");
  Event(span, "mStackThread->run()");
  Event(span, "mDumThread->run()");
  // Must follow StartStack: setEnableTimer returns early while there is no stack. After a reset
  // the profile still holds the timer tag, so this ends in the warning there.
  setEnableTimer(settings->getEnableSipTimer());
}

void SipStackSetup::setHandlers(
    sipx::ClientRegistrationHandler* registration,
    sipx::InviteSessionHandler* invite) {
  registration_handler_ = registration;
  invite_handler_ = invite;
}

void SipStackSetup::StartStack() {
  // base_ stays const and each build copies it, so only the transport differs from one stack to
  // the next. Callers that replace a stack release the old one first, since the assignment would
  // otherwise construct the new stack while the old one still exists.
  sipx::Stack::Options options = base_;
  options.transport = transport_;
  stack_ = std::make_unique<sipx::Stack>(options, &profile_, &factory_);
  if (registration_handler_)
    stack_->setClientRegistrationHandler(registration_handler_);
  if (invite_handler_)
    stack_->setInviteSessionHandler(invite_handler_);
}

void SipStackSetup::releaseSip(TraceSpan* span) {
  // Makes a repeated release harmless, such as the destructor's after an explicit one.
  if (!stack_)
    return;
  Event(span, "mClientDum->shutdown");
  Event(span, "mClientStack->shutdown");
  Event(span, "mStackThread->shutdown");
  // One join ends both the dialog usages and the transports.
  stack_->shutdown();
  Event(span, "mStackThread->join()");
  Event(span, "mDumThread->shutdown()");
  Event(span, "mDumThread->join()");
  stack_.reset();
}

int SipStackSetup::resetSip(const std::function<bool()>& in_call,
                            std::string* error,
                            TraceSpan* span) {
  // An empty in_call counts as no call under way. The check comes before any teardown, so a
  // refusal leaves the running stack untouched.
  if (in_call && in_call()) {
    if (error)
      *error = kErrorInCallText;
    return kErrorInCall;
  }
  releaseSip(span);
  // Reads the proxy from the settings again, so a text given to setOutboundProxy survives a reset
  // only if getOutboundProxy returns it.
  initSipProfile(span);
  return 0;
}

bool SipStackSetup::setOutboundProxy(const std::string& text) {
  if (text == outbound_proxy_)
    return false;
  KORA_REPORT(kInfo,
              "UserAgentClient::setOutboundProxy - outboundProxyStr=" + text);
  const std::string uri = ProxyUriOf(text);
  if (uri.empty()) {
    // Kept as it was rather than left without a proxy.
    KORA_REPORT(kErr, "UserAgentClient::setOutboundProxy - not a SIP URI: " +
                          text);
    return false;
  }
  // Two different texts can convert to the same URI. The old text is then kept, so passing the new
  // one again repeats the conversion and ends here again.
  if (uri == profile_.outboundProxy()) {
    KORA_REPORT(kWarning,
                ":UserAgentClient setOutboundProxy, now OutboundProxy is " +
                    uri + ",no need to update");
    return false;
  }
  outbound_proxy_ = text;
  profile_.setOutboundProxy(uri);
  const sipx::Stack::Transport transport =
      sipx::Stack::TransportForProxy(text);
  // sofia sends only on the transport bound at creation.
  if (stack_ && transport != transport_) {
    // Set before StartStack, which copies transport_ into the options of the new stack.
    transport_ = transport;
    releaseSip();
    StartStack();
  }
  transport_ = transport;
  return true;
}

void SipStackSetup::setEnableTimer(bool enable) {
  KORA_REPORT(kInfo, std::string(":UserAgentClient setEnableTimer - "
                                 "isEnable=") +
                         (enable ? "1" : "0"));
  if (!stack_)
    return;
  UserAgentHost* settings = host_;
  if (enable) {
    if (profile_.hasSupportedTimer()) {
      KORA_REPORT(kWarning, ":UserAgentClient now had support timer");
      return;
    }
    profile_.addSupportedTimer();
    settings->setEnableSipTimer(true);
  } else if (settings->getEnableSipTimer()) {
    // Reached only when the setting is on; with it already off, the profile's tags are not
    // touched.
    profile_.clearSupportedOptionTags();
    settings->setEnableSipTimer(false);
  }
}

// Without a stack the call has no effect, because initSipProfile takes the room mode from the
// settings.
void SipStackSetup::setVexaEanble(bool enable) {
  if (stack_)
    profile_.setRoomMode(enable);
}

void SipStackSetup::setUserAgentStr() {
  profile_.setUserAgent(host_->getUserAgentStr());
}

}  // namespace kora
