/*
 * Runs the log-ins, log-outs, calls, transfers and messages of a SIP user agent on one stack held
 * by the set-up. An agent log-in (type 1) may first fetch its account from the back end, then
 * joins the path other types take straight to a REGISTER; results come back through relay objects.
 * setup_lock_ guards the stack and the registration listener, lock_ the plain state, and
 * setup_lock_ is taken first when both are needed. Requests such as a log-in or reset made on a
 * stack thread are moved to the move thread, because a teardown joins the stack's threads under
 * setup_lock_.
 */
#include "kora/sip/user_agent_client.h"

#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "kora/config/workstation_config.h"
#include "kora/sip/sip_helper.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/name_addr.h"
#include "kora/sip/sipx/profile.h"
#include "kora/sip/sipx/stack.h"
#include "kora/sip/user_agent_back_end.h"
#include "kora/sip/user_agent_host.h"
#include "kora/telemetry/trace_span.h"
#include "kora/telemetry/zy_logger.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"
#include "shims/foundation/ns_path_utilities.h"

namespace kora {

namespace {

// Documents + "/kora", created when missing; empty without a sandbox.
std::string KoraDocumentDirectory() {
  const std::vector<std::string> dirs =
      zy_shim::NSSearchPathForDirectoriesInDomains(
          zy_shim::NSDocumentDirectory, zy_shim::NSUserDomainMask, true);
  if (dirs.empty() || dirs[0].empty())
    return std::string();
  const std::string dir = dirs[0] + "/kora";
  // The result is not looked at: on later runs mkdir fails because the directory exists, which is
  // the normal case. Mode 0700 gives access to the owning user alone.
  mkdir(dir.c_str(), 0700);
  return dir;
}

// A line of the user agent to both sinks, tied to `span` when there is one.
void Log(int32_t level,
         const std::string& text,
         const std::shared_ptr<TraceSpan>& span = nullptr) {
  ZyLogger* logger = ZyLogger::getInstance();
  if (span) {
    // With a span there are two outcomes, an error or a plain log line, so a warning tied to a
    // span is recorded as a plain one. The three-way split below applies without a span.
    if (level == sipx::Log::kErr)
      logger->reportSpanError(text, span);
    else
      logger->reportSpanLog(text, span);
  } else if (level == sipx::Log::kErr) {
    logger->reportError(text);
  } else if (level == sipx::Log::kWarning) {
    logger->reportWarning(text);
  } else {
    logger->reportInfo(text);
  }
  // The level filter applies to the SIP log alone; the telemetry call above is made whatever that
  // level is.
  if (sipx::Log::IsLogging(level))
    sipx::Log::Write(level, sipx::Log::kApp, __FILE__, __LINE__,
                     "UserAgentClient", text);
}

// Whether `address` reads as a SIP address, judged by the layer's strict
// parser.
bool IsSipAddress(const std::string& address, sipx::NameAddr* parsed) {
  sipx::NameAddr out;
  // A result of 0 is a successful parse. A user part is required as well, so an address with a
  // host alone fails, and `parsed` is left untouched on failure.
  if (sipx::NameAddr::parse(address, &out) != 0 || out.user().empty())
    return false;
  if (parsed)
    *parsed = out;
  return true;
}

// Whether the user part of `address` ("sip:USER@host") holds ':'. Parsed,
// what follows it would pass for the URI's password, and the stack's digest
// answer ("scheme:realm:user:password") could not carry it either.
bool UserHoldsColon(const std::string& address) {
  const size_t scheme = address.find(':');
  const size_t at = address.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme)
    return false;
  // Compares the place of a second ':' with that of '@'. In "sip:a:b@h" they are at 5 and 7, so
  // the user holds a colon; in "sip:a@h:5061" they are at 7 and 5, so the colon belongs to the
  // port. Without a second ':' find gives npos, the largest size_t, and the answer is false.
  return address.find(':', scheme + 1) < at;
}

// The host of an outbound-proxy text "sip:HOST:35090 tcp".
std::string ProxyHost(const std::string& proxy) {
  // Drops the first four characters, the place of "sip:", without comparing them; a text of four
  // characters or fewer gives an empty host. "sip:HOST:35090 tcp" becomes "HOST:35090 tcp", the
  // port is found at 4, and "HOST" is left.
  const std::string rest = proxy.size() > 4 ? proxy.substr(4) : std::string();
  // The ports are tried in this order and the first one found ends the host. With neither in the
  // text, the rest is returned whole.
  for (const char* port : {":35090", ":5061"}) {
    const size_t end = rest.find(port);
    if (end != std::string::npos)
      return rest.substr(0, end);
  }
  return rest;
}

std::string UtcDate() {
  const time_t now = time(nullptr);
  struct tm parts;
  // gmtime_r fills the caller's struct, so threads asking at the same time do not share a result.
  // A four-digit year, the month and the day make eight digits, which fit `text` with their
  // terminator.
  gmtime_r(&now, &parts);
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &parts);
  return text;
}

// The stack's bind address and time limits from the configuration, and
// the extra roots of its trust store (a PEM file; unreadable: none, with an
// error line).
sipx::Stack::Options StackOptions() {
  // One configuration object is held for the whole function, so the options all come from the same
  // one even if the current one is replaced meanwhile.
  const auto config = WorkstationConfig::Current();
  sipx::Stack::Options options;
  options.bind_address = config->sip_bind_address;
  options.t1x64_ms = static_cast<uint32_t>(config->sip_transaction_timeout_ms);
  options.shutdown_timeout_ms =
      static_cast<uint32_t>(config->sip_shutdown_timeout_ms);
  options.retry_unit_ms = static_cast<uint32_t>(config->sip_retry_unit_ms);
  // An empty path means that no extra roots are wanted, so it leaves the option unset and writes
  // no error line.
  if (!config->ca_bundle.empty()) {
    std::ifstream file(config->ca_bundle, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Inserting rdbuf() changes the state of `text`, not that of `file`, so good() still tells
    // whether the file could be opened. An empty file opens well and is caught by the second test.
    if (file.good() && !text.str().empty()) {
      options.extra_roots_pem = text.str();
    } else {
      Log(sipx::Log::kErr,
          "UserAgentClient - cannot read the roots " + config->ca_bundle);
    }
  }
  return options;
}

// Set for the life of a move thread (by its first task).
thread_local bool t_on_move_thread = false;

// A call's parameters with their texts held (a null text stays null: it
// leaves its header out), for a call placed later on another thread.
struct CallData {
  // std::optional keeps a null text apart from an empty one, which matters in startCall: a null
  // remark sends no header, an empty one does.
  std::optional<std::string> to, remark, uui, skill_group_id,
      caller_phone_number, phone_encode_type, serving_number_group_ids;
  int32_t type = 0;

  static std::optional<std::string> Hold(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
  }
  static const char* View(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  }
  static CallData From(const KoraStartCallParams& params) {
    // The values fill the members in the order of their declaration. A text added to the struct
    // needs the same place in this list, or neighbouring texts of the same type change places
    // without a compile error.
    return {Hold(params.to),
            Hold(params.remark),
            Hold(params.uui),
            Hold(params.skillGroupId),
            Hold(params.callerPhoneNumber),
            Hold(params.phoneEncodeType),
            Hold(params.servingNumberGroupIds),
            params.type};
  }
  // The pointers in the result lead into this object, so it must stay alive and unchanged while
  // they are used. startCall's task keeps the shared copy for that reason.
  KoraStartCallParams Params() const {
    KoraStartCallParams params;
    params.to = View(to);
    params.remark = View(remark);
    params.uui = View(uui);
    params.skillGroupId = View(skill_group_id);
    params.callerPhoneNumber = View(caller_phone_number);
    params.phoneEncodeType = View(phone_encode_type);
    params.servingNumberGroupIds = View(serving_number_group_ids);
    params.type = type;
    return params;
  }
};

}  // namespace

