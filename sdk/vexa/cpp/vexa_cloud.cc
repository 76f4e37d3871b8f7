#include "sdk/vexa/cpp/vexa_cloud.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/log/log_setting.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {

namespace {

mav_base::Lock& SharedLock() {
  static mav_base::Lock* lock = new mav_base::Lock;
  return *lock;
}

// Guarded by SharedLock().
IVexaCloud* g_vexa_cloud = nullptr;
std::function<IVexaCloud*()>* g_factory = nullptr;

const char* Safe(const char* text) {
  return text ? text : "";
}

}  // namespace

IVexaCloud* IVexaCloud::getVexaShareInstance() {
  mav_base::AutoLock hold(SharedLock());
  if (!g_vexa_cloud)
    g_vexa_cloud = g_factory ? (*g_factory)() : new VexaCloud;
  return g_vexa_cloud;
}

void IVexaCloud::destroyVexaShareInstance() {
  mav_base::AutoLock hold(SharedLock());
  IVexaCloud* cloud = g_vexa_cloud;
  g_vexa_cloud = nullptr;
  delete cloud;
}

void VexaCloud::SetFactoryForTesting(std::function<IVexaCloud*()> factory) {
  mav_base::AutoLock hold(SharedLock());
  delete g_factory;
  g_factory =
      factory ? new std::function<IVexaCloud*()>(std::move(factory)) : nullptr;
}

VexaCloud::VexaCloud() : state_(std::make_shared<State>()) {}

VexaCloud::~VexaCloud() = default;

void VexaCloud::addCallback(IVexaCloudCallback* callback) {
  if (!callback)
    return;
  mav_base::AutoLock hold(state_->lock);
  auto& list = state_->listeners;
  if (std::find(list.begin(), list.end(), callback) == list.end())
    list.push_back(callback);
}

void VexaCloud::removeCallback(IVexaCloudCallback* callback) {
  if (!callback)
    return;
  mav_base::AutoLock hold(state_->lock);
  auto& list = state_->listeners;
  auto it = std::find(list.begin(), list.end(), callback);
  if (it != list.end())
    list.erase(it);
}

void VexaCloud::Deliver(std::function<void(IVexaCloudCallback*)> event) {
  std::shared_ptr<State> state = state_;
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(),
                          [state = std::move(state), event = std::move(event)] {
                            std::vector<IVexaCloudCallback*> listeners;
                            {
                              mav_base::AutoLock hold(state->lock);
                              listeners = state->listeners;
                            }
                            for (IVexaCloudCallback* listener : listeners)
                              event(listener);
                          });
}

void VexaCloud::enterRoom(const VexaParams& params, VexaAppScene scene) {
  LOG(INFO) << "[API] enterRoom sdkAppId:" << params.sdkAppId
            << " userId:" << Safe(params.userId) << " roomId:" << params.roomId
            << " strRoomId:" << Safe(params.strRoomId)
            << " role:" << params.role << " scene:" << scene;
  const mav_base::TimeTicks started = mav_base::TimeTicks::Now();
  Deliver([started](IVexaCloudCallback* listener) {
    const int64_t elapsed =
        (mav_base::TimeTicks::Now() - started).InMilliseconds();
    listener->onEnterRoom(static_cast<int32_t>(std::max<int64_t>(1, elapsed)));
  });
}

void VexaCloud::exitRoom() {
  LOG(INFO) << "[API] exitRoom";
  Deliver([](IVexaCloudCallback* listener) { listener->onExitRoom(0); });
}

void VexaCloud::startLocalAudio(VexaAudioQuality quality) {
  LOG(INFO) << "[API] startLocalAudio quality:" << quality;
  mav_base::AutoLock hold(lock_);
  local_audio_ = true;
}

void VexaCloud::stopLocalAudio() {
  LOG(INFO) << "[API] stopLocalAudio";
  mav_base::AutoLock hold(lock_);
  local_audio_ = false;
}

void VexaCloud::stopLocalPreview() {
  LOG(INFO) << "[API] stopLocalPreview";
}

void VexaCloud::stopScreenCapture() {
  LOG(INFO) << "[API] stopScreenCapture";
}

void VexaCloud::muteLocalAudio(bool mute) {
  LOG(INFO) << "[API] muteLocalAudio mute:" << mute;
  mav_base::AutoLock hold(lock_);
  muted_ = mute;
}

bool VexaCloud::IsLocalAudioMutedForTesting() const {
  mav_base::AutoLock hold(lock_);
  return muted_;
}

void VexaCloud::enableAudioVolumeEvaluation(uint32_t interval,
                                            bool enable_vad) {
  LOG(INFO) << "[API] enableAudioVolumeEvaluation interval:" << interval
            << " enable_vad:" << enable_vad;
}

void VexaCloud::setAudioCaptureVolume(int32_t volume) {
  LOG(INFO) << "[API] setAudioCaptureVolume volume:" << volume;
  mav_base::AutoLock hold(lock_);
  capture_volume_ = volume;
}

int32_t VexaCloud::getAudioCaptureVolume() {
  mav_base::AutoLock hold(lock_);
  return capture_volume_;
}

void VexaCloud::setAudioPlayoutVolume(int32_t volume) {
  LOG(INFO) << "[API] setAudioPlayoutVolume volume:" << volume;
  mav_base::AutoLock hold(lock_);
  playout_volume_ = volume;
}

int32_t VexaCloud::getAudioPlayoutVolume() {
  mav_base::AutoLock hold(lock_);
  return playout_volume_;
}

ZyAudioEffectManager* VexaCloud::getAudioEffectManager() {
  return &audio_effect_manager_;
}

ZyDeviceManager* VexaCloud::getDeviceManager() {
  return &device_manager_;
}

const char* VexaCloud::getSDKVersion() {
  mav_base::AutoLock hold(lock_);
  if (version_.empty())
    version_ = GetSDKVersion();
  return version_.c_str();
}

void VexaCloud::setLogLevel(int32_t level) {
  LOG(INFO) << "[API] setLogLevel level:" << level;
  LogSetting::SetLogLevel(static_cast<LogSetting::LogLevel>(level));
}

void VexaCloud::setConsoleEnabled(bool enabled) {
  LOG(INFO) << "[API] setConsoleEnabled enabled:" << enabled;
  LogSetting::SetConsoleLogEnabled(enabled);
}

void VexaCloud::setLogDirPath(const char* path) {
  if (!path) {
    LOG(ERROR) << "[API] setLogDirPath refused: no path";
    return;
  }
  LOG(INFO) << "[API] setLogDirPath path:" << path;
  LogSetting::SetLogPath(path);
}

const char* VexaCloud::callExperimentalAPI(const char* jsonStr) {
  LOG(INFO) << "[API] callExperimentalAPI jsonStr:" << Safe(jsonStr);
  return nullptr;
}

}  // namespace mavel

mavel::IVexaCloud* getVexaShareInstance() {
  return mavel::IVexaCloud::getVexaShareInstance();
}

void destroyVexaShareInstance() {
  mavel::IVexaCloud::destroyVexaShareInstance();
}
