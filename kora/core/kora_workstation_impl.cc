/*
 * Builds, shares and tears down the one workstation, and forwards application calls to the SIP
 * user agent, the room cloud and the settings. A call is written to the report, may be turned away
 * by FrequencyManager, and then goes on with the caller's callback. Lifetime rests on mInstance,
 * dying_ and detached_ under mutex_: getInstance creates, destroyInstance claims the instance and
 * deletes it on the caller's thread or, inside an SDK callback, on a detached one, which
 * JoinTeardown waits for. The deletion itself runs without mutex_, because the destructor and the
 * listener copies need that lock.
 */
#include "kora/core/kora_workstation_impl.h"

#include <stdint.h>
#include <strings.h>

#include <algorithm>
#include <sstream>

#include "kora/config/workstation_config.h"
#include "kora/core/frequency_manager.h"
#include "kora/core/internal_request.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/sip/sip_helper.h"
#include "kora/telemetry/kora_report.h"
#include "kora/telemetry/zy_logger.h"
#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace kora {

// Set once getInstance has returned and cleared once destroyInstance has. It therefore still
// points at the workstation while a teardown runs on the destroying thread, and is already null
// while one handed to its own thread may still be running.
std::atomic<IKoraWorkstation*> koraCloud{nullptr};

KoraWorkstationImpl* KoraWorkstationImpl::mInstance = nullptr;
std::mutex KoraWorkstationImpl::mutex_;
std::condition_variable KoraWorkstationImpl::teardown_done_;
// With dying_ null the instance is in normal use. With dying_ set and detached_ false the
// destroying thread still has it; with both set, a separate thread is deleting it.
KoraWorkstationImpl* KoraWorkstationImpl::dying_ = nullptr;
bool KoraWorkstationImpl::detached_ = false;

namespace {

// Report lines are built before arguments are checked, so startPlayMusic passes even a null path
// through here. Adding a null pointer to a std::string directly would be undefined behaviour.
std::string Text(const char* text) {
  return SipHelper::safeCString(text);
}

std::string Pointer(const void* pointer) {
  std::ostringstream out;
  out << pointer;
  return out.str();
}

const char* Flag(bool value) {
  return value ? "1" : "0";
}

// The back end carries the token and the bearer session key: only an
// https:// address with a host is taken.
bool IsHttpsUrl(const std::string& url) {
  // sizeof counts the closing zero, so length is 8. The size test comes first and keeps
  // url[length] in range: the bare scheme has 8 characters and is refused there. The scheme
  // compares without regard to case, and a slash at index 8 means that the host is empty.
  static constexpr char kScheme[] = "https://";
  const size_t length = sizeof(kScheme) - 1;
  return url.size() > length &&
         strncasecmp(url.c_str(), kScheme, length) == 0 && url[length] != '/';
}

}  // namespace

IKoraWorkstation* getKoraShareInstance() {
  KoraWorkstationImpl* instance = KoraWorkstationImpl::getInstance();
  koraCloud = instance;
  return instance;
}

void destroyKoraShareInstance() {
  if (!koraCloud.load()) {
    // A teardown asked for from inside a callback may still run.
    KoraWorkstationImpl::destroyInstance();
    return;
  }
  KoraWorkstationImpl::destroyInstance();
  // Cleared even when destroyInstance has only started a teardown thread; the next destroy then
  // takes the branch above and waits there if it can.
  koraCloud = nullptr;
}

bool koraShareInstanceTearingDown() {
  return KoraWorkstationImpl::TeardownPending();
}