// `host` is borrowed, and the set-up, the back end and later settings all come through it, so it
// must outlive the client. The move thread starts last, when the objects its tasks use exist.
UserAgentClient::UserAgentClient(UserAgentHost* host) : host_(host) {
  // Until the first log-in (or setLogDirectory), the SIP log is the
  // pre-login file; a later user agent of the process leaves the final
  // file in place.
  if (!SipStackSetup::isHadInitLog()) {
    sipx::Log::SetLevel(host_->getLogLevel());
    SipStackSetup::initPreLoginLog();
  }
  {
    mav_base::AutoLock hold(setup_lock_);
    mSetup = std::make_unique<SipStackSetup>(StackOptions(), host_);
    // There is no registration handler yet; RegListenerLocked makes it when a log-in or log-out
    // first needs one.
    mSetup->setHandlers(nullptr, mInviteLister.get());
    initSipProfileLocked();
  }
  mKoraApi = host_->CreateBackEnd();
  mMoveThread.Start();
  // As the thread's first task this sets the mark before any later one runs, which OnAnyOwnThread
  // relies on.
  PostToMoveThread([] { t_on_move_thread = true; });
}

UserAgentClient::~UserAgentClient() {
  // When the owner has already called shutdown, this call finds mShutDown set and returns at once.
  shutdown();
}

// Runs once, and its order matters: refuse new work, stop the move thread, wait for the back end,
// then release the stack. It waits for moves and completions that may take setup_lock_, so the
// caller must not hold that lock, nor run on the move thread or a stack thread.
void UserAgentClient::shutdown() {
  {
    mav_base::AutoLock hold(lock_);
    if (mShutDown)
      return;
    // The flag goes up before anything is taken down. Work that looks at it from here on gives up
    // instead of using a stack or back end that is about to go.
    mShutDown = true;
    mVexaCloud = nullptr;
  }
  mInviteLister->removeVexaRoomCallback();
  // A move in flight finishes first; later ones are refused.
  mMoveThread.Stop();
  // A completion still running reads mKoraApi: wait for it before the
  // client goes.
  mKoraApi->resetInternalRequest();
  mKoraApi.reset();
  {
    mav_base::AutoLock hold(lock_);
    // Cleared only after the back end has been waited for, because its completion stores an
    // account here through OnSipAccount.
    mSipAccount = KoraSipNseatInfo();
  }
  // Takes setup_lock_, so a log-in that already holds it finishes sending first. One that gets the
  // lock afterwards finds mShutDown set and fails with the no-stack error.
  releaseSip();
}

// The caller holds setup_lock_, as for the other methods whose names end in Locked.
void UserAgentClient::initSipProfileLocked() {
  std::shared_ptr<TraceSpan> span =
      ZyLogger::getInstance()->getTraceSpan("initSipProfile");
  mSetup->initSipProfile(span.get());
  span->End();
}

void UserAgentClient::releaseSipLocked() {
  std::shared_ptr<TraceSpan> span =
      ZyLogger::getInstance()->getTraceSpan("releaseSip");
  mSetup->releaseSip(span.get());
  // The stack's threads are joined: nothing calls the handler any more.
  mSetup->setHandlers(nullptr, mInviteLister.get());
  // The set-up was given a raw pointer to this object, so it has to drop the pointer above before
  // the object can go. A task that captured the shared pointer still keeps its own reference.
  mRegListener.reset();
  span->End();
}

// Returns the registration listener, making it on first use; the caller holds setup_lock_.
// listener() takes lock_ inside that, which fixes the order for the whole class: code that holds
// lock_ must not go on to take setup_lock_.
std::shared_ptr<BasicRegistrationListener>
UserAgentClient::RegListenerLocked() {
  if (!mRegListener) {
    mRegListener = std::make_shared<BasicRegistrationListener>();
    mRegListener->setKoraCallback(listener());
    // The set-up keeps the handler for a stack it builds later. A stack that is already running
    // has to be told directly, which the next step does.
    mSetup->setHandlers(mRegListener.get(), mInviteLister.get());
    if (sipx::Stack* stack = mSetup->stack())
      stack->setClientRegistrationHandler(mRegListener.get());
  }
  return mRegListener;
}

std::shared_ptr<BasicRegistrationListener>
UserAgentClient::regListenerForTesting() {
  mav_base::AutoLock hold(setup_lock_);
  return mRegListener;
}

// Builds the extra headers of a log-in REGISTER from the current account. A type 2 account with
// action "Login" gives X-Kora-DRELIX: 1 and X-Kora-REG-ACTION: Login; a type 1 account carries its
// seat user id instead, and other types send the action alone.
sipx::ClientRegistration::Headers UserAgentClient::LoginHeaders(
    const std::string& action) {
  sipx::ClientRegistration::Headers headers;
  {
    mav_base::AutoLock hold(lock_);
    if (mSipAccount.loginType == 1)
      headers.emplace_back("X-Kora-SEATUSERID", mSipAccount.seatUserId);
    else if (mSipAccount.loginType == 2)
      headers.emplace_back("X-Kora-DRELIX", "1");
  }
  headers.emplace_back("X-Kora-REG-ACTION", action);
  return headers;
}

// Must not run on a stack thread: the release joins those threads while setup_lock_ is held.
void UserAgentClient::releaseSip() {
  mav_base::AutoLock hold(setup_lock_);
  releaseSipLocked();
}

void UserAgentClient::ResetLogForTesting() {
  SipStackSetup::ResetLogForTesting();
}

sipx::Stack* UserAgentClient::sipStackForTesting() {
  mav_base::AutoLock hold(setup_lock_);
  return mSetup->stack();
}

bool UserAgentClient::isInCall() const {
  return mInviteLister->isVexaInRoomCalling();
}

// The lock covers the pointer, not the object behind it. Callers use the result after the lock is
// released, so the owner must keep a callback alive while calls to it may still run.
IKoraCallback* UserAgentClient::listener() const {
  mav_base::AutoLock hold(lock_);
  return mListener;
}

void UserAgentClient::onDumCanBeDeleted() {
  Log(sipx::Log::kWarning, ": UserAgentClient - onDumCanBeDeleted - ");
}

// The null second argument means that a refusal is dropped silently, since this setter has no
// callback to tell.
void UserAgentClient::setVexaEanble(bool enable) {
  if (DeferOffStackThread([this, enable] { setVexaEanble(enable); }, nullptr))
    return;
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setVexaEanble(enable);
}

void UserAgentClient::setCallback(IKoraCallback* callback) {
  {
    mav_base::AutoLock hold(lock_);
    mListener = callback;
  }
  // Called after lock_ is released, so the lister is free to take locks of its own without nesting
  // them under it.
  mInviteLister->setKoraCallback(callback);
  mav_base::AutoLock hold(setup_lock_);
  // Without a listener there is nothing to update: RegListenerLocked hands the stored callback to
  // the one it makes later.
  if (mRegListener)
    mRegListener->setKoraCallback(callback);
}

void UserAgentClient::addVexaRoomCallback(mavel::IVexaCloud* cloud) {
  {
    mav_base::AutoLock hold(lock_);
    // Kept besides the lister's own use because preLoginAction needs it to set the room library's
    // log directory. shutdown sets it back to null.
    mVexaCloud = cloud;
  }
  mInviteLister->addVexaRoomCallback(cloud);
}

void UserAgentClient::setLogDirectory() {
  // The level is read from the host only while the log has not had its log-in set-up; afterwards
  // just the directory is passed on.
  if (!SipStackSetup::isHadInitLog())
    sipx::Log::SetLevel(host_->getLogLevel());
  SipStackSetup::setLogDirectory(host_->getLogDirectory());
}

