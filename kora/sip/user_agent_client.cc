#include "kora/sip/user_agent_client.h"

#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "kora/config/workstation_config.h"
#include "kora/core/frequency_manager.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/sip/sip_helper.h"
#include "kora/sip/sipx/log.h"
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
  mkdir(dir.c_str(), 0700);
  return dir;
}

// A line of the user agent to both sinks, tied to `span` when there is one.
void Log(int32_t level,
         const std::string& text,
         const std::shared_ptr<TraceSpan>& span = nullptr) {
  ZyLogger* logger = ZyLogger::getInstance();
  if (span) {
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
  if (sipx::Log::IsLogging(level))
    sipx::Log::Write(level, sipx::Log::kApp, __FILE__, __LINE__,
                     "UserAgentClient", text);
}

// Whether `address` reads as a SIP address "sip:user@host".
bool IsSipAddress(const std::string& address) {
  if (address.rfind("sip:", 0) != 0)
    return false;
  const std::string rest = address.substr(4);
  const size_t at = rest.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= rest.size())
    return false;
  if (rest.find('@', at + 1) != std::string::npos)
    return false;
  if (rest[at + 1] == ':')
    return false;
  return rest.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

// The host of an outbound-proxy text "sip:HOST:35090 tcp".
std::string ProxyHost(const std::string& proxy) {
  const std::string rest = proxy.size() > 4 ? proxy.substr(4) : std::string();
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
  gmtime_r(&now, &parts);
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &parts);
  return text;
}

// The stack's bind address and time limits from the configuration, and
// the extra roots of its trust store (a PEM file; unreadable: none, with an
// error line).
sipx::Stack::Options StackOptions() {
  const auto config = WorkstationConfig::Current();
  sipx::Stack::Options options;
  options.bind_address = config->sip_bind_address;
  options.t1x64_ms = static_cast<uint32_t>(config->sip_transaction_timeout_ms);
  options.shutdown_timeout_ms =
      static_cast<uint32_t>(config->sip_shutdown_timeout_ms);
  if (!config->ca_bundle.empty()) {
    std::ifstream file(config->ca_bundle, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.good() && !text.str().empty()) {
      options.extra_roots_pem = text.str();
    } else {
      Log(sipx::Log::kErr,
          "UserAgentClient - cannot read the roots " + config->ca_bundle);
    }
  }
  return options;
}

}  // namespace

UserAgentClient::UserAgentClient() {
  // Until the first log-in (or setLogDirectory), the SIP log is the
  // pre-login file; a later user agent of the process leaves the final
  // file in place.
  if (!SipStackSetup::isHadInitLog()) {
    sipx::Log::SetLevel(KoraSettingImpl::getShareInstance()->getLogLevel());
    SipStackSetup::initPreLoginLog();
  }
  {
    mav_base::AutoLock hold(setup_lock_);
    mSetup = std::make_unique<SipStackSetup>(StackOptions());
    initSipProfileLocked();
  }
  mKoraApi = std::make_unique<KoraApi>();
}

UserAgentClient::~UserAgentClient() {
  shutdown();
}

void UserAgentClient::shutdown() {
  {
    mav_base::AutoLock hold(lock_);
    if (mShutDown)
      return;
    mShutDown = true;
    mVexaCloud = nullptr;
  }
  // A completion still running reads mKoraApi: wait for it before the
  // client goes.
  mKoraApi->resetInternalRequest();
  mKoraApi.reset();
  {
    mav_base::AutoLock hold(lock_);
    mSipAccount = KoraSipNseatInfo();
  }
  releaseSip();
}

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
  span->End();
}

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
  // Calls arrive with the invite-session handler; until then the stack
  // refuses every INVITE and sends none, so no call is ever up.
  return false;
}

IKoraCallback* UserAgentClient::listener() const {
  mav_base::AutoLock hold(lock_);
  return mListener;
}

void UserAgentClient::onDumCanBeDeleted() {
  Log(sipx::Log::kWarning, ": UserAgentClient - onDumCanBeDeleted - ");
}

void UserAgentClient::setVexaEanble(bool enable) {
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setVexaEanble(enable);
}

void UserAgentClient::setCallback(IKoraCallback* callback) {
  mav_base::AutoLock hold(lock_);
  mListener = callback;
}

void UserAgentClient::addVexaRoomCallback(mavel::IVexaCloud* cloud) {
  mav_base::AutoLock hold(lock_);
  mVexaCloud = cloud;
}

void UserAgentClient::setLogDirectory() {
  if (!SipStackSetup::isHadInitLog())
    sipx::Log::SetLevel(KoraSettingImpl::getShareInstance()->getLogLevel());
  SipStackSetup::setLogDirectory();
}