KoraWorkstationImpl* KoraWorkstationImpl::getInstance() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The constructor runs with mutex_ held, so initSDK and whatever it calls on this thread must
    // not take mutex_ again: std::mutex is not recursive.
    if (!mInstance)
      mInstance = new KoraWorkstationImpl;
    // A dying instance is still handed out while the destroying thread has it. A call made from
    // within that teardown would otherwise wait for itself.
    if (mInstance != dying_ || !detached_)
      return mInstance;
  }
  // Torn down on a thread of its own: a new one comes once it is gone,
  // with the room cloud and settings it releases. Its own threads get it
  // as it is.
  JoinTeardown();
  // mutex_ was free during the wait, so another caller may have created the next instance already;
  // hence the second test. On an SDK thread JoinTeardown returns at once, and the dying instance
  // is returned if it is still there.
  std::lock_guard<std::mutex> hold(mutex_);
  if (!mInstance)
    mInstance = new KoraWorkstationImpl;
  return mInstance;
}

void KoraWorkstationImpl::destroyInstance() {
  KoraWorkstationImpl* instance;
  {
    // The one teardown claims the instance; a second destroy meanwhile
    // finds it dying.
    std::lock_guard<std::mutex> hold(mutex_);
    // Null both when there is no instance and when another destroy has claimed it; in neither case
    // may this caller delete.
    instance = mInstance && !dying_ ? mInstance : nullptr;
    if (instance)
      dying_ = instance;
  }
  if (!instance) {
    // None, or torn down already: one on a thread of its own is waited for
    // where that is possible (its caller finishes any other).
    JoinTeardown();
    return;
  }
  if (!OnSdkThread()) {
    // Deleted without mutex_: the destructor takes it to empty the listener list, and an event it
    // waits for may take it in CopyListeners. Holding it here would deadlock.
    delete instance;
    std::lock_guard<std::mutex> hold(mutex_);
    // This path needs no notify: waiters in JoinTeardown look only at detached_, which stayed
    // false.
    mInstance = nullptr;
    dying_ = nullptr;
    return;
  }
  // From inside a callback the teardown would wait for this very thread:
  // it runs once the callback has returned, on a thread of its own that
  // nothing joins (one left at exit must not end the process). Until it
  // ends the instance stays the shared one, as during any teardown.
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Set before the thread starts. Were it set afterwards, a quick teardown could reset it first,
    // and this assignment would then leave JoinTeardown waiting for ever.
    detached_ = true;
  }
  std::thread([instance] {
    delete instance;
    std::lock_guard<std::mutex> hold(mutex_);
    // These change under one lock, so a getInstance woken by the notify finds mInstance null and
    // builds a new workstation instead of returning the deleted one.
    mInstance = nullptr;
    dying_ = nullptr;
    detached_ = false;
    teardown_done_.notify_all();
  }).detach();
}

bool KoraWorkstationImpl::TeardownPending() {
  std::lock_guard<std::mutex> hold(mutex_);
  // True for both kinds of teardown, from the claim in destroyInstance until the destructor has
  // returned.
  return dying_ != nullptr;
}

void KoraWorkstationImpl::JoinTeardown() {
  // A thread the teardown waits for cannot wait for it: the workstation's
  // own, and one inside a room event.
  if (OnSdkThread() || VexaCommCallback::InsideEvent())
    return;
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate is tested before the first sleep, so without a detached teardown this returns at
  // once. It also covers spurious wake-ups.
  teardown_done_.wait(hold, [] { return !detached_; });
}

// Decides two things: whether destroyInstance may delete in place, and whether JoinTeardown may
// block.
bool KoraWorkstationImpl::OnSdkThread() {
  return UserAgentClient::OnAnyOwnThread() || InternalRequest::Current();
}

KoraCallbackList KoraWorkstationImpl::CopyListeners(
    const KoraCallbackList* list) {
  if (!list)
    return {};
  // Walking a copy lets a listener call addCallback or removeCallback from inside its callback,
  // which would deadlock if mutex_ were held during the walk. A later removal does not alter
  // copies already taken.
  std::lock_guard<std::mutex> hold(mutex_);
  return *list;
}