void UserAgentClient::setEnableTimer(bool enable) {
  if (DeferOffStackThread([this, enable] { setEnableTimer(enable); }, nullptr))
    return;
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setEnableTimer(enable);
}

void UserAgentClient::setUserAgentStr(const char* text) {
  // The task passes null because the text takes no part in the result: the set-up call below is
  // made without it. That also avoids holding a caller's pointer past this call.
  if (DeferOffStackThread([this] { setUserAgentStr(nullptr); }, nullptr))
    return;
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setUserAgentStr();
}

void UserAgentClient::updateDomain(bool international) {
  const auto config = WorkstationConfig::Current();
  // The international proxy wins over the debug one: with both set, the debug flag is not even
  // asked for. The chosen text then goes through setOutboundProxy, which does the locking and the
  // thread change.
  if (international)
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_international));
  else if (host_->getIsDebugModel())
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_debug));
  else
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_production));
}

void UserAgentClient::setOutboundProxy(const std::string& proxy) {
  // A changed proxy rebuilds the stack, which cannot happen on its own
  // thread.
  if (DeferOffStackThread([this, proxy] { setOutboundProxy(proxy); }, nullptr))
    return;
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setOutboundProxy(proxy);
}

// Reads under setup_lock_ without moving to another thread, as the three profile readers below do.
// A SIP callback is the wrong place for it, since a teardown can hold that lock while joining the
// callback's thread.
std::string UserAgentClient::outboundProxy() const {
  mav_base::AutoLock hold(setup_lock_);
  return mSetup->outboundProxyText();
}

std::string UserAgentClient::profileUserAgent() const {
  mav_base::AutoLock hold(setup_lock_);
  return mSetup->profile().userAgent();
}

bool UserAgentClient::profileVexaMode() const {
  mav_base::AutoLock hold(setup_lock_);
  return mSetup->profile().roomMode();
}

bool UserAgentClient::profileHasTimer() const {
  mav_base::AutoLock hold(setup_lock_);
  return mSetup->profile().hasSupportedTimer();
}

// Rebuilds the stack and, when asked, registers the stored address on the new one. On a failure
// the old handlers are put back and the application's callback hears the error; no new log-in is
// tried.
void UserAgentClient::resetSip(bool isNeedCallReLogin) {
  // From inside a SIP callback: the stack cannot be torn down from its own
  // thread, and a teardown elsewhere holds setup_lock_ while it joins this
  // one. The reset runs once the callback has returned (after a shutdown,
  // not at all, as it would not here either).
  if (DeferOffStackThread(
          [this, isNeedCallReLogin] { resetSip(isNeedCallReLogin); },
          nullptr)) {
    Log(sipx::Log::kInfo, "::resetSip from a SIP callback, run after it");
    return;
  }
  std::shared_ptr<TraceSpan> span =
      ZyLogger::getInstance()->getTraceSpan("resetSip");
  Log(sipx::Log::kInfo,
      "::resetSip ,initSip ,initSipProfile, doSipLogin: UAC(RESET_SIP)", span);
  int result;
  std::string error;
  {
    // Under the set-up lock, so that a shutdown either comes after the
    // rebuild (and releases it) or before (and nothing is built).
    mav_base::AutoLock hold(setup_lock_);
    {
      mav_base::AutoLock hold_state(lock_);
      if (mShutDown) {
        span->End();
        return;
      }
    }
    // The handler goes with the old stack: the rebuilt one starts
    // without it, and the next log-in makes a new one.
    mSetup->setHandlers(nullptr, mInviteLister.get());
    // The in-call test is passed as a function, so the set-up can ask at the moment it decides. It
    // takes neither of this class's locks, which allows it to run while setup_lock_ is held.
    result = mSetup->resetSip([this] { return isInCall(); }, &error,
                              span.get());
    // On success the listener of the old stack is dropped. On failure it is still in use, so the
    // handler taken away above is restored; otherwise its registration would get no more answers.
    if (result == 0)
      mRegListener.reset();
    else if (mRegListener)
      mSetup->setHandlers(mRegListener.get(), mInviteLister.get());
  }
  if (result != 0) {
    span->AddEvent("now in vexa room ,cann't do resetSip");
    span->End();
    // Reported after both locks are released, so the application may call back into this class
    // from onError.
    if (IKoraCallback* l = listener())
      l->onError(static_cast<KoraError>(result), error.c_str(), nullptr);
    return;
  }
  bool had_login;
  {
    mav_base::AutoLock hold(lock_);
    // Tests for a stored address, not for a standing registration: a log-in that failed for want
    // of a stack stores its address too, and so is tried again here.
    had_login = !mAor.empty();
  }
  // DoSipLogin takes setup_lock_ itself, so this has to come after the block that held it. The
  // null callback means that no single caller waits for this result.
  if (isNeedCallReLogin && had_login)
    doSipLogin(span, nullptr, "resetSipLogin");
  span->End();
}

// Moves the log from the pre-login file to its final place, once per process. A later log-in, even
// of another client, finds it done and writes one line only.
void UserAgentClient::preLoginAction(const KoraLoginParams& params) {
  if (SipStackSetup::isHadInitLog()) {
    Log(sipx::Log::kInfo, "======== kora sdk had init log ========");
    return;
  }
  SipStackSetup::initLoginLog();
  const std::string dir = KoraDocumentDirectory();
  if (!dir.empty()) {
    mavel::IVexaCloud* cloud;
    {
      // The pointer is copied out so that the call into the room library runs without lock_ held.
      mav_base::AutoLock hold(lock_);
      cloud = mVexaCloud;
    }
    if (cloud)
      cloud->setLogDirPath((dir + "/vexa").c_str());
  }
  Log(sipx::Log::kInfo, "kora sdk start at: " + UtcDate() +
                            ", kora sdk version=" + ZyLogger::kSdkVersion +
                            " , log path = " + dir);
  Log(sipx::Log::kInfo, std::string("==> preLoginAction userId=") +
                            SipHelper::safeCString(params.userId) +
                            " ,sdkAppId=" + std::to_string(params.sdkAppId) +
                            " , type=" + std::to_string(params.type));
}

// Returns false when the thread has no runner or takes no more tasks, which is how a caller learns
// that `task` will not run. The small lambda adapts a std::function to the one-shot callback that
// PostTask wants.
bool UserAgentClient::PostToMoveThread(std::function<void()> task) {
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      mMoveThread.task_runner();
  return runner && runner->PostTask(
                       FROM_HERE, mav_base::BindOnce(
                                      [](std::function<void()> run) { run(); },
                                      std::move(task)));
}

// True means the request has been dealt with and the caller must return; false means the caller is
// not on a stack thread and goes on itself. The task usually calls the same method again, and as
// the move thread is no stack thread, that second call gets false and does the work. `refused`
// runs on the move thread if shutdown began meanwhile, or right here if the post failed.
bool UserAgentClient::DeferOffStackThread(std::function<void()> task,
                                          std::function<void()> refused) {
  if (!sipx::Stack::OnAnyDumThread())
    return false;
  const bool posted = PostToMoveThread([this, task, refused] {
    // A shutdown began since: the stack it would use is being released.
    if (!ShuttingDown())
      task();
    else if (refused)
      refused();
  });
  if (!posted && refused)
    refused();
  return true;
}

// The mark is per thread, not per client, so this is also true on the move thread of another
// client. It suits the question whether waiting here could block such a thread, not whose thread
// it is.
bool UserAgentClient::OnAnyOwnThread() {
  return sipx::Stack::OnAnyDumThread() || t_on_move_thread;
}