void UserAgentClient::setEnableTimer(bool enable) {
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setEnableTimer(enable);
}

void UserAgentClient::setUserAgentStr(const char* text) {
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setUserAgentStr();
}

void UserAgentClient::updateDomain(bool international) {
  const auto config = WorkstationConfig::Current();
  if (international)
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_international));
  else if (KoraSettingImpl::getShareInstance()->getIsDebugModel())
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_debug));
  else
    setOutboundProxy(OutboundProxyFor(config->sip_proxy_production));
}

void UserAgentClient::setOutboundProxy(const std::string& proxy) {
  mav_base::AutoLock hold(setup_lock_);
  mSetup->setOutboundProxy(proxy);
}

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

void UserAgentClient::resetSip(bool isNeedCallReLogin) {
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
    result = mSetup->resetSip([this] { return isInCall(); }, &error,
                              span.get());
  }
  if (result != 0) {
    span->AddEvent("now in vexa room ,cann't do resetSip");
    span->End();
    if (IKoraCallback* l = listener())
      l->onError(static_cast<KoraError>(result), error.c_str(), nullptr);
    return;
  }
  if (isNeedCallReLogin)
    doSipLogin(span, nullptr, "resetSipLogin");
  span->End();
}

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

void UserAgentClient::login(const KoraLoginParams& params,
                            IZyValueCallback<KoraLoginInfo>* callback) {
  ZyLogger* logger = ZyLogger::getInstance();
  std::shared_ptr<TraceSpan> span =
      logger->getTraceSpan("UserAgentClientLogin");
  span->AddEvent("Init");
  const KoraLoginData login = KoraLoginData::From(params);
  preLoginAction(params);
  span->AddEvent("DoPreLoginAction");

  std::string address;
  std::string password;
  if (login.type == 1) {
    bool reuse;
    {
      mav_base::AutoLock hold(lock_);
      mLoginType = login.type;
      mSipAccount.loginType = login.type;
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
    if (address.rfind("sip:", 0) != 0)
      address = "sip:" + address;
    if (address.find('@') == std::string::npos)
      address +=
          "@" +
          ProxyHost(KoraSettingImpl::getShareInstance()->getOutboundProxy());
    Log(sipx::Log::kInfo, "Get users by calculating, userId=" + address, span);
    password = login.credential();
  }
  LoginWithAddress(span, address, password, login.userId, callback);
}

void UserAgentClient::LoginWithAddress(
    const std::shared_ptr<TraceSpan>& span,
    const std::string& address,
    const std::string& password,
    const std::string& user_id,
    IZyValueCallback<KoraLoginInfo>* callback) {
  if (!IsSipAddress(address)) {
    Log(sipx::Log::kErr, "login user uri wrong format,mUserId=" + user_id,
        span);
    if (callback)
      callback->OnError(kKoraErrBadAddressOrNoToken, kBadUriText);
    if (IKoraCallback* l = listener())
      l->onError(kKoraErrBadAddressOrNoToken, kBadUriText, nullptr);
    FrequencyManager::getInstance()->removeLimitByName("login");
    span->End();
    return;
  }
  {
    mav_base::AutoLock hold(lock_);
    mAor = address;
    mPassword = password;
  }
  doSipLogin(span, callback, "Login");
}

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
  const KoraLoginParams params{login.sdkAppId, login.userId.c_str(),
                               login.password.c_str(), login.token.c_str(),
                               login.type};
  mKoraApi->CheckSDKLoginToken(
      token_span->trace_id().data(), token_span->span_id().data(), params,
      [this, token_span, login, callback,
       continuation = std::move(continuation)](int32_t code,
                                               const std::string& text) {
        token_span->AddEvent("HttpReturn");
        KoraSipNseatInfo record;
        record.loginType = 1;
        if (code != 0) {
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
        const KoraSipNseatInfo result = mKoraApi->GetSeatSIPInfoSync(
            account_span->trace_id().data(), account_span->span_id().data(),
            login, text);
        account_span->AddEvent("HttpReturn");
        record.code = result.code;
        record.message = result.message;
        if (result.code != 0) {
          continuation(record);
          if (callback)
            callback->OnError(static_cast<KoraError>(result.code),
                              result.message.c_str());
        } else {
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
  if (account.username.empty()) {
    FrequencyManager::getInstance()->removeLimitByName("login");
    Log(sipx::Log::kErr, "cann't get sip info", span);
    span->End();
    return;
  }
  {
    mav_base::AutoLock hold(lock_);
    mSipAccount = account;
  }
  span->AddEvent("HttpGetSipInfoRetrurn");
  Log(sipx::Log::kInfo, "Agent User http return sipUserId=" + account.username,
      span);
  if (account.domain.empty()) {
    Log(sipx::Log::kErr,
        "sipUserId and sipDomain is null, not do sip registration", span);
    FrequencyManager::getInstance()->removeLimitByName("login");
    span->End();
    return;
  }
  span->AddEvent("StartToDoSipLogin");
  LoginWithAddress(span, "sip:" + account.username + "@" + account.domain,
                   account.password, account.seatUserId, callback);
}

void UserAgentClient::doSipLogin(const std::shared_ptr<TraceSpan>& span,
                                 IZyValueCallback<KoraLoginInfo>* callback,
                                 const std::string& action) {
  ZyLogger* logger = ZyLogger::getInstance();
  std::shared_ptr<TraceSpan> sip_span =
      span ? logger->getTraceSpan("doSipLogin", span->trace_id().data(),
                                  span->span_id().data())
           : logger->getTraceSpan("doSipLogin");
  sip_span->AddEvent("BeforeLogin");
  // No REGISTER can go out before the SIP stack exists: the registration
  // fails at once, through the same steps as a refused one. The window
  // closes before the result goes out, so a caller may retry from it.
  FrequencyManager::getInstance()->removeLimitByName("login");
  if (callback)
    callback->OnError(static_cast<KoraError>(kNoSipStackCode), kNoSipStackText);
  Log(sipx::Log::kErr,
      "onSipRegCallBack error, errorcode=" + std::to_string(kNoSipStackCode) +
          ",message=" + kNoSipStackText + ",action=" + action,
      sip_span);
  sip_span->AddEvent("SipRegMessageReturn");
  sip_span->End();
  if (span) {
    span->AddEvent("UserAgentClientLoginClose");
    span->End();
  }
}

void UserAgentClient::doSipLoginByNewDomain(const std::string& proxy) {
  KoraSettingImpl::getShareInstance()->setOutboundProxy(proxy.c_str());
  setOutboundProxy(proxy);
  Log(sipx::Log::kWarning, "do sip login by new domain,newDomain=" + proxy);
}

void UserAgentClient::checkLogin(IZyCallback* callback) {
  Log(sipx::Log::kInfo, std::string(":checkLogin, ") + kNotLoggedInText);
  FrequencyManager::getInstance()->removeLimitByName("checkLogin");
  if (callback)
    callback->OnError(kKoraErrNotLoggedIn, kNotLoggedInText);
}

void UserAgentClient::logout(IZyCallback* callback) {
  mLogoutCallback.setHandleSuccess([this] {
    mav_base::AutoLock hold(lock_);
    mSipAccount = KoraSipNseatInfo();
    mPassword.clear();
  });
  mLogoutCallback.safeAddCallback(callback);
  {
    mav_base::AutoLock hold(lock_);
    mSipAccount = KoraSipNseatInfo();
  }
  // Without the SIP stack there is no registration to end: the
  // unregistration succeeds at once.
  mLogoutCallback.OnSuccess();
}

void UserAgentClient::startCall(const KoraStartCallParams& params,
                                IZyCallback* callback) {
  Log(sipx::Log::kErr, std::string(":startCall to=") +
                           SipHelper::safeCString(params.to) + ", " +
                           kNoSipStackText);
  // No call is up, so its room will never be left: the window closes now.
  FrequencyManager::getInstance()->removeLimitByName("call");
  if (callback)
    callback->OnError(static_cast<KoraError>(kNoSipStackCode), kNoSipStackText);
}

void UserAgentClient::terminate() {}

void UserAgentClient::terminateByTimeout() {}

void UserAgentClient::refer(const char* target,
                            const char* referTo,
                            IZyCallback* callback) {
  Log(sipx::Log::kWarning, std::string(":refer target=") +
                               SipHelper::safeCString(target) + ", " +
                               kNoSipStackText);
}

void UserAgentClient::sendMsg(const char* destination, const char* text) {
  Log(sipx::Log::kWarning, std::string(":sendMsg destination=") +
                               SipHelper::safeCString(destination) + ", " +
                               kNoSipStackText);
}

void UserAgentClient::answer(IZyCallback* callback) {
  if (callback)
    callback->OnError(kKoraErrNoIncomingCall, kNoIncomingCallText);
}

void UserAgentClient::sendDTMF(char digit, IZyCallback* callback) {
  // No call: nothing to send the digit in, and the result is still a
  // success.
  if (callback)
    callback->OnSuccess();
}

void UserAgentClient::genTestTokenByUser(const char* secretId,
                                         const char* secretKey,
                                         const char* userId,
                                         uint32_t sdkAppId,
                                         IZyCallback* callback) {
  mKoraApi->GenTestTokenByUser(secretId, secretKey, userId, sdkAppId, callback);
}

}  // namespace kora