KoraWorkstationImpl::KoraWorkstationImpl() {
  KORA_REPORT(kInfo, "==> getKoraShareInstance ");
  initSDK(nullptr);
}

void KoraWorkstationImpl::initSDK(void* unused) {
  mSetting = KoraSettingImpl::getShareInstance();
  // The fan-out and the bridge get the address of mCallbackList, which is still empty here;
  // listeners come later through addCallback. Each object is built before it is registered below,
  // so neither the room cloud nor the user agent is given a null pointer.
  mCallbackImpl = std::make_unique<KoraCallbackImpl>(&mCallbackList);
  mVexaCloud = mavel::IVexaCloud::getVexaShareInstance();
  mUserAgent.addVexaRoomCallback(mVexaCloud);
  mVexaCommCallback =
      std::make_unique<VexaCommCallback>(&mCallbackList, &mUserAgent);
  mVexaCloud->addCallback(mVexaCommCallback.get());
  mUserAgent.setCallback(mCallbackImpl.get());
}

KoraWorkstationImpl::~KoraWorkstationImpl() {
  KORA_REPORT(kInfo, "==> destroyKoraShareInstance ");
  // Room events come on the main queue, which nothing below joins: the
  // bridge stops first, and an event running elsewhere (with an app's call
  // from inside it) finishes on a whole workstation.
  if (mVexaCommCallback) {
    mVexaCloud->removeCallback(mVexaCommCallback.get());
    mVexaCommCallback->Close();
  }
  // The user agent goes next: its back-end worker and room listener use
  // the settings, the room cloud and the telemetry released below.
  mUserAgent.shutdown();
  if (mCallbackImpl) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      mCallbackList.clear();
    }
    mCallbackImpl.reset();
  }
  {
    // The device manager was built on mVexaCloud, so it goes before the room cloud is destroyed
    // below. The lock is the one getDeviceManager creates it under.
    std::lock_guard<std::mutex> hold(device_mutex_);
    mDeviceManager.reset();
  }
  mVexaCommCallback.reset();
  if (mSetting) {
    KoraSettingImpl::destroyShareInstance();
    mSetting = nullptr;
  }
  if (mVexaCloud) {
    mVexaCloud = nullptr;
    mavel::IVexaCloud::destroyVexaShareInstance();
  }
  ZyLogger::destroyInstance();
}

size_t KoraWorkstationImpl::ListenerCountForTesting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return mCallbackList.size();
}

void KoraWorkstationImpl::addCallback(IKoraCallback* callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  KORA_REPORT(kInfo, "==> addCallback callback=" + Pointer(callback));
  if (!callback) {
    KORA_APP_LOG(kErr, ":addCallback, callback is null");
    return;
  }
  // Duplicates are not filtered: a listener added twice has two entries in the list.
  mCallbackList.push_back(callback);
}

void KoraWorkstationImpl::removeCallback(IKoraCallback* callback) {
  std::lock_guard<std::mutex> hold(mutex_);
  KORA_REPORT(kInfo, "==> removeCallback callback=" + Pointer(callback));
  if (!callback)
    return;
  // Erases every entry equal to callback, so one removal undoes repeated additions. The others
  // keep their order, and an unknown pointer changes nothing.
  mCallbackList.erase(
      std::remove(mCallbackList.begin(), mCallbackList.end(), callback),
      mCallbackList.end());
}

void KoraWorkstationImpl::login(const KoraLoginParams& params,
                                IZyValueCallback<KoraLoginInfo>* callback) {
  ZyLogger* logger = ZyLogger::getInstance();
  logger->setLoginInfo(params.userId, params.type, params.sdkAppId);
  // The region follows from sdkAppId alone. The logger, the settings and the user agent must all
  // get the same answer, and get it before mUserAgent.login starts the request.
  const bool international = SipHelper::isSingaporeSDK(params.sdkAppId);
  logger->updateReportDomain(international);
  mSetting->updateDomain(international);
  mUserAgent.updateDomain(international);
  KORA_REPORT(kInfo, "==> login userId=" + Text(params.userId) +
                         " , sdkAppId=" + std::to_string(params.sdkAppId) +
                         " , type=" + std::to_string(params.type) +
                         " ,isSingapore=" + Flag(international));
  // The limiter has already reported the refusal to callback, so a plain return is enough;
  // reporting here as well would call it twice. The other limited operations follow the same
  // pattern under their own names.
  if (FrequencyManager::getInstance()->isOverLimit("login", true, callback))
    return;
  mUserAgent.login(params, callback);
}