bool UserAgentClient::ShuttingDown() const {
  mav_base::AutoLock hold(lock_);
  return mShutDown;
}

// Checks the log-in, finds the address and password, and hands them to LoginWithAddress. Type 1
// takes them from the stored account or the back end, other types work them out from the
// parameters. The result is delivered later through `callback` unless the log-in is refused here.
void UserAgentClient::login(const KoraLoginParams& params,
                            IZyValueCallback<KoraLoginInfo>* callback) {
  // From inside a SIP callback the log-in would wait for setup_lock_ on the
  // stack's thread, which a teardown holds while it joins that thread: it
  // runs once the callback has returned, with its own copy of the texts.
  const KoraLoginData copy = KoraLoginData::From(params);
  if (DeferOffStackThread(
          [this, copy, callback] {
            // `again` only borrows the texts of `copy`, which the task owns while it runs. The
            // second pass through login makes a copy of its own for work that lasts longer.
            const KoraLoginParams again{copy.sdkAppId, copy.userId.c_str(),
                                        copy.password.c_str(),
                                        copy.token.c_str(), copy.type};
            login(again, callback);
          },
          // Shut down: there is no stack to register with.
          [this, callback] { RefuseNoStack("login", callback); })) {
    return;
  }
  // Covers a call that was not moved: there the check inside DeferOffStackThread does not run.
  if (ShuttingDown()) {
    RefuseNoStack("login", callback);
    return;
  }
  ZyLogger* logger = ZyLogger::getInstance();
  std::shared_ptr<TraceSpan> span =
      logger->getTraceSpan("UserAgentClientLogin");
  span->AddEvent("Init");
  // An owned copy is needed because the back end's completion runs after this method has returned,
  // when the caller's texts may be gone.
  const KoraLoginData login = KoraLoginData::From(params);
  preLoginAction(params);
  span->AddEvent("DoPreLoginAction");

  std::string address;
  std::string password;
  if (login.type == 1) {
    // Without a user id there is no agent to ask the back end about.
    if (login.userId.empty()) {
      RefuseLogin(span, callback, kNoUserIdText,
                  "Agent User login refused, userId is empty");
      return;
    }
    bool reuse;
    {
      mav_base::AutoLock hold(lock_);
      // The type is stored twice on purpose: logout resets mSipAccount, whose loginType then reads
      // 1 again, while the log-out REGISTER still needs the real type from mLoginType.
      mLoginType = login.type;
      mSipAccount.loginType = login.type;
      // The stored account serves again only for the same user, with a password present and the
      // same token. User "7" with token "a" followed by "7" with token "b" asks the back end
      // again. A reset account cannot match, since its user id is empty and login.userId is not.
      reuse = mSipAccount.seatUserId == login.userId &&
              !mSipAccount.password.empty() && mSipAccount.token == login.token;
      if (reuse) {
        address = "sip:" + mSipAccount.username + "@" + mSipAccount.domain;
        password = mSipAccount.password;
      }
    }
    if (!reuse) {
      Log(sipx::Log::kInfo, "Agent User start do http loginNgetSipInfo request",
          span);
      // The continuation runs on the back end's worker, so it carries the span and the callback
      // itself. This method returns at once, and the log-in goes on in OnSipAccount.
      loginNgetSipInfo(span, login, callback,
                       [this, span, callback](KoraSipNseatInfo& account) {
                         OnSipAccount(span, callback, account);
                       });
      return;
    }
    Log(sipx::Log::kInfo, "this Agent user had login,not do http request",
        span);
  } else {
    {
      mav_base::AutoLock hold(lock_);
      mLoginType = login.type;
      mSipAccount.loginType = login.type;
    }
    address = login.userId;
    // Completes a short user id step by step: "1001" becomes "sip:1001", then "sip:1001@HOST" when
    // the host's proxy is "sip:HOST:35090 tcp". An id that already has the prefix or an '@' keeps
    // its own part.
    if (address.rfind("sip:", 0) != 0)
      address = "sip:" + address;
    if (address.find('@') == std::string::npos)
      address += "@" + ProxyHost(host_->getOutboundProxy());
    Log(sipx::Log::kInfo, "Get users by calculating, userId=" + address, span);
    // In this branch the type is not 1, so credential() gives the password.
    password = login.credential();
  }
  LoginWithAddress(span, address, password, login.userId, callback);
}

// The meeting point of both log-in paths. The address is checked before anything is stored, so a
// refused one leaves the binding of an earlier log-in as it was.
void UserAgentClient::LoginWithAddress(
    const std::shared_ptr<TraceSpan>& span,
    const std::string& address,
    const std::string& password,
    const std::string& user_id,
    IZyValueCallback<KoraLoginInfo>* callback) {
  if (!IsSipAddress(address, nullptr)) {
    RefuseLogin(span, callback, kBadUriText,
                "login user uri wrong format,mUserId=" + user_id);
    return;
  }
  // The part after the ':' may be a secret: it is not logged.
  if (UserHoldsColon(address)) {
    RefuseLogin(span, callback, kColonInUserText,
                "login user name holds ':', not registered");
    return;
  }
  // `next` lives on this stack frame; DoSipLogin copies its texts before it hands work to another
  // thread, so passing its address is enough.
  const Binding next{address, password};
  DoSipLogin(span, callback, "Login", &next);
}

// Tells both the log-in's own callback and the application's general one, then ends the span that
// login opened. A null callback of either kind is skipped.
void UserAgentClient::RefuseLogin(const std::shared_ptr<TraceSpan>& span,
                                  IZyValueCallback<KoraLoginInfo>* callback,
                                  const char* text,
                                  const std::string& log_line) {
  Log(sipx::Log::kErr, log_line, span);
  if (callback)
    callback->OnError(kKoraErrBadAddressOrNoToken, text);
  if (IKoraCallback* l = listener())
    l->onError(kKoraErrBadAddressOrNoToken, text, nullptr);
  host_->removeLimitByName("login");
  span->End();
}

// Address and password change under one lock, so a reader that copies both cannot pair one
// log-in's address with another's password.
void UserAgentClient::StoreBinding(const Binding& binding) {
  mav_base::AutoLock hold(lock_);
  mAor = binding.aor;
  mPassword = binding.password;
}

