#include "sdk/testing/recording_vexa_cloud.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "sdk/vexa/cpp/vexa_cloud.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace testing {

namespace {

std::atomic<RecordingVexaCloud*> g_current{nullptr};
std::atomic<int> g_built{0};
std::atomic<int> g_destroyed{0};

std::string Text(const char* text) {
  return text ? text : "";
}

}  // namespace

class RecordingVexaCloud::EffectManager : public ZyAudioEffectManager {
 public:
  explicit EffectManager(RecordingVexaCloud* cloud) : cloud_(cloud) {}
  void startPlayMusic(AudioMusicParam p) override {
    cloud_->Record("room startPlayMusic id=" + std::to_string(p.id) + " path=" +
                   Text(p.path) + " loopCount=" + std::to_string(p.loopCount) +
                   " publish=" + std::to_string(p.publish) +
                   " isShortFile=" + std::to_string(p.isShortFile) +
                   " startTimeMS=" + std::to_string(p.startTimeMS) +
                   " endTimeMS=" + std::to_string(p.endTimeMS));
  }
  void stopPlayMusic(int32_t id) override {
    cloud_->Record("room stopPlayMusic id=" + std::to_string(id));
  }
  void pausePlayMusic(int32_t id) override {
    cloud_->Record("room pausePlayMusic id=" + std::to_string(id));
  }
  void resumePlayMusic(int32_t id) override {
    cloud_->Record("room resumePlayMusic id=" + std::to_string(id));
  }
  void setMusicPlayoutVolume(int32_t id, int32_t volume) override {
    cloud_->Record("room setMusicPlayoutVolume id=" + std::to_string(id) +
                   " volume=" + std::to_string(volume));
  }
  void setMusicPublishVolume(int32_t id, int32_t volume) override {
    cloud_->Record("room setMusicPublishVolume id=" + std::to_string(id) +
                   " volume=" + std::to_string(volume));
  }
  void seekMusicToPosInTime(int32_t id, int32_t pts) override {
    cloud_->Record("room seekMusicToPosInTime id=" + std::to_string(id) +
                   " pts=" + std::to_string(pts));
  }
  void setVoiceReverbType(ZyVoiceReverbType type) override {
    cloud_->Record("room setVoiceReverbType type=" + std::to_string(type));
  }
  void setVoiceChangerType(ZyVoiceChangerType type) override {
    cloud_->Record("room setVoiceChangerType type=" + std::to_string(type));
  }
  void setVoiceCaptureVolume(int volume) override {
    cloud_->Record("room setVoiceCaptureVolume volume=" +
                   std::to_string(volume));
  }
  void setVoicePitch(double pitch) override {
    cloud_->Record("room setVoicePitch pitch=" + std::to_string(pitch));
  }
  void setMusicObserver(int id, IZyMusicPlayObserver*) override {
    cloud_->Record("room setMusicObserver id=" + std::to_string(id));
  }
  void setAllMusicVolume(int volume) override {
    cloud_->Record("room setAllMusicVolume volume=" + std::to_string(volume));
  }
  void setMusicPitch(int id, float) override {
    cloud_->Record("room setMusicPitch id=" + std::to_string(id));
  }
  void setMusicSpeedRate(int id, float) override {
    cloud_->Record("room setMusicSpeedRate id=" + std::to_string(id));
  }
  int64_t getMusicCurrentPosInMS(int id) override {
    cloud_->Record("room getMusicCurrentPosInMS id=" + std::to_string(id));
    return 0;
  }
  void setMusicScratchSpeedRate(int id, float) override {
    cloud_->Record("room setMusicScratchSpeedRate id=" + std::to_string(id));
  }
  void setPreloadObserver(IZyMusicPreloadObserver*) override {
    cloud_->Record("room setPreloadObserver");
  }
  void preloadMusic(AudioMusicParam p) override {
    cloud_->Record("room preloadMusic id=" + std::to_string(p.id) +
                   " path=" + Text(p.path));
  }
  int64_t getMusicDurationInMS(const char* path) override {
    cloud_->Record("room getMusicDurationInMS path=" + Text(path));
    return 0;
  }

 private:
  RecordingVexaCloud* const cloud_;
};