void KoraWorkstationImpl::logout(IZyCallback* callback) {
  KORA_REPORT(kInfo, "==> logout");
  if (FrequencyManager::getInstance()->isOverLimit("logout", true, callback))
    return;
  mUserAgent.logout(callback);
}

void KoraWorkstationImpl::call(const KoraStartCallParams& params,
                               IZyCallback* callback) {
  KORA_REPORT(
      kInfo, "==> call to=" + Text(params.to) +
                 ",remark=" + Text(params.remark) + ",uui=" + Text(params.uui) +
                 ",type=" + std::to_string(params.type) +
                 ",callerPhoneNumber=" + Text(params.callerPhoneNumber) +
                 ",skillGroupId=" + Text(params.skillGroupId));
  if (FrequencyManager::getInstance()->isOverLimit("call", true, callback))
    return;
  mUserAgent.startCall(params, callback);
}

// terminate, answer and sendDTMF ask no limiter, so repeated calls all reach the user agent.
void KoraWorkstationImpl::terminate() {
  KORA_REPORT(kInfo, "==> terminate");
  mUserAgent.terminate();
}

void KoraWorkstationImpl::answer(IZyCallback* callback) {
  KORA_REPORT(kInfo, "==> answer ");
  mUserAgent.answer(callback);
}

void KoraWorkstationImpl::sendDTMF(char digit, IZyCallback* callback) {
  // The std::string on the left matters: adding a char to a bare literal would move the pointer
  // instead of appending the digit.
  KORA_REPORT(kInfo, std::string("==> sendDTMF digit=") + digit);
  mUserAgent.sendDTMF(digit, callback);
}

void KoraWorkstationImpl::mute() {
  KORA_REPORT(kInfo, "==> mute ");
  // Acts on the room cloud's local audio only; the user agent is not told. unmute is the exact
  // reverse.
  if (mVexaCloud)
    mVexaCloud->muteLocalAudio(true);
}

void KoraWorkstationImpl::unmute() {
  KORA_REPORT(kInfo, "==> unmute");
  if (mVexaCloud)
    mVexaCloud->muteLocalAudio(false);
}

void KoraWorkstationImpl::enableAudioVolumeEvaluation(uint32_t interval,
                                                      bool enableVad) {
  KORA_REPORT(kInfo, "==> enableAudioVolumeEvaluation interval=" +
                         std::to_string(interval) +
                         " enable_vad=" + Flag(enableVad));
  if (mVexaCloud)
    mVexaCloud->enableAudioVolumeEvaluation(interval, enableVad);
}

// loopCount is the total number of playings, while the room cloud wants the repeats: 1 becomes 0
// and 3 becomes 2, and 0 becomes kEndlessLoops. The subtraction is done in 64 bits and clamped, so
// INT32_MIN stays INT32_MIN instead of overflowing.
void KoraWorkstationImpl::startPlayMusic(const char* path, int32_t loopCount) {
  KORA_REPORT(kInfo, "==> startPlayMusic 1 path=" + Text(path) +
                         " loopCount=" + std::to_string(loopCount));
  if (!path) {
    KORA_REPORT(kErr, ":startPlayMusic, path is null");
    return;
  }
  if (!mVexaCloud)
    return;
  // music.path is a bare pointer into this copy, so own_path has to live until startPlayMusic has
  // returned.
  const std::string own_path = path;
  mavel::AudioMusicParam music;
  // The fixed id is what lets stopPlayMusic name this music without keeping any state.
  music.id = kMusicId;
  music.path = own_path.c_str();
  // The room cloud counts repeats after the first playing.
  music.loopCount = loopCount == 0 ? kEndlessLoops
                                   : static_cast<int32_t>(std::max<int64_t>(
                                         int64_t{loopCount} - 1, INT32_MIN));
  music.publish = false;
  music.isShortFile = true;
  music.startTimeMS = 0;
  music.endTimeMS = 0;
  mVexaCloud->getAudioEffectManager()->startPlayMusic(music);
}