// Makes two requests in a row: the token check, and in its completion the account request, which
// blocks the back end's worker. `continuation` is called once on every path, with an empty
// username when there is no account, so that the log-in's span is ended and its limit removed.
void UserAgentClient::loginNgetSipInfo(
    const std::shared_ptr<TraceSpan>& span,
    const KoraLoginData& login,
    IZyValueCallback<KoraLoginInfo>* callback,
    AccountContinuation continuation) {
  ZyLogger* logger = ZyLogger::getInstance();
  std::shared_ptr<TraceSpan> token_span =
      logger->getTraceSpan("CheckSDKLoginTokenParent", span->trace_id().data(),
                           span->span_id().data());
  token_span->AddEvent("Init");
  // These pointers borrow the texts of `login` and are sure to last for this call only. The
  // completion captures its own copy of `login` for the second request.
  const KoraLoginParams params{login.sdkAppId, login.userId.c_str(),
                               login.password.c_str(), login.token.c_str(),
                               login.type};
  // The completion uses `this` and mKoraApi without a check. That holds because shutdown waits for
  // it through resetInternalRequest before it resets mKoraApi.
  mKoraApi->CheckSDKLoginToken(
      token_span->trace_id().data(), token_span->span_id().data(), params,
      [this, token_span, login, callback,
       continuation = std::move(continuation)](int32_t code,
                                               const std::string& text) {
        token_span->AddEvent("HttpReturn");
        KoraSipNseatInfo record;
        record.loginType = 1;
        if (code != 0) {
          // The caller hears the back end's code below; the mark keeps
          // the continuation from reporting a second result.
          record.code = code;
          continuation(record);
          if (callback)
            callback->OnError(static_cast<KoraError>(code), text.c_str());
          token_span->End();
          return;
        }
        ZyLogger* telemetry = ZyLogger::getInstance();
        std::shared_ptr<TraceSpan> account_span = telemetry->getTraceSpan(
            "GetSeatSIPInfoSyncParent", token_span->trace_id().data(),
            token_span->span_id().data());
        account_span->AddEvent("Init");
        // After a successful check, `text` is the session key, not a message; it is what the
        // account request is made with.
        const KoraSipNseatInfo result = mKoraApi->GetSeatSIPInfoSync(
            account_span->trace_id().data(), account_span->span_id().data(),
            login, text);
        account_span->AddEvent("HttpReturn");
        // Code and message are copied before the test, so that the continuation can tell a failed
        // request from an answer that merely has no user name.
        record.code = result.code;
        record.message = result.message;
        if (result.code != 0) {
          // The continuation goes first: by the time the callback runs, the "login" limit has been
          // removed and the log-in's span has ended.
          continuation(record);
          if (callback)
            callback->OnError(static_cast<KoraError>(result.code),
                              result.message.c_str());
        } else {
          // Only the account's fields are taken over; loginType stays the 1 set above, because
          // only agent log-ins come this way.
          record.username = result.username;
          record.domain = result.domain;
          record.password = result.password;
          record.token = result.token;
          record.seatUserId = result.seatUserId;
          continuation(record);
        }
        account_span->AddEvent("GetSeatSIPInfoSyncParentClose");
        account_span->End();
        token_span->End();
      });
}

void UserAgentClient::OnSipAccount(const std::shared_ptr<TraceSpan>& span,
                                   IZyValueCallback<KoraLoginInfo>* callback,
                                   const KoraSipNseatInfo& account) {
  // Nothing is stored for an answer without a user name, so an account from an earlier log-in
  // stays in place.
  if (account.username.empty()) {
    host_->removeLimitByName("login");
    Log(sipx::Log::kErr, kNoSipInfoText, span);
    span->End();
    // A failed request or refusal is reported by the caller; an answer
    // without a user name would otherwise leave the log-in unanswered.
    if (account.code == 0 && callback)
      callback->OnError(kKoraErrGetSipInfo, kNoSipInfoText);
    return;
  }
  {
    mav_base::AutoLock hold(lock_);
    // Stored before the REGISTER goes, since LoginHeaders reads the seat user id from here, as
    // does startCall later.
    mSipAccount = account;
  }
  span->AddEvent("HttpGetSipInfoRetrurn");
  Log(sipx::Log::kInfo, "Agent User http return sipUserId=" + account.username,
      span);
  if (account.domain.empty()) {
    Log(sipx::Log::kErr, kNoSipDomainText, span);
    host_->removeLimitByName("login");
    span->End();
    if (callback)
      callback->OnError(kKoraErrGetSipInfo, kNoSipDomainText);
    return;
  }
  span->AddEvent("StartToDoSipLogin");
  LoginWithAddress(span, "sip:" + account.username + "@" + account.domain,
                   account.password, account.seatUserId, callback);
}

// Logs the stored binding in again, as resetSip does after a rebuild; the null last argument is
// what selects the stored address and password.
void UserAgentClient::doSipLogin(const std::shared_ptr<TraceSpan>& span,
                                 IZyValueCallback<KoraLoginInfo>* callback,
                                 const std::string& action) {
  DoSipLogin(span, callback, action, nullptr);
}

// Registers `next`, or the stored binding when it is null. A registration that stands on the
// current stack is refreshed, otherwise a new one is made. Only immediate failures are answered
// here; the REGISTER's own result arrives through mRegCallBack.
void UserAgentClient::DoSipLogin(const std::shared_ptr<TraceSpan>& span,
                                 IZyValueCallback<KoraLoginInfo>* callback,
                                 const std::string& action,
                                 const Binding* next) {
  ZyLogger* logger = ZyLogger::getInstance();
  // With a parent span the new one joins its trace; a log-in started without one gets a trace of
  // its own.
  std::shared_ptr<TraceSpan> sip_span =
      span ? logger->getTraceSpan("doSipLogin", span->trace_id().data(),
                                  span->span_id().data())
           : logger->getTraceSpan("doSipLogin");
  sip_span->AddEvent("BeforeLogin");
  // Closes both spans and the window; the relay runs it once per result.
  auto result = [sip_span, span, host = host_](KoraError code,
                                               const std::string& text) {
    if (code == kKoraOk) {
      Log(sipx::Log::kInfo, "onSipRegCallBack success", sip_span);
    } else {
      Log(sipx::Log::kErr,
          "onSipRegCallBack error, errorcode=" + std::to_string(code) +
              ",message=" + text,
          sip_span);
    }
    sip_span->AddEvent("SipRegMessageReturn");
    sip_span->End();
    host->removeLimitByName("login");
    if (span) {
      span->AddEvent("UserAgentClientLoginClose");
      span->End();
    }
  };
  // Captures by reference, which is right only because it is called before this method returns. It
  // must not be stored or posted.
  auto fail = [&](KoraError code, const char* text) {
    // Nothing is registered by this log-in: its address is kept, so that
    // a reset logs it in again.
    if (next)
      StoreBinding(*next);
    if (callback)
      callback->OnError(code, text);
    result(code, text);
  };

  std::string aor_text;
  std::string password;
  if (next) {
    aor_text = next->aor;
    password = next->password;
  } else {
    mav_base::AutoLock hold(lock_);
    // Both are copied under one lock and used after it, so a log-out that clears the password
    // meanwhile does not change them halfway.
    aor_text = mAor;
    password = mPassword;
  }
  sipx::NameAddr aor;
  if (!IsSipAddress(aor_text, &aor)) {
    fail(kKoraErrBadAddressOrNoToken, kBadUriText);
    return;
  }
  const UserAgentHost* settings = host_;
  const uint32_t duration = settings->getRegisterDuration();

  // Held to the end of the method, so the stack found here cannot be rebuilt or released before
  // the REGISTER or the refresh has been handed to it.
  mav_base::AutoLock hold(setup_lock_);
  sipx::Stack* stack = mSetup->stack();
  bool shut_down;
  {
    mav_base::AutoLock hold_state(lock_);
    // Read again under setup_lock_, because a shutdown may have begun since login looked. It sets
    // the flag before it waits for this lock, so either the flag is seen here or the release comes
    // after this log-in.
    shut_down = mShutDown;
  }
  if (!stack || shut_down) {
    fail(static_cast<KoraError>(kNoSipStackCode), kNoSipStackText);
    return;
  }
  std::shared_ptr<BasicRegistrationListener> listener = RegListenerLocked();
  // Installed before anything is sent, so that even a quick answer finds this log-in's callback
  // and spans.
  mRegCallBack->setLoginCallback(
      [this](const std::string& proxy) {
        Log(sipx::Log::kWarning,
            "Start To Do Sip Login By New Domain " + proxy);
        // The move may rebuild the stack, which joins the thread this runs
        // on: it runs on the move thread instead.
        // After shutdown began the thread takes no task, and the move is
        // dropped with the user agent.
        scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
            mMoveThread.task_runner();
        // A null runner means the move thread has stopped: the client is going, and so is the
        // move.
        if (!runner)
          return;
        runner->PostTask(
            FROM_HERE,
            mav_base::BindOnce(
                [](UserAgentClient* self, std::string text) {
                  self->doSipLoginByNewDomain(text);
                },
                this, proxy));
      },
      callback, result);

  const ClientRegHandle handle = listener->getClientRegHandle();
  // A refresh needs a handle from this very stack and a log-in that succeeded. After a rebuild the
  // old handle names another stack, and during a log-out the state is no longer Reg_Success; both
  // lead to a new registration below.
  if (handle.isValid() && handle.stack == stack &&
      listener->getSipRegState() == Reg_Success) {
    sip_span->AddEvent("BeforeRequestRefresh");
    Log(sipx::Log::kErr,
        ":refreshLoginStatus, you had login and refresh login status "
        "expires=" +
            std::to_string(duration),
        sip_span);
    // Passes through Reg_Start and Reg_Doing as a fresh log-in does. All of it happens before the
    // post, so the refresh's answer cannot be overtaken by these changes.
    listener->changeRegState(Reg_Start);
    listener->changeUnRegState(UnReg_Undefined);
    mSetup->profile().setRegistrationTime(duration);
    listener->changeRegState(Reg_Doing);
    // The id goes into the task, not a pointer to the registration, which may end before the task
    // runs. The stack looks it up again on its own thread.
    const int id = handle.id;
    // The refresh sends neither a new address nor its password: the stored
    // binding stays the registered one, which a log-out removes.
    const bool store = next != nullptr;
    // `listener` is captured as a shared pointer, so it lives until the task has run even if a
    // reset drops mRegListener first. The texts are copied for the same reason.
    stack->post([this, stack, id, listener, aor, aor_text, password, action,
                 sip_span, store] {
      if (sipx::ClientRegistration* registration =
              stack->findRegistration(id)) {
        registration->requestRefresh();
        return;
      }
      // The registration ended since its last answer (a log-out): there
      // is nothing to refresh, so a new one is made.
      if (store)
        StoreBinding({aor_text, password});
      // This call runs on the stack's thread without setup_lock_. Waiting for that lock here could
      // block against a teardown that holds it and joins this thread.
      SendLoginRegister(stack, listener.get(), aor, password, action,
                        sip_span);
    });
    sip_span->AddEvent("sendRequestRefresh");
    return;
  }
  // Comes before the REGISTER, so that a log-out or reset that follows finds the address now being
  // registered.
  if (next)
    StoreBinding(*next);
  SendLoginRegister(stack, listener.get(), aor, password, action, sip_span);
}