class RecordingVexaCloud::DeviceManager : public IZyDeviceManager {
 public:
  explicit DeviceManager(RecordingVexaCloud* cloud) : cloud_(cloud) {}
  bool isFrontCamera() override {
    cloud_->Record("room isFrontCamera");
    return false;
  }
  int switchCamera(bool front) override {
    cloud_->Record("room switchCamera front=" + std::to_string(front));
    return 0;
  }
  float getCameraZoomMaxRatio() override {
    cloud_->Record("room getCameraZoomMaxRatio");
    return 1.0f;
  }
  int setCameraZoomRatio(float) override {
    cloud_->Record("room setCameraZoomRatio");
    return 0;
  }
  bool isAutoFocusEnabled() override {
    cloud_->Record("room isAutoFocusEnabled");
    return false;
  }
  int enableCameraAutoFocus(bool enabled) override {
    cloud_->Record("room enableCameraAutoFocus enabled=" +
                   std::to_string(enabled));
    return 0;
  }
  int setCameraFocusPosition(float, float) override {
    cloud_->Record("room setCameraFocusPosition");
    return 0;
  }
  int enableCameraTorch(bool enabled) override {
    cloud_->Record("room enableCameraTorch enabled=" + std::to_string(enabled));
    return 0;
  }
  int setSystemVolumeType(int32_t type) override {
    cloud_->Record("room setSystemVolumeType type=" + std::to_string(type));
    return 0;
  }
  int32_t setAudioRoute(int32_t route) override {
    {
      mav_base::AutoLock hold(cloud_->lock_);
      cloud_->route_ = route == kZyAudioRouteEarpiece
                           ? kZyAudioRouteEarpiece
                           : kZyAudioRouteSpeakerphone;
    }
    cloud_->Record("room setAudioRoute route=" + std::to_string(route));
    return 0;
  }

 private:
  RecordingVexaCloud* const cloud_;
};

void RecordingVexaCloud::Install(LineSink sink) {
  g_built = 0;
  g_destroyed = 0;
  VexaCloud::SetFactoryForTesting([sink]() -> IVexaCloud* {
    auto* cloud = new RecordingVexaCloud(sink);
    g_current = cloud;
    ++g_built;
    return cloud;
  });
}

void RecordingVexaCloud::Uninstall() {
  VexaCloud::SetFactoryForTesting(nullptr);
}

RecordingVexaCloud* RecordingVexaCloud::Current() {
  return g_current.load();
}

int RecordingVexaCloud::Built() {
  return g_built.load();
}

int RecordingVexaCloud::Destroyed() {
  return g_destroyed.load();
}

RecordingVexaCloud::RecordingVexaCloud(LineSink sink)
    : sink_(std::move(sink)),
      listeners_(std::make_shared<Listeners>()),
      effect_manager_(std::make_unique<EffectManager>(this)),
      device_manager_(std::make_unique<DeviceManager>(this)) {}

RecordingVexaCloud::~RecordingVexaCloud() {
  RecordingVexaCloud* self = this;
  if (g_current.compare_exchange_strong(self, nullptr))
    ++g_destroyed;
  Record("room destroy listeners=" + std::to_string(ListenerCount()));
}

void RecordingVexaCloud::Record(const std::string& line) {
  {
    mav_base::AutoLock hold(lock_);
    lines_.push_back(line);
  }
  if (sink_)
    sink_(line);
}

std::vector<std::string> RecordingVexaCloud::Lines() const {
  mav_base::AutoLock hold(lock_);
  return lines_;
}

void RecordingVexaCloud::ClearLines() {
  mav_base::AutoLock hold(lock_);
  lines_.clear();
}

size_t RecordingVexaCloud::ListenerCount() const {
  mav_base::AutoLock hold(listeners_->lock);
  return listeners_->list.size();
}

bool RecordingVexaCloud::muted() const {
  mav_base::AutoLock hold(lock_);
  return muted_;
}

int32_t RecordingVexaCloud::route() const {
  mav_base::AutoLock hold(lock_);
  return route_;
}

void RecordingVexaCloud::Deliver(
    std::function<void(IVexaCloudCallback*)> event) {
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(),
                          [listeners = listeners_, event = std::move(event)] {
                            std::vector<IVexaCloudCallback*> copy;
                            {
                              mav_base::AutoLock hold(listeners->lock);
                              copy = listeners->list;
                            }
                            for (IVexaCloudCallback* listener : copy)
                              event(listener);
                          });
}

void RecordingVexaCloud::RaiseError(int32_t code, const std::string& message) {
  Deliver([code, message](IVexaCloudCallback* l) {
    l->onError(code, message.c_str(), nullptr);
  });
}

