#include "kora/sip/basic_registration_listener.h"

#include <algorithm>

#include "base/rand_util.h"
#include "kora/sip/sipx/dialog_set.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/stack.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

namespace {

// A line to the SIP-stack log and, at the same level, the remote log.
void Log(int32_t level, const std::string& text) {
  ZyLogger* logger = ZyLogger::getInstance();
  if (level == sipx::Log::kErr)
    logger->reportError(text);
  else if (level == sipx::Log::kWarning)
    logger->reportWarning(text);
  else
    logger->reportInfo(text);
  if (sipx::Log::IsLogging(level))
    sipx::Log::Write(level, sipx::Log::kApp, __FILE__, __LINE__,
                     "BasicRegistrationListener", text);
}

const std::string& SetName(const sipx::ClientRegistration& registration) {
  return registration.dialogSet().name();
}

bool IsRegistrationSet(const sipx::ClientRegistration& registration) {
  return SetName(registration) == BasicRegistrationListener::kRegistrationSet;
}

bool IsUnRegistrationSet(const sipx::ClientRegistration& registration) {
  return SetName(registration) ==
         BasicRegistrationListener::kUnRegistrationSet;
}

}  // namespace

std::string toData(SipRegState state) {
  switch (state) {
    case Reg_Undefined:
      return "Reg_Undefined";
    case Reg_Start:
      return "Reg_Start";
    case Reg_Doing:
      return "Reg_Doing";
    case Reg_Success:
      return "Reg_Success";
    case Reg_Faild:
      return "Reg_Faild";
  }
  return "Undefined";
}

std::string toData(SipUnRegState state) {
  switch (state) {
    case UnReg_Undefined:
      return "UnReg_Undefined";
    case UnReg_Start:
      return "UnReg_Start";
    case UnReg_Doing:
      return "UnReg_Doing";
    case UnReg_Success:
      return "UnReg_Success";
    case UnReg_Faild:
      return "UnReg_Faild";
  }
  return "Undefined";
}

BasicRegistrationListener::BasicRegistrationListener() = default;

BasicRegistrationListener::~BasicRegistrationListener() {
  std::lock_guard<std::mutex> hold(mStateMutex);
  mRegistrationHandle = nullptr;
  mUnRegistrationHandle = nullptr;
}

void BasicRegistrationListener::changeRegState(SipRegState state) {
  std::lock_guard<std::mutex> hold(mStateMutex);
  Log(sipx::Log::kInfo,
      "change RegState " + toData(mSipRegState) + " -> " + toData(state));
  mSipRegState = state;
}

void BasicRegistrationListener::changeUnRegState(SipUnRegState state) {
  std::lock_guard<std::mutex> hold(mStateMutex);
  Log(sipx::Log::kInfo,
      "change unRegState " + toData(mSipUnRegState) + " -> " + toData(state));
  mSipUnRegState = state;
}

SipRegState BasicRegistrationListener::getSipRegState() const {
  std::lock_guard<std::mutex> hold(mStateMutex);
  return mSipRegState;
}

SipUnRegState BasicRegistrationListener::getSipUnRegState() const {
  std::lock_guard<std::mutex> hold(mStateMutex);
  return mSipUnRegState;
}

ClientRegHandle BasicRegistrationListener::getClientRegHandle() const {
  std::lock_guard<std::mutex> hold(mStateMutex);
  return mClientRegHandle;
}

void BasicRegistrationListener::setRegistrationHandle(
    IZyValueCallback<KoraLoginInfo>* callback) {
  std::lock_guard<std::mutex> hold(mStateMutex);
  mRegistrationHandle = callback;
}

void BasicRegistrationListener::setUnRegistrationHandle(
    IZyCallback* callback) {
  std::lock_guard<std::mutex> hold(mStateMutex);
  mUnRegistrationHandle = callback;
}

IZyCallback* BasicRegistrationListener::setCheckLoginHandle(
    IZyCallback* callback) {
  std::lock_guard<std::mutex> hold(mStateMutex);
  IZyCallback* old = mCheckLoginHandle;
  mCheckLoginHandle = callback;
  return old;
}

void BasicRegistrationListener::setKoraCallback(IKoraCallback* listener) {
  std::lock_guard<std::mutex> hold(mStateMutex);
  mListener = listener;
}

int BasicRegistrationListener::retryDelayForTesting() const {
  std::lock_guard<std::mutex> hold(mStateMutex);
  return mRetryDelay;
}