void KoraWorkstationImpl::stopPlayMusic() {
  KORA_REPORT(kInfo, "==> stopPlayMusic 1");
  if (mVexaCloud)
    mVexaCloud->getAudioEffectManager()->stopPlayMusic(kMusicId);
}

IKoraDeviceManager* KoraWorkstationImpl::getDeviceManager() {
  KORA_APP_LOG(kInfo, "==> getDeviceManager");
  // Created on first use; the lock keeps two first callers from building two. The workstation
  // keeps ownership, so the returned pointer is valid only until the destructor resets it. Null if
  // there is no room cloud.
  std::lock_guard<std::mutex> hold(device_mutex_);
  if (!mDeviceManager && mVexaCloud)
    mDeviceManager = std::make_unique<KoraDeviceManagerImpl>(mVexaCloud);
  return mDeviceManager.get();
}

const char* KoraWorkstationImpl::getSDKVersion() {
  const std::string room_version =
      mVexaCloud ? Text(mVexaCloud->getSDKVersion()) : std::string();
  KORA_REPORT(kInfo, "==> getSDKVersion vexaVersion=" + room_version +
                         " , koraVersion =" + kSdkVersion);
  // The room cloud's version goes only into the report. The result is a static array, so the
  // caller never frees it and it outlives the workstation.
  return kSdkVersion;
}

void KoraWorkstationImpl::callExperimentalAPI(const char* type,
                                              const char* json) {
  const std::string json_text = Text(json);
  // The text may carry keys (a room's private map key); its length is
  // enough to follow the call.
  KORA_REPORT(kInfo, "==> callExperimentalAPI commandType=" + Text(type) +
                         " , json_length=" +
                         std::to_string(json_text.size()));
  if (!type) {
    KORA_REPORT(kErr, ":callExperimentalAPI, commandType is null");
    return;
  }
  // Commands are matched by exact, case-sensitive spelling, as written in the comparisons below.
  const std::string command = type;
  const auto config = WorkstationConfig::Current();
  // This command and setReleseMode set the same four things: log level, API address, debug flag
  // and outbound proxy. Each therefore undoes the other, and either replaces an address given
  // earlier through setKoraApiUrl. The proxy goes to the settings and to the user agent, which
  // must agree.
  if (command == "setDebugMode") {
    setLogLevel(kKoraLogLevelDebug);
    mSetting->setKoraApiUrl(config->api_debug.c_str());
    mSetting->setIsDebugModel(true);
    const std::string proxy = OutboundProxyFor(config->sip_proxy_debug);
    mSetting->setOutboundProxy(proxy.c_str());
    mUserAgent.setOutboundProxy(proxy);
  } else if (command == "setReleseMode") {
    mSetting->setIsDebugModel(false);
    setLogLevel(kKoraLogLevelInfo);
    mSetting->setKoraApiUrl(config->api_production.c_str());
    const std::string proxy = OutboundProxyFor(config->sip_proxy_production);
    mSetting->setOutboundProxy(proxy.c_str());
    mUserAgent.setOutboundProxy(proxy);
  } else if (command == "setKoraApiUrl") {
    if (!IsHttpsUrl(json_text)) {
      KORA_REPORT(kErr,
                  ":callExperimentalAPI setKoraApiUrl refused, the address "
                  "is not https://, the address stays " +
                      mSetting->getKoraApiUrl());
      return;
    }
    mSetting->setKoraApiUrl(json_text.c_str());
  } else if (command == "setUserAgentStr") {
    ZyLogger::getInstance()->setUserAgentStr(json_text.c_str());
    mSetting->setUserAgentStr(json_text.c_str());
    mUserAgent.setUserAgentStr(json_text.c_str());
  } else if (command == "setEnableVexa") {
    // Only these two exact texts switch it on; anything else, such as "TRUE" or "yes", switches it
    // off.
    const bool enable = json_text == "1" || json_text == "true";
    mSetting->setEnableVexa(enable);
    mUserAgent.setVexaEanble(enable);
  } else if (mVexaCloud) {
    // An unrecognised command is not an error: json goes to the room cloud unchanged. type is not
    // passed on, so the text itself has to say what is wanted.
    mVexaCloud->callExperimentalAPI(json_text.c_str());
  }
}