void RecordingVexaCloud::RaiseWarning(int32_t code,
                                      const std::string& message) {
  Deliver([code, message](IVexaCloudCallback* l) {
    l->onWarning(code, message.c_str(), nullptr);
  });
}

void RecordingVexaCloud::RaiseEnterRoom(int32_t result) {
  Deliver([result](IVexaCloudCallback* l) { l->onEnterRoom(result); });
}

void RecordingVexaCloud::RaiseExitRoom(int32_t reason) {
  Deliver([reason](IVexaCloudCallback* l) { l->onExitRoom(reason); });
}

void RecordingVexaCloud::RaiseRemoteUserEnter(const std::string& user_id) {
  Deliver([user_id](IVexaCloudCallback* l) {
    l->onRemoteUserEnterRoom(user_id.c_str());
  });
}

void RecordingVexaCloud::RaiseRemoteUserLeave(const std::string& user_id,
                                              int32_t reason) {
  Deliver([user_id, reason](IVexaCloudCallback* l) {
    l->onRemoteUserLeaveRoom(user_id.c_str(), reason);
  });
}

void RecordingVexaCloud::RaiseNetworkQuality(
    const std::string& local_user,
    int32_t local_quality,
    const std::vector<std::pair<std::string, int32_t>>& remote) {
  Deliver([local_user, local_quality, remote](IVexaCloudCallback* l) {
    std::vector<VexaQualityInfo> records;
    for (const auto& [user, quality] : remote)
      records.push_back({user.c_str(), quality});
    l->onNetworkQuality({local_user.c_str(), local_quality},
                        records.empty() ? nullptr : records.data(),
                        static_cast<uint32_t>(records.size()));
  });
}

void RecordingVexaCloud::RaiseStatistics(uint64_t sent_bytes,
                                         uint64_t received_bytes) {
  Deliver([sent_bytes, received_bytes](IVexaCloudCallback* l) {
    VexaStatistics statistics;
    statistics.sentBytes = sent_bytes;
    statistics.receivedBytes = received_bytes;
    l->onStatistics(statistics);
  });
}

void RecordingVexaCloud::RaiseConnectionLost() {
  Deliver([](IVexaCloudCallback* l) { l->onConnectionLost(); });
}

void RecordingVexaCloud::RaiseTryToReconnect() {
  Deliver([](IVexaCloudCallback* l) { l->onTryToReconnect(); });
}

void RecordingVexaCloud::RaiseConnectionRecovery() {
  Deliver([](IVexaCloudCallback* l) { l->onConnectionRecovery(); });
}

void RecordingVexaCloud::RaiseUserVoiceVolume(
    const std::vector<std::pair<std::string, uint32_t>>& volumes) {
  Deliver([volumes](IVexaCloudCallback* l) {
    std::vector<VexaVolumeInfo> records;
    uint32_t total = 0;
    for (const auto& [user, volume] : volumes) {
      records.push_back({user.c_str(), volume});
      total += volume;
    }
    l->onUserVoiceVolume(records.empty() ? nullptr : records.data(),
                         static_cast<uint32_t>(records.size()), total);
  });
}

void RecordingVexaCloud::addCallback(IVexaCloudCallback* callback) {
  {
    mav_base::AutoLock hold(listeners_->lock);
    auto& list = listeners_->list;
    if (callback && std::find(list.begin(), list.end(), callback) == list.end())
      list.push_back(callback);
  }
  Record(std::string("room addCallback null=") + (callback ? "0" : "1"));
}

void RecordingVexaCloud::removeCallback(IVexaCloudCallback* callback) {
  {
    mav_base::AutoLock hold(listeners_->lock);
    auto& list = listeners_->list;
    auto it = std::find(list.begin(), list.end(), callback);
    if (callback && it != list.end())
      list.erase(it);
  }
  Record(std::string("room removeCallback null=") + (callback ? "0" : "1"));
}

void RecordingVexaCloud::enterRoom(const VexaParams& params,
                                   VexaAppScene scene) {
  Record("room enterRoom sdkAppId=" + std::to_string(params.sdkAppId) +
         " userId=" + Text(params.userId) +
         " roomId=" + std::to_string(params.roomId) + " strRoomId=" +
         Text(params.strRoomId) + " role=" + std::to_string(params.role) +
         " scene=" + std::to_string(scene));
  bool answer = false;
  int32_t result = 0;
  {
    mav_base::AutoLock hold(lock_);
    answer = answer_entry_;
    result = entry_result_;
  }
  if (answer)
    RaiseEnterRoom(result);
}