int BasicRegistrationListener::transientRetriesForTesting() const {
  std::lock_guard<std::mutex> hold(mStateMutex);
  return mTransientRetries;
}

ClientRegHandle BasicRegistrationListener::HandleOf(
    const sipx::ClientRegistration& registration) {
  return ClientRegHandle{registration.stack(), registration.id()};
}

void BasicRegistrationListener::EndUsage(
    sipx::ClientRegistration& registration) {
  // The usage is the one the stack handed in, so it is alive; one that is
  // already removing its binding needs nothing more.
  if (!registration.isRemoving())
    registration.end();
}

void BasicRegistrationListener::onSuccess(
    sipx::ClientRegistration& registration,
    const sipx::Message& response) {
  Log(sipx::Log::kInfo,
      ": BasicRegistrationListener - onSuccess ,AppDialogName=" +
          SetName(registration) + ",msg=[" + response.brief() +
          "] ,callID=" + response.callId());
  if (IsRegistrationSet(registration)) {
    IZyValueCallback<KoraLoginInfo>* login = nullptr;
    IZyCallback* check = nullptr;
    {
      std::lock_guard<std::mutex> hold(mStateMutex);
      mClientRegHandle = HandleOf(registration);
      mRetryDelay = 0;
      mTransientRetries = 0;
      if (mRegistrationHandle && mSipRegState == Reg_Doing)
        login = mRegistrationHandle;
      if (mCheckLoginHandle && mSipRegState == Reg_Success) {
        check = mCheckLoginHandle;
        mCheckLoginHandle = nullptr;
      }
    }
    if (login) {
      const sipx::NameAddr& from = registration.aor();
      const std::string user = from.user();
      const std::string aor = from.aor();
      const std::string call_id = response.callId();
      KoraLoginInfo info;
      info.userId = user.c_str();
      info.userAor = aor.c_str();
      info.otherInfo = call_id.c_str();
      login->OnSuccess(info);
    }
    if (check)
      check->OnSuccess();
    changeRegState(Reg_Success);
    return;
  }
  if (IsUnRegistrationSet(registration)) {
    finishLogout();
  }
}

void BasicRegistrationListener::finishLogout() {
  IZyCallback* logout = nullptr;
  {
    std::lock_guard<std::mutex> hold(mStateMutex);
    if (mUnRegistrationHandle && mSipUnRegState == UnReg_Doing)
      logout = mUnRegistrationHandle;
  }
  if (logout) {
    logout->OnSuccess();
    changeUnRegState(UnReg_Success);
  }
}

void BasicRegistrationListener::onRemoved(
    sipx::ClientRegistration& registration,
    const sipx::Message& response) {
  Log(sipx::Log::kInfo,
      ": BasicRegistrationListener - onRemoved, AppDialogName=" +
          SetName(registration) + ",msg=[" + response.brief() +
          "] ,callID=" + response.callId());
  if (!IsUnRegistrationSet(registration))
    return;
  if (!registration.isRemoving())
    registration.removeAll(false);
  finishLogout();
}

void BasicRegistrationListener::onFailure(
    sipx::ClientRegistration& registration,
    const sipx::Message& response) {
  Log(sipx::Log::kWarning,
      ": BasicRegistrationListener - onFailure ,AppDialogName=" +
          SetName(registration) + ",msg=[" + response.brief() +
          "] ,callID=" + response.callId());
  const bool reg_set = IsRegistrationSet(registration);
  SipRegState reg_state;
  SipUnRegState unreg_state;
  {
    std::lock_guard<std::mutex> hold(mStateMutex);
    reg_state = mSipRegState;
    unreg_state = mSipUnRegState;
  }
  if (IsUnRegistrationSet(registration) && unreg_state == UnReg_Doing) {
    changeUnRegState(UnReg_Faild);
    IZyCallback* logout;
    {
      std::lock_guard<std::mutex> hold(mStateMutex);
      logout = mUnRegistrationHandle;
    }
    if (logout)
      logout->OnError(kKoraErrUnregister, kUnRegisterErrorText);
    EndUsage(registration);
    return;
  }
  if (!response.isResponse())
    return;
  const int status = response.statusCode();
  const std::string reason = response.reasonPhrase();
  Log(sipx::Log::kErr,
      ": BasicRegistrationListener - onFailure Response,statusCode=" +
          std::to_string(status) + " ,reason=" + reason);
  if (reg_set && reg_state == Reg_Doing) {
    IZyValueCallback<KoraLoginInfo>* login;
    {
      std::lock_guard<std::mutex> hold(mStateMutex);
      mTransientRetries = 0;
      mClientRegHandle = HandleOf(registration);
      login = mRegistrationHandle;
    }
    changeRegState(Reg_Faild);
    if (login)
      login->OnError(static_cast<KoraError>(status), reason.c_str());
    EndUsage(registration);
    return;
  }
  if (reg_set && (status == 403 || status >= 600)) {
    const bool refused = status == 403;
    const KoraError code = static_cast<KoraError>(refused ? 403 : 606);
    const char* text = refused ? kElsewhereText : kRejectedText;
    IKoraCallback* listener;
    IZyCallback* check;
    {
      std::lock_guard<std::mutex> hold(mStateMutex);
      if (refused)
        mTransientRetries = 0;
      listener = mListener;
      check = mCheckLoginHandle;
      mCheckLoginHandle = nullptr;
    }
    if (refused)
      changeRegState(Reg_Faild);
    if (listener)
      listener->onError(code, text, nullptr);
    if (check)
      check->OnError(code, text);
    EndUsage(registration);
    return;
  }
  if (status != 200) {
    IZyCallback* check;
    {
      std::lock_guard<std::mutex> hold(mStateMutex);
      check = mCheckLoginHandle;
      mCheckLoginHandle = nullptr;
    }
    if (check)
      check->OnError(static_cast<KoraError>(status), reason.c_str());
  }
}