void KoraWorkstationImpl::setLogLevel(KoraLogLevel level) {
  KORA_REPORT(kInfo, "==> setLogLevel level=" + std::to_string(level));
  if (mVexaCloud)
    mVexaCloud->setLogLevel(level);
  mSetting->setLogLevel(level);
}

void KoraWorkstationImpl::setConsoleEnabled(bool enabled) {
  KORA_REPORT(kInfo,
              std::string("==> setConsoleEnabled enabled=") + Flag(enabled));
  if (mVexaCloud)
    mVexaCloud->setConsoleEnabled(enabled);
}

void KoraWorkstationImpl::setLogDirectory(const char* path) {
  if (path) {
    // The settings get the path before the user agent is told, since that call carries no path.
    // The room cloud logs to a subfolder: "logs" gives "logs/vexa". A null path changes nothing
    // and is reported below.
    mSetting->setLogDirectory(path);
    mUserAgent.setLogDirectory();
    if (mVexaCloud)
      mVexaCloud->setLogDirPath((std::string(path) + "/vexa").c_str());
  }
  KORA_REPORT(kInfo, "==> setLogDirectory logPath=" + Text(path));
  if (!path)
    KORA_REPORT(kErr, ":setLogDirectory, path is null");
}

void KoraWorkstationImpl::setEnableTimer(bool enable) {
  KORA_REPORT(kInfo, std::string("==> setEnableTimer enabled=") + Flag(enable));
  mUserAgent.setEnableTimer(enable);
}

void KoraWorkstationImpl::resetSip(bool isNeedCallReLogin) {
  KORA_REPORT(kInfo, std::string("==> resetSip, isNeedCallReLogin=") +
                         Flag(isNeedCallReLogin));
  mUserAgent.resetSip(isNeedCallReLogin);
}

void KoraWorkstationImpl::checkLogin(IZyCallback* callback) {
  KORA_REPORT(kInfo, "==> checkLogin");
  if (FrequencyManager::getInstance()->isOverLimit("checkLogin", true,
                                                   callback))
    return;
  mUserAgent.checkLogin(callback);
}

void KoraWorkstationImpl::genTestTokenByUser(const char* secretId,
                                             const char* secretKey,
                                             const char* userId,
                                             uint32_t sdkAppId,
                                             IZyCallback* callback) {
  // The report names the user and the application only; secretId and secretKey must stay out of
  // it.
  KORA_REPORT(kInfo, "==> genTestTokenByUser, userId=" + Text(userId) +
                         ",sdkAppId=" + std::to_string(sdkAppId));
  if (FrequencyManager::getInstance()->isOverLimit("genTestTokenByUser", true,
                                                   callback))
    return;
  mUserAgent.genTestTokenByUser(secretId, secretKey, userId, sdkAppId,
                                callback);
}

}  // namespace kora