// Sends a new REGISTER. It is called both under setup_lock_ and from the stack's thread without
// it, so neither this method nor what it calls may take that lock; LoginHeaders uses lock_ alone.
void UserAgentClient::SendLoginRegister(
    sipx::Stack* stack,
    BasicRegistrationListener* listener,
    const sipx::NameAddr& aor,
    const std::string& password,
    const std::string& action,
    const std::shared_ptr<TraceSpan>& sip_span) {
  const UserAgentHost* settings = host_;
  listener->changeRegState(Reg_Start);
  listener->changeUnRegState(UnReg_Undefined);
  listener->setRegistrationHandle(mRegCallBack.get());
  // The set-up is made once; its profile has a lock of its own.
  sipx::Profile& profile = mSetup->profile();
  // The profile is filled before makeRegistration so that the new request and its digest answer
  // use this log-in's user, password and times.
  profile.setDigestCredential(aor.user(), password);
  profile.setDefaultFrom(aor);
  profile.setRegistrationTime(settings->getRegisterDuration());
  profile.setRegistrationRetryTime(settings->getRegistrationRetryTime());
  // The state moves before the REGISTER goes, so that no answer can find
  // it behind.
  listener->changeRegState(Reg_Doing);
  const std::string call_id = stack->makeRegistration(
      aor,
      std::make_unique<BasicAppDialogSet>(
          BasicRegistrationListener::kRegistrationSet),
      LoginHeaders(action));
  Log(sipx::Log::kInfo,
      ":doSipLogin, new callId before send,callID=" + call_id, sip_span);
  sip_span->AddEvent("MakeRegistration");
  sip_span->AddEvent("SendSipMessage");
}

// Runs on the move thread, posted by the relay that DoSipLogin installs. It switches to the new
// proxy and registers the stored address there, for the same waiting log-in callback.
void UserAgentClient::doSipLoginByNewDomain(const std::string& proxy) {
  {
    mav_base::AutoLock hold(lock_);
    if (mShutDown)
      return;
  }
  // The host is told as well because login completes a short user id with the host of this very
  // text.
  host_->setOutboundProxy(proxy.c_str());
  std::shared_ptr<BasicRegistrationListener> listener;
  {
    mav_base::AutoLock hold(setup_lock_);
    listener = RegListenerLocked();
  }
  listener->changeRegState(Reg_Start);
  // Called with setup_lock_ free, since setOutboundProxy takes it. That is why the lock is taken
  // in two separate parts here, and why stack and listener are fetched again afterwards.
  setOutboundProxy(proxy);
  std::string aor_text;
  {
    mav_base::AutoLock hold(lock_);
    aor_text = mAor;
  }
  sipx::NameAddr aor;
  mav_base::AutoLock hold(setup_lock_);
  sipx::Stack* stack = mSetup->stack();
  if (!stack || !IsSipAddress(aor_text, &aor)) {
    // This method has no callback of its own; the relay still holds that of the log-in which led
    // to the move, and passes the error on.
    mRegCallBack->OnError(static_cast<KoraError>(kNoSipStackCode),
                          kNoSipStackText);
    return;
  }
  // A rebuilt stack got the handler from the set-up.
  listener = RegListenerLocked();
  listener->changeRegState(Reg_Doing);
  stack->makeRegistration(aor,
                          std::make_unique<BasicAppDialogSet>(
                              BasicRegistrationListener::kRegistrationSet),
                          LoginHeaders("LoginByNewDomain"));
  Log(sipx::Log::kWarning, "do sip login by new domain,newDomain=" + proxy);
}

// Finds out whether the registration stands by refreshing it: `callback` waits in the listener for
// the refresh's answer. It is answered directly when there is nothing to refresh.
void UserAgentClient::checkLogin(IZyCallback* callback) {
  if (DeferOffStackThread(
          [this, callback] { checkLogin(callback); },
          [this, callback] { RefuseNoStack("checkLogin", callback); })) {
    return;
  }
  auto not_logged_in = [callback, host = host_] {
    host->removeLimitByName("checkLogin");
    if (callback)
      callback->OnError(kKoraErrNotLoggedIn, kNotLoggedInText);
  };
  std::shared_ptr<BasicRegistrationListener> listener;
  sipx::Stack* stack;
  {
    mav_base::AutoLock hold(setup_lock_);
    // Listener and stack are copied under the lock and used after it, so the callbacks below run
    // without setup_lock_ held.
    listener = mRegListener;
    stack = mSetup->stack();
  }
  if (!listener) {
    not_logged_in();
    return;
  }
  // A finished log-out is known without asking the server. Taking the handle out ensures that no
  // earlier check stays behind in the listener.
  if (listener->getSipUnRegState() == UnReg_Success) {
    listener->setCheckLoginHandle(nullptr);
    Log(sipx::Log::kErr, ":checkLogin, you have logged out");
    host_->removeLimitByName("checkLogin");
    if (callback)
      callback->OnError(kKoraErrNotLoggedIn, kLoggedOutText);
    return;
  }
  const ClientRegHandle handle = listener->getClientRegHandle();
  if (handle.isValid() && handle.stack == stack) {
    const uint32_t duration = host_->getRegisterDuration();
    // The callback is in place before the refresh is posted, so a quick answer cannot miss it.
    listener->setCheckLoginHandle(callback);
    Log(sipx::Log::kWarning, ":checkLogin ,requestRefresh,Expires=" +
                                 std::to_string(duration));
    mav_base::AutoLock hold(setup_lock_);
    // The lock was free since the first look, and a reset may have replaced the stack or the
    // listener meanwhile. Only if both are unchanged does the handle still mean anything.
    if (mSetup->stack() == stack && mRegListener == listener) {
      mSetup->profile().setRegistrationTime(duration);
      const int id = handle.id;
      stack->post([stack, id, listener, host = host_] {
        sipx::ClientRegistration* registration = stack->findRegistration(id);
        if (registration && !registration->isRemoving()) {
          registration->requestRefresh();
          return;
        }
        // The registration has ended since, or is removing its binding (a
        // failed log-in ends its usage that way): nothing stands to
        // refresh, and no answer would come for the check.
        IZyCallback* waiting = listener->setCheckLoginHandle(nullptr);
        host->removeLimitByName("checkLogin");
        if (waiting)
          waiting->OnError(kKoraErrNotLoggedIn, kNotLoggedInText);
      });
      return;
    }
    // Withdrawn because the direct answer below replaces it; left in place, it could be called a
    // second time by a later answer.
    listener->setCheckLoginHandle(nullptr);
  }
  Log(sipx::Log::kErr, ":checkLogin, you have not login");
  not_logged_in();
}