int BasicRegistrationListener::onRequestRetry(
    sipx::ClientRegistration& registration,
    int retry_minimum,
    const sipx::Message& response) {
  Log(sipx::Log::kWarning,
      ": BasicRegistrationListener - onRequestRetry AppDialogName=" +
          SetName(registration) + " ,callID=" + response.callId());
  const bool reg_set = IsRegistrationSet(registration);
  if (!response.invalid() && response.isResponse()) {
    const int status = response.statusCode();
    Log(sipx::Log::kErr, std::string(": - onRequestRetry reasonData=") +
                             " ,sip status code =" + std::to_string(status) +
                             " , SipReason=" + response.reasonPhrase());
    int retries = 0;
    {
      std::lock_guard<std::mutex> hold(mStateMutex);
      if (reg_set && mSipRegState == Reg_Doing &&
          (status == 503 || status == 408))
        retries = ++mTransientRetries;
    }
    if (retries == 1) {
      Log(sipx::Log::kInfo, ": - onRequestRetry sipCode =" +
                                std::to_string(status) +
                                ", after 2 seconds try again");
      return 2;
    }
    if (retries >= 2) {
      Log(sipx::Log::kErr,
          ": - onRequestRetry sipCode =" + std::to_string(status) +
              ", RegistrationHandle end and remove。terminate registration");
      EndUsage(registration);
      return -1;
    }
  }
  if (!reg_set)
    return -1;
  int delay;
  {
    std::lock_guard<std::mutex> hold(mStateMutex);
    mClientRegHandle = HandleOf(registration);
    if (mRetryDelay == 0)
      mRetryDelay = mRetryDelayBase;
    mRetryDelay = static_cast<int>(
        std::min(static_cast<unsigned>(mRetryDelay) * 2,
                 static_cast<unsigned>(mRetryDelayMax)));
    delay = mRetryDelay;
  }
  const int seconds = delay * mav_base::RandInt(50, 99) / 100;
  Log(sipx::Log::kInfo,
      ": - onRequestRetry try " + std::to_string(seconds) + " seconds again");
  return seconds;
}

void BasicRegistrationListener::onFlowTerminated(
    sipx::ClientRegistration& registration) {
  Log(sipx::Log::kErr,
      ": BasicRegistrationListener - onFlowTerminated, AppDialogName=" +
          SetName(registration));
}

bool BasicRegistrationListener::onRefreshRequired(
    sipx::ClientRegistration& registration,
    const sipx::Message& last_response) {
  Log(sipx::Log::kInfo,
      ": BasicRegistrationListener - onRefreshRequired AppDialogName=" +
          SetName(registration) + ", lastRequest callID=" +
          last_response.callId() + ",msg=[" + last_response.brief());
  std::lock_guard<std::mutex> hold(mStateMutex);
  if (mSipUnRegState == UnReg_Success)
    return false;
  if (IsRegistrationSet(registration)) {
    mClientRegHandle = HandleOf(registration);
    return true;
  }
  if (IsUnRegistrationSet(registration))
    mClientRegHandle = HandleOf(registration);
  return false;
}

}  // namespace kora