void RecordingVexaCloud::SetEnterRoomResult(int32_t result) {
  mav_base::AutoLock hold(lock_);
  answer_entry_ = true;
  entry_result_ = result;
}

void RecordingVexaCloud::exitRoom() {
  Record("room exitRoom");
}

void RecordingVexaCloud::startLocalAudio(VexaAudioQuality quality) {
  Record("room startLocalAudio quality=" + std::to_string(quality));
}

void RecordingVexaCloud::stopLocalAudio() {
  Record("room stopLocalAudio");
}

void RecordingVexaCloud::stopLocalPreview() {
  Record("room stopLocalPreview");
}

void RecordingVexaCloud::stopScreenCapture() {
  Record("room stopScreenCapture");
}

void RecordingVexaCloud::muteLocalAudio(bool mute) {
  {
    mav_base::AutoLock hold(lock_);
    muted_ = mute;
  }
  Record("room muteLocalAudio mute=" + std::to_string(mute));
}

void RecordingVexaCloud::enableAudioVolumeEvaluation(uint32_t interval,
                                                     bool enable_vad) {
  Record(
      "room enableAudioVolumeEvaluation interval=" + std::to_string(interval) +
      " enable_vad=" + std::to_string(enable_vad));
}

void RecordingVexaCloud::SetVolume(int32_t* kept,
                                   const char* operation,
                                   int32_t volume) {
  {
    mav_base::AutoLock hold(lock_);
    *kept = volume;
  }
  Record(std::string("room ") + operation +
         " volume=" + std::to_string(volume));
}

int32_t RecordingVexaCloud::GetVolume(const int32_t* kept,
                                      const char* operation) {
  int32_t volume;
  {
    mav_base::AutoLock hold(lock_);
    volume = *kept;
  }
  Record(std::string("room ") + operation +
         " volume=" + std::to_string(volume));
  return volume;
}

void RecordingVexaCloud::setAudioCaptureVolume(int32_t volume) {
  SetVolume(&capture_volume_, "setAudioCaptureVolume", volume);
}

int32_t RecordingVexaCloud::getAudioCaptureVolume() {
  return GetVolume(&capture_volume_, "getAudioCaptureVolume");
}

void RecordingVexaCloud::setAudioPlayoutVolume(int32_t volume) {
  SetVolume(&playout_volume_, "setAudioPlayoutVolume", volume);
}

int32_t RecordingVexaCloud::getAudioPlayoutVolume() {
  return GetVolume(&playout_volume_, "getAudioPlayoutVolume");
}

ZyAudioEffectManager* RecordingVexaCloud::getAudioEffectManager() {
  Record("room getAudioEffectManager");
  return effect_manager_.get();
}

IZyDeviceManager* RecordingVexaCloud::getDeviceManager() {
  Record("room getDeviceManager");
  return device_manager_.get();
}

const char* RecordingVexaCloud::getSDKVersion() {
  Record("room getSDKVersion");
  return kVersion;
}

void RecordingVexaCloud::setLogLevel(int32_t level) {
  Record("room setLogLevel level=" + std::to_string(level));
}

void RecordingVexaCloud::setConsoleEnabled(bool enabled) {
  Record("room setConsoleEnabled enabled=" + std::to_string(enabled));
}

void RecordingVexaCloud::setLogDirPath(const char* path) {
  Record("room setLogDirPath path=" + Text(path));
}

IVexaCloud* RecordingVexaCloud::createSubCloud() {
  Record("room createSubCloud");
  return nullptr;
}

void RecordingVexaCloud::destroySubCloud(IVexaCloud* cloud) {
  Record("room destroySubCloud");
}

void RecordingVexaCloud::setLogCallback(IVexaLogCallback* callback) {
  Record(std::string("room setLogCallback set=") + (callback ? "1" : "0"));
}

int RecordingVexaCloud::setCapturedRawAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  Record("room setCapturedRawAudioFrameCallbackFormat");
  return format ? 0 : -1;
}

int RecordingVexaCloud::setLocalProcessedAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  Record("room setLocalProcessedAudioFrameCallbackFormat");
  return format ? 0 : -1;
}

int RecordingVexaCloud::setMixedPlayAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  Record("room setMixedPlayAudioFrameCallbackFormat");
  return format ? 0 : -1;
}

const char* RecordingVexaCloud::callExperimentalAPI(const char* jsonStr) {
  Record("room callExperimentalAPI jsonStr=" + Text(jsonStr));
  return nullptr;
}

}  // namespace testing
}  // namespace mavel