// Ends the current registration and sends a REGISTER that removes the stored address. The result
// comes through mLogoutCallback, at once when there is nothing to send.
void UserAgentClient::logout(IZyCallback* callback) {
  if (DeferOffStackThread(
          [this, callback] { logout(callback); },
          [this, callback] { RefuseNoStack("logout", callback); })) {
    return;
  }
  // Set before the callback is added and before anything is sent. The address in mAor is not
  // cleared, so a later log-out can still name it; the password goes only once the log-out has
  // succeeded.
  mLogoutCallback.setHandleSuccess([this] {
    mav_base::AutoLock hold(lock_);
    mSipAccount = KoraSipNseatInfo();
    mPassword.clear();
  });
  mLogoutCallback.safeAddCallback(callback);
  std::string aor_text;
  int32_t login_type;
  {
    mav_base::AutoLock hold(lock_);
    // The account is dropped at once, without waiting for the server, so the next agent log-in
    // asks the back end instead of using it again.
    mSipAccount = KoraSipNseatInfo();
    aor_text = mAor;
    login_type = mLoginType;
  }
  sipx::NameAddr aor;
  const bool has_address = IsSipAddress(aor_text, &aor);
  bool sent = false;
  {
    // The lock ends with this block, so that the immediate success below is reported without it.
    mav_base::AutoLock hold(setup_lock_);
    sipx::Stack* stack = mSetup->stack();
    // Without a handler and an address nothing was ever registered here,
    // and nothing changes.
    if (mRegListener || has_address)
      sent = UnregisterLocked(stack, has_address ? &aor : nullptr,
                              login_type);
  }
  if (!sent) {
    // No address: nothing to unregister, and no REGISTER to no one.
    Log(sipx::Log::kWarning, "::logout ,no address was registered");
    mLogoutCallback.OnSuccess();
  }
}

// Returns true when the REGISTER was sent and its answer will finish the log-out, false when the
// caller has to report the result. The caller holds setup_lock_; a null `aor` means that no valid
// address is stored.
bool UserAgentClient::UnregisterLocked(sipx::Stack* stack,
                                       const sipx::NameAddr* aor,
                                       int32_t login_type) {
  std::shared_ptr<BasicRegistrationListener> listener = RegListenerLocked();
  listener->changeUnRegState(UnReg_Start);
  listener->setUnRegistrationHandle(&mLogoutCallback);
  // Leaving Reg_Success keeps a log-in that comes during the log-out from refreshing the
  // registration that is being ended; it makes a new one.
  listener->changeRegState(Reg_Undefined);
  const ClientRegHandle handle = listener->getClientRegHandle();
  if (stack && handle.isValid() && handle.stack == stack) {
    Log(sipx::Log::kInfo, "::logout ,last reg end");
    const int id = handle.id;
    // Posted because the registration is looked up and ended on the stack's thread. It may be gone
    // by then, or already be removing its binding, and is left alone in both cases.
    stack->post([stack, id, listener, host = host_] {
      // A check still waiting for its refresh is answered here: the
      // registration it asked about ends now, and its refresh may never be
      // answered once the binding is being removed.
      if (IZyCallback* waiting = listener->setCheckLoginHandle(nullptr)) {
        host->removeLimitByName("checkLogin");
        waiting->OnError(kKoraErrNotLoggedIn, kLoggedOutText);
      }
      if (sipx::ClientRegistration* registration =
              stack->findRegistration(id)) {
        if (!registration->isRemoving())
          registration->end();
      }
    });
  }
  if (!stack || !aor) {
    // Nothing will be sent, so the state goes straight to its end; a later checkLogin then answers
    // that the user has logged out.
    listener->changeUnRegState(UnReg_Success);
    return false;
  }
  // Built here and not by LoginHeaders, because logout has already reset the account that method
  // reads. The type comes in as `login_type` for the same reason.
  sipx::ClientRegistration::Headers headers;
  if (login_type == 2)
    headers.emplace_back("X-Kora-DRELIX", "1");
  headers.emplace_back("X-Kora-REG-ACTION", "Logout");
  listener->changeUnRegState(UnReg_Doing);
  stack->makeRegistration(*aor,
                          std::make_unique<BasicAppDialogSet>(
                              BasicRegistrationListener::kUnRegistrationSet),
                          std::move(headers), nullptr, 0);
  return true;
}

// Places a call. OnSuccess tells that the INVITE has been handed to the stack, not that the other
// side has answered. The "call" limit is removed here when the address is bad or there is no
// stack.
void UserAgentClient::startCall(const KoraStartCallParams& params,
                                IZyCallback* callback) {
  if (sipx::Stack::OnAnyDumThread()) {
    // The texts of `params` are the caller's, valid during the call only.
    auto copy = std::make_shared<const CallData>(CallData::From(params));
    // The task shares the copy and thereby keeps the texts alive for as long as the repeated
    // startCall reads the pointers made from it.
    DeferOffStackThread(
        [this, copy, callback] { startCall(copy->Params(), callback); },
        [this, callback] { RefuseNoStack("call", callback); });
    return;
  }
  if (mInviteLister->isVexaInRoomCalling()) {
    Log(sipx::Log::kErr, "now in vexa room ,cann't do start call");
    if (callback)
      callback->OnError(kKoraErrInCall,
                        "Currently in a call, it is forbidden to start call "
                        "now");
    return;
  }
  std::string target = SipHelper::safeCString(params.to);
  // "1001" becomes "sip:1001" and, for an agent account on domain HOST, "sip:1001@HOST". Other
  // log-in types get no domain added, and the text goes to the parser as it stands.
  if (target.rfind("sip:", 0) != 0)
    target = "sip:" + target;
  KoraSipNseatInfo account;
  {
    mav_base::AutoLock hold(lock_);
    // A copy taken under the lock, so that domain, type and seat user id belong together even if a
    // log-out resets the account during this call.
    account = mSipAccount;
  }
  if (target.find('@') == std::string::npos && account.loginType == 1 &&
      !account.domain.empty())
    target += "@" + account.domain;
  sipx::NameAddr to;
  if (sipx::NameAddr::parse(target, &to) != 0 || to.empty()) {
    Log(sipx::Log::kErr, ":startCall, call user uri wrong format, to=" + target);
    host_->removeLimitByName("call");
    if (callback)
      callback->OnError(kKoraErrBadAddressOrNoToken,
                        "call user uri wrong format");
    return;
  }
  sipx::ClientRegistration::Headers headers;
  std::unique_ptr<sipx::Contents> offer;
  UserAgentHost* settings = host_;
  // The setting decides both the offer and the headers: the user-to-user texts and the session
  // timer go out with the room offer only, while the other branch sends plain SDP without them.
  if (settings->getEnableVexa()) {
    // The session takes over the offer it is given, so it gets a clone and the lister keeps its
    // own.
    offer = mInviteLister->geVexaContents().clone();
    if (account.loginType == 1)
      headers.emplace_back("X-Kora-FORM-SEATUSERID", account.seatUserId);
    if (params.uui)
      headers.emplace_back("User-to-User",
                           SipHelper::hexEncode(params.uui) + ";encoding=hex");
    const struct {
      const char* value;
      const char* content;
    } kUui[] = {
        {params.remark, "remark"},
        {params.phoneEncodeType, "phoneEncodeType"},
        {params.callerPhoneNumber, "servingNumber"},
        {params.skillGroupId, "skillGroupID"},
        {params.servingNumberGroupIds, "servingNumberGroupIDs"},
    };
    // Each text that is not null becomes a header of its own: a remark "vip" is sent as
    // "vip;purpose=kora;content=remark". An empty text is still sent, with nothing before the
    // first ';'.
    for (const auto& entry : kUui) {
      if (entry.value)
        headers.emplace_back("User-to-User",
                             std::string(entry.value) +
                                 ";purpose=kora;content=" + entry.content);
    }
    // The value of Session-Expires is in seconds.
    if (settings->getEnableSipTimer())
      headers.emplace_back("Session-Expires", "90");
  } else {
    offer = mInviteLister->getSdpContents().clone();
  }
  {
    // Held until the INVITE has been handed over, so the stack cannot be released in between.
    mav_base::AutoLock hold(setup_lock_);
    sipx::Stack* stack = mSetup->stack();
    if (!stack) {
      host_->removeLimitByName("call");
      if (callback)
        callback->OnError(static_cast<KoraError>(kNoSipStackCode),
                          kNoSipStackText);
      return;
    }
    BasicInviteSessionLister* lister = mInviteLister.get();
    // Has to come before makeInviteSession, so the lister knows of the call before the stack can
    // report anything about it. The id of the new dialog set follows through the lambda.
    lister->inviteStarting();
    stack->makeInviteSession(
        to, std::make_unique<BasicAppDialogSet>("UAC(INVITE)"),
        std::move(headers), std::move(offer),
        [lister](int id) { lister->setInviteDialogSet(id); });
  }
  Log(sipx::Log::kInfo, ":startCall to=" + target);
  if (callback)
    callback->OnSuccess();
}

void UserAgentClient::terminate() {
  mInviteLister->hangup("by user terminate");
}

void UserAgentClient::terminateByTimeout() {
  mInviteLister->hangup("Session Timer Expired");
}

// Asks `target` to contact `referTo`. Success means that the REFER was handed to the stack; what
// the other side makes of it is not reported through `callback`.
void UserAgentClient::refer(const char* target,
                            const char* referTo,
                            IZyCallback* callback) {
  // Both texts are copied before the thread test, as the moved task runs after the caller's
  // pointers may have gone.
  const std::string target_text = SipHelper::safeCString(target);
  const std::string refer_text = SipHelper::safeCString(referTo);
  if (DeferOffStackThread(
          [this, target_text, refer_text, callback] {
            refer(target_text.c_str(), refer_text.c_str(), callback);
          },
          [callback] {
            if (callback)
              callback->OnError(static_cast<KoraError>(kNoSipStackCode),
                                kNoSipStackText);
          })) {
    return;
  }
  sipx::NameAddr to, refer_to;
  if (sipx::NameAddr::parse(target_text, &to) != 0 || to.empty() ||
      sipx::NameAddr::parse(refer_text, &refer_to) != 0 || refer_to.empty()) {
    Log(sipx::Log::kWarning, "refer user uri wrong format,target=" +
                                 target_text + ",referUserId=" + refer_text);
    // A bad address is told to the application's general callback as well as to the request's own,
    // as RefuseLogin does.
    if (IKoraCallback* l = listener())
      l->onError(kKoraErrBadAddressOrNoToken, "refer user uri wrong format",
                 nullptr);
    if (callback)
      callback->OnError(kKoraErrBadAddressOrNoToken,
                        "refer user uri wrong format");
    return;
  }
  {
    mav_base::AutoLock hold(setup_lock_);
    sipx::Stack* stack = mSetup->stack();
    if (!stack) {
      if (callback)
        callback->OnError(static_cast<KoraError>(kNoSipStackCode),
                          kNoSipStackText);
      return;
    }
    stack->makeReferRequest(to, refer_to,
                            std::make_unique<BasicAppDialogSet>("UAC(REFER)"));
  }
  Log(sipx::Log::kInfo, ":refer target=" + target_text);
  if (callback)
    callback->OnSuccess();
}

// Has no callback for its result: a bad destination is reported to the application's general
// callback, and without a stack the message is dropped.
void UserAgentClient::sendMsg(const char* destination, const char* text) {
  const std::string destination_text = SipHelper::safeCString(destination);
  const std::string body = SipHelper::safeCString(text);
  if (DeferOffStackThread(
          [this, destination_text, body] {
            sendMsg(destination_text.c_str(), body.c_str());
          },
          nullptr)) {
    return;
  }
  sipx::NameAddr to;
  if (sipx::NameAddr::parse(destination_text, &to) != 0 || to.empty()) {
    Log(sipx::Log::kWarning,
        "message user uri wrong format,destination=" + destination_text);
    if (IKoraCallback* l = listener())
      l->onError(kKoraErrBadAddressOrNoToken, "message user uri wrong format",
                 nullptr);
    return;
  }
  mav_base::AutoLock hold(setup_lock_);
  if (sipx::Stack* stack = mSetup->stack()) {
    // The address is parsed and checked before the lock is taken, so the lock is held just while
    // the message is handed over.
    stack->makePagerMessage(
        to, std::make_unique<sipx::Contents>("text", "plain", body),
        std::make_unique<BasicAppDialogSet>("UAC(MESSAGE)"));
  }
}

void UserAgentClient::answer(IZyCallback* callback) {
  mInviteLister->accept(callback);
}

void UserAgentClient::sendDTMF(char digit, IZyCallback* callback) {
  mInviteLister->sendDTMF(digit, callback);
}

void UserAgentClient::genTestTokenByUser(const char* secretId,
                                         const char* secretKey,
                                         const char* userId,
                                         uint32_t sdkAppId,
                                         IZyCallback* callback) {
  // From a SIP callback the request would wait, on the stack's thread, for
  // the back end's previous request, whose completion may wait for the
  // set-up lock that a teardown holds while it joins that thread.
  if (sipx::Stack::OnAnyDumThread()) {
    // The pointers are the caller's and may end with this call, so the task carries copies. On its
    // second pass, on the move thread, the method goes on to the request.
    const std::string id = SipHelper::safeCString(secretId);
    const std::string key = SipHelper::safeCString(secretKey);
    const std::string user = SipHelper::safeCString(userId);
    DeferOffStackThread(
        [this, id, key, user, sdkAppId, callback] {
          genTestTokenByUser(id.c_str(), key.c_str(), user.c_str(), sdkAppId,
                             callback);
        },
        [this, callback] { RefuseNoStack("genTestTokenByUser", callback); });
    return;
  }
  // From inside a back-end result while a shutdown waits for that worker:
  // no new request.
  if (ShuttingDown()) {
    RefuseNoStack("genTestTokenByUser", callback);
    return;
  }
  // From here on the back end answers `callback`; this method neither waits for the result nor
  // looks at it.
  mKoraApi->GenTestTokenByUser(secretId, secretKey, userId, sdkAppId, callback);
}

}  // namespace kora
