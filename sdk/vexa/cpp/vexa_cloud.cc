#include "sdk/vexa/cpp/vexa_cloud.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/vexa/beauty_interface.h"
#include "sdk/vexa/cpp/vexa_cloud_converters.h"
#include "sdk/vexa/cpp/vexa_image_helpers.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/uikit/ui_view.h"
#include "video/common/native_pixel_frame_factory.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {

namespace {

mav_base::Lock& SharedLock() {
  static mav_base::Lock* lock = new mav_base::Lock;
  return *lock;
}

// Guarded by SharedLock().
IVexaCloud* g_vexa_cloud = nullptr;
std::function<IVexaCloud*()>* g_factory = nullptr;

// The app's log listener, shared by all clouds, and the deliveries to it
// running now. A listener is called outside the lock; replacing it waits
// for the deliveries of other threads, never for the caller's own.
struct LogListener {
  std::mutex mutex;
  std::condition_variable ended;
  IVexaLogCallback* listener = nullptr;  // Guarded by mutex.
  int delivering = 0;                    // Guarded by mutex.
};

LogListener& TheLogListener() {
  static LogListener* log = new LogListener;
  return *log;
}

// Deliveries running on this thread (a listener that logs nests them).
thread_local int t_delivering = 0;

// Stores `listener` and waits until no other thread delivers. From inside
// a delivery it does not wait: two listeners replacing themselves on two
// threads would wait for each other.
void ReplaceLogListener(IVexaLogCallback* listener) {
  LogListener& log = TheLogListener();
  std::unique_lock<std::mutex> hold(log.mutex);
  log.listener = listener;
  if (t_delivering == 0)
    log.ended.wait(hold, [&log] { return log.delivering == 0; });
}

// The three audio-frame format setters' step: a null format goes nowhere.
int ForwardFormat(
    VexaAudioFrameCallbackFormat* format,
    const std::function<int(const audio::DataCallbackFormat&)>& set) {
  if (!format)
    return -1;
  audio::DataCallbackFormat out;
  out.sample_rate = format->sampleRate;
  out.channels = format->channel;
  out.num_samples = format->samplesPerCall;
  out.read_only = format->mode != 1;
  return set(out);
}

// Refused custom frames are logged at most once per this interval.
constexpr int kWarningIntervalMs = 5000;
std::atomic<const mav_base::TickClock*> g_warning_clock{nullptr};

// Background music plays under this id of the audio effect manager.
constexpr int32_t kBgmId = 99999990;

using Internal = vexa::internal::VexaVideoStreamType;
constexpr Internal kBig = vexa::internal::kVexaVideoStreamTypeBig;
constexpr Internal kSmall = vexa::internal::kVexaVideoStreamTypeSmall;
constexpr Internal kSub = vexa::internal::kVexaVideoStreamTypeSub;

// The app's view, held strongly while the engine has it; a view the app
// does not own through a shared pointer (or none) gives a handle of
// nothing.
vexa::PipelineInterface::ViewHandle ToInternalView(void* view) {
  std::shared_ptr<zy_shim::UIView> object;
  if (view)
    object = static_cast<zy_shim::UIView*>(view)->weak_from_this().lock();
  return std::make_shared<video::ObjcWrapper<zy_shim::UIView>>(
      std::move(object), false);
}

video::RenderParams OnlyFillMode(VexaVideoFillMode mode) {
  video::RenderParams params;
  params.render_mode = ToInternalRenderFillMode(mode);
  return params;
}

video::RenderParams OnlyRotation(VexaVideoRotation rotation) {
  video::RenderParams params;
  params.rotation = ToInternalVideoRotation(rotation);
  return params;
}

// The render setters' format rule; a null listener passes.
bool CheckRenderFormat(const char* name,
                       VexaVideoPixelFormat format,
                       VexaVideoBufferType buffer,
                       const void* callback) {
  LOG(INFO) << name << " called with pixFormat:" << format
            << "bufferType:" << buffer << "callback:" << callback;
  if (!callback)
    return true;
  if (format != VexaVideoPixelFormat_I420 &&
      format != VexaVideoPixelFormat_BGRA32) {
    LOG(ERROR) << name
               << " called with invalid pixelFormat.pixelFormat must be "
                  "VexaVideoPixelFormat_I420 or VexaVideoPixelFormat_BGRA32";
    return false;
  }
  if (buffer != VexaVideoBufferType_Buffer) {
    LOG(ERROR) << name
               << " called with invalid bufferType.bufferType must be "
                  "VexaVideoBufferType_Buffer";
    return false;
  }
  return true;
}

video::BufferType RenderBufferKind(VexaVideoBufferType buffer) {
  return buffer == VexaVideoBufferType_Texture ? video::kBufferTypeTexture2D
                                               : video::kBufferTypeByteBuffer;
}

std::shared_ptr<vexa::Pipeline> MainPipeline() {
  vexa::Pipeline::Initialize(vexa::Pipeline::GlobalInitParams());
  return vexa::Pipeline::GetSingleton();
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

VexaCloud::VexaCloud()
    : pipeline_(MainPipeline()),
      client_(std::make_shared<VexaCloudPipelineClient>()),
      device_manager_(pipeline_->GetDeviceManager()),
      audio_effect_manager_(std::make_unique<ZyAudioEffectManagerImpl>(
          pipeline_->GetAudioEffectManager())),
      warning_gate_(kWarningIntervalMs, g_warning_clock.load()) {}

VexaCloud::VexaCloud(VexaCloud* main_cloud)
    : pipeline_(vexa::Pipeline::CreateNewPipeline()),
      client_(std::make_shared<VexaCloudPipelineClient>()),
      device_manager_(pipeline_->GetDeviceManager()),
      audio_effect_manager_(std::make_unique<ZyAudioEffectManagerImpl>(
          pipeline_->GetAudioEffectManager())),
      main_cloud_(main_cloud),
      warning_gate_(kWarningIntervalMs, g_warning_clock.load()) {}

void VexaCloud::SetAudioEffectManagerForTesting(
    std::unique_ptr<ZyAudioEffectManager> manager) {
  audio_effect_manager_ = std::move(manager);
}

void VexaCloud::SetWarningClockForTesting(const mav_base::TickClock* clock) {
  g_warning_clock.store(clock);
}

// Leaving the room is the app's call; the cloud only stops listening.
// Destroying any cloud ends log delivery to the app; a main cloud takes its
// sub clouds with it.
VexaCloud::~VexaCloud() {
  LogSetting::SetLogCallback(LogSetting::LogCallback());
  ReplaceLogListener(nullptr);
  pipeline_->RemoveClient(client_);
  if (main_cloud_)
    return;
  mav_base::AutoLock hold(sub_cloud_lock_);
  for (IVexaCloud* cloud : sub_clouds_)
    delete cloud;
  sub_clouds_.clear();
}

IVexaCloud* VexaCloud::createSubCloud() {
  if (main_cloud_) {
    LOG(WARNING) << "Sub cloud cannot be created from sub cloud.";
    return nullptr;
  }
  auto* cloud = new VexaCloud(this);
  mav_base::AutoLock hold(sub_cloud_lock_);
  sub_clouds_.insert(cloud);
  return cloud;
}

void VexaCloud::destroySubCloud(IVexaCloud* cloud) {
  (main_cloud_ ? main_cloud_ : this)->DestroySubCloudFromMainCloud(cloud);
}

void VexaCloud::DestroySubCloudFromMainCloud(IVexaCloud* cloud) {
  mav_base::AutoLock hold(sub_cloud_lock_);
  if (sub_clouds_.erase(cloud))
    delete cloud;
}

void VexaCloud::addCallback(IVexaCloudCallback* callback) {
  if (!callback)
    return;
  client_->AddCallback(callback);
  pipeline_->AddClient(client_);
}

void VexaCloud::removeCallback(IVexaCloudCallback* callback) {
  if (callback)
    client_->RemoveCallback(callback);
}

void VexaCloud::enterRoom(const VexaParams& params, VexaAppScene scene) {
  pipeline_->EnterRoom(ToInternalVexaParams(params),
                       static_cast<vexa::internal::VexaAppScene>(scene));
}

void VexaCloud::exitRoom() {
  pipeline_->ExitRoom(true);
}

void VexaCloud::startLocalAudio(VexaAudioQuality quality) {
  pipeline_->StartLocalAudio(
      static_cast<vexa::internal::VexaAudioQuality>(quality));
}

void VexaCloud::stopLocalAudio() {
  pipeline_->StopLocalAudio();
}

void VexaCloud::stopLocalPreview() {
  pipeline_->StopLocalPreview();
}

void VexaCloud::stopScreenCapture() {
  pipeline_->StopScreenCapture(
      static_cast<Internal>(screen_stream_type_.load()),
      video::kVideoSourceTypeScreenShare);
}

void VexaCloud::muteLocalAudio(bool mute) {
  pipeline_->MuteLocalAudio(mute);
}

void VexaCloud::enableAudioVolumeEvaluation(uint32_t interval,
                                            bool enable_vad) {
  pipeline_->EnableAudioVolumeEvaluation(true, interval, enable_vad, false);
}

void VexaCloud::setAudioCaptureVolume(int32_t volume) {
  pipeline_->SetAudioCaptureVolume(volume);
}

int32_t VexaCloud::getAudioCaptureVolume() {
  return pipeline_->GetAudioCaptureVolume();
}

void VexaCloud::setAudioPlayoutVolume(int32_t volume) {
  pipeline_->SetAudioPlayoutVolume(volume);
}

int32_t VexaCloud::getAudioPlayoutVolume() {
  return pipeline_->GetAudioPlayoutVolume();
}

ZyAudioEffectManager* VexaCloud::getAudioEffectManager() {
  return audio_effect_manager_.get();
}

IZyDeviceManager* VexaCloud::getDeviceManager() {
  return &device_manager_;
}

const char* VexaCloud::getSDKVersion() {
  static const std::string* version = new std::string(GetSDKVersion());
  return version->c_str();
}

// The level is the face's (info 2, warning 3, ...), which the pipeline
// turns into the log settings' own numbering.
void VexaCloud::setLogLevel(int32_t level) {
  vexa::Pipeline::SetLogLevel(static_cast<vexa::internal::VexaLogLevel>(level));
}

void VexaCloud::setConsoleEnabled(bool enabled) {
  vexa::Pipeline::SetConsoleLogEnabled(enabled);
}

void VexaCloud::setLogDirPath(const char* path) {
  if (!path) {
    LOG(ERROR) << "[API] setLogDirPath refused: no path";
    return;
  }
  vexa::Pipeline::SetLogFilePath(path);
}

void VexaCloud::setLogCallback(IVexaLogCallback* callback) {
  ReplaceLogListener(callback);
  LogSetting::SetLogCallback(
      callback ? mav_base::BindRepeating(
                     [](const std::string& line, LogSetting::LogLevel level) {
                       LogCallback(line, level);
                     })
               : LogSetting::LogCallback());
}

void VexaCloud::LogCallback(const std::string& line, int engine_level) {
  LogListener& log = TheLogListener();
  IVexaLogCallback* listener;
  {
    std::lock_guard<std::mutex> hold(log.mutex);
    listener = log.listener;
    if (!listener)
      return;
    ++log.delivering;
  }
  ++t_delivering;
  listener->onLog(line.c_str(), ToExternalVexaLogLevel(engine_level),
                  "ZyMavelSDK");
  --t_delivering;
  {
    std::lock_guard<std::mutex> hold(log.mutex);
    --log.delivering;
  }
  log.ended.notify_all();
}

int VexaCloud::setCapturedRawAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  return ForwardFormat(format, [this](const audio::DataCallbackFormat& f) {
    return pipeline_->SetCapturedRawAudioFrameCallbackFormat(f);
  });
}

int VexaCloud::setLocalProcessedAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  return ForwardFormat(format, [this](const audio::DataCallbackFormat& f) {
    return pipeline_->SetLocalProcessedAudioFrameCallbackFormat(f);
  });
}

int VexaCloud::setMixedPlayAudioFrameCallbackFormat(
    VexaAudioFrameCallbackFormat* format) {
  return ForwardFormat(format, [this](const audio::DataCallbackFormat& f) {
    return pipeline_->SetMixedPlayAudioFrameCallbackFormat(f);
  });
}

const char* VexaCloud::callExperimentalAPI(const char* jsonStr) {
  // One answer per calling thread, so that no other thread replaces the
  // text while its caller reads it.
  thread_local std::string answer;
  std::string result = pipeline_->CallExperimentalAPI(MakeString(jsonStr));
  if (result.empty())
    return nullptr;
  answer = std::move(result);
  return answer.c_str();
}

// Older forms.

void VexaCloud::enableAudioVolumeEvaluation(uint32_t interval) {
  pipeline_->EnableAudioVolumeEvaluation(true, interval, false, false);
}

void VexaCloud::startLocalAudio() {
  startLocalAudio(kVexaAudioQualityDefault);
}

void VexaCloud::setAudioQuality(VexaAudioQuality quality) {
  pipeline_->SetAudioQuality(
      static_cast<vexa::internal::VexaAudioQuality>(quality));
}

void VexaCloud::setMicVolumeOnMixing(uint32_t volume) {
  setAudioCaptureVolume(static_cast<int32_t>(volume));
}

void VexaCloud::startRemoteView(const char* userId, void* view) {
  pipeline_->StartRemoteView(MakeString(userId), ToInternalView(view));
}

void VexaCloud::stopRemoteView(const char* userId) {
  stopRemoteView(userId, VexaVideoStreamTypeBig);
}

void VexaCloud::setLocalViewFillMode(VexaVideoFillMode mode) {
  pipeline_->SetLocalRenderParams(kBig, OnlyFillMode(mode));
}

void VexaCloud::setLocalViewRotation(VexaVideoRotation rotation) {
  pipeline_->SetLocalRenderParams(kBig, OnlyRotation(rotation));
}

void VexaCloud::setLocalViewMirror(bool mirror) {
  video::RenderParams params;
  params.mirror_mode = ToInternalRenderMirrorMode(
      mirror ? VexaVideoMirrorType_Enable : VexaVideoMirrorType_Disable);
  pipeline_->SetLocalRenderParams(kBig, params);
}

void VexaCloud::setRemoteViewFillMode(const char* userId,
                                      VexaVideoFillMode mode) {
  const std::string user = MakeString(userId);
  pipeline_->SetRemoteRenderParams(user, kBig, OnlyFillMode(mode));
  pipeline_->SetRemoteRenderParams(user, kSmall, OnlyFillMode(mode));
}

void VexaCloud::setRemoteViewRotation(const char* userId,
                                      VexaVideoRotation rotation) {
  const std::string user = MakeString(userId);
  pipeline_->SetRemoteRenderParams(user, kBig, OnlyRotation(rotation));
  pipeline_->SetRemoteRenderParams(user, kSmall, OnlyRotation(rotation));
}

void VexaCloud::startRemoteSubStreamView(const char* userId, void* view) {
  startRemoteView(userId, VexaVideoStreamTypeSub, view);
}

void VexaCloud::stopRemoteSubStreamView(const char* userId) {
  stopRemoteView(userId, VexaVideoStreamTypeSub);
}

void VexaCloud::setPriorRemoteVideoStreamType(VexaVideoStreamType type) {
  pipeline_->SetPriorRemoteVideoStreamType(ToInternalVexaStreamType(type));
}

void VexaCloud::playBGM(const char* path) {
  if (!path)
    return;
  AudioMusicParam music;
  music.id = kBgmId;
  music.path = path;
  music.publish = true;
  audio_effect_manager_->startPlayMusic(music);
}

void VexaCloud::stopBGM() {
  audio_effect_manager_->stopPlayMusic(kBgmId);
}

void VexaCloud::pauseBGM() {
  audio_effect_manager_->pausePlayMusic(kBgmId);
}

void VexaCloud::resumeBGM() {
  audio_effect_manager_->resumePlayMusic(kBgmId);
}

int VexaCloud::getBGMDuration(const char* path) {
  return path ? static_cast<int>(
                    audio_effect_manager_->getMusicDurationInMS(path))
              : 0;
}

void VexaCloud::setBGMPosition(uint32_t pos) {
  audio_effect_manager_->seekMusicToPosInTime(kBgmId,
                                              static_cast<int32_t>(pos));
}

void VexaCloud::setBGMVolume(uint32_t volume) {
  setBGMPlayoutVolume(volume);
  setBGMPublishVolume(volume);
}

void VexaCloud::setBGMPlayoutVolume(uint32_t volume) {
  audio_effect_manager_->setMusicPlayoutVolume(kBgmId,
                                               static_cast<int32_t>(volume));
}

void VexaCloud::setBGMPublishVolume(uint32_t volume) {
  audio_effect_manager_->setMusicPublishVolume(kBgmId,
                                               static_cast<int32_t>(volume));
}

void VexaCloud::playAudioEffect(VexaAudioEffectParam* effect) {
  if (!effect)
    return;
  audio_effect_manager_->setMusicPlayoutVolume(effect->effectId,
                                               effect->volume);
  audio_effect_manager_->setMusicPublishVolume(effect->effectId,
                                               effect->volume);
  AudioMusicParam music;
  music.id = effect->effectId;
  music.path = effect->path;
  music.loopCount = effect->loopCount;
  music.publish = effect->publish;
  music.isShortFile = true;
  audio_effect_manager_->startPlayMusic(music);
  mav_base::AutoLock hold(effect_lock_);
  effect_ids_[effect->effectId] = effect->effectId;
}

void VexaCloud::setAudioEffectVolume(int effectId, int volume) {
  audio_effect_manager_->setMusicPlayoutVolume(effectId, volume);
  audio_effect_manager_->setMusicPublishVolume(effectId, volume);
}

void VexaCloud::stopAudioEffect(int effectId) {
  audio_effect_manager_->stopPlayMusic(effectId);
  mav_base::AutoLock hold(effect_lock_);
  effect_ids_.erase(effectId);
}

void VexaCloud::stopAllAudioEffects() {
  mav_base::AutoLock hold(effect_lock_);
  for (const auto& id : effect_ids_)
    audio_effect_manager_->stopPlayMusic(id.first);
  effect_ids_.clear();
}

void VexaCloud::setAllAudioEffectsVolume(int volume) {
  mav_base::AutoLock hold(effect_lock_);
  for (const auto& id : effect_ids_) {
    audio_effect_manager_->setMusicPlayoutVolume(id.first, volume);
    audio_effect_manager_->setMusicPublishVolume(id.first, volume);
  }
}

void VexaCloud::pauseAudioEffect(int effectId) {
  audio_effect_manager_->pausePlayMusic(effectId);
}

void VexaCloud::resumeAudioEffect(int effectId) {
  audio_effect_manager_->resumePlayMusic(effectId);
}

void VexaCloud::enableCustomVideoCapture(bool enable) {
  enableCustomVideoCapture(VexaVideoStreamTypeBig, enable);
}

void VexaCloud::sendCustomVideoData(VexaVideoFrame* frame) {
  sendCustomVideoData(VexaVideoStreamTypeBig, frame);
}

void VexaCloud::muteLocalVideo(bool mute) {
  muteLocalVideo(VexaVideoStreamTypeBig, mute);
}

void VexaCloud::muteRemoteVideoStream(const char* userId, bool mute) {
  muteRemoteVideoStream(userId, VexaVideoStreamTypeBig, mute);
}

void VexaCloud::startSpeedTest(uint32_t sdkAppId,
                               const char* userId,
                               const char* userSig) {
  ::vexa::SpeedTestParams params;
  params.sdk_app_id = sdkAppId;
  params.user_id = MakeString(userId);
  params.user_sig = MakeString(userSig);
  pipeline_->StartSpeedTest(params);
}

// Roles, rooms and publishing.

void VexaCloud::switchRole(VexaRoleType role) {
  pipeline_->SwitchRole(static_cast<vexa::internal::VexaRoleType>(role));
}

void VexaCloud::switchRole(VexaRoleType role, const char* privateMapKey) {
  pipeline_->SwitchRole(static_cast<vexa::internal::VexaRoleType>(role),
                        MakeString(privateMapKey));
}

void VexaCloud::connectOtherRoom(const char* params) {
  pipeline_->ConnectOtherRoom(MakeString(params));
}

void VexaCloud::disconnectOtherRoom() {
  pipeline_->DisconnectOtherRoom();
}

void VexaCloud::setDefaultStreamRecvMode(bool autoRecvAudio,
                                         bool autoRecvVideo) {
  pipeline_->SetDefaultStreamRecvMode(autoRecvAudio, autoRecvVideo);
}

void VexaCloud::startPublishing(const char* streamId,
                                VexaVideoStreamType type) {
  pipeline_->StartPublishing(MakeString(streamId),
                             ToInternalVexaStreamType(type));
}

void VexaCloud::stopPublishing() {
  pipeline_->StopPublishing();
}

// Video.

void VexaCloud::startLocalPreview(bool frontCamera, void* view) {
  pipeline_->StartLocalPreview(frontCamera, ToInternalView(view));
}

void VexaCloud::updateLocalView(void* view) {
  pipeline_->UpdateLocalView(kBig, ToInternalView(view));
}

void VexaCloud::muteLocalVideo(VexaVideoStreamType type, bool mute) {
  pipeline_->MuteLocalVideo(static_cast<Internal>(type), mute);
}

void VexaCloud::setVideoMuteImage(VexaImageBuffer* image, int fps) {
  pipeline_->SetVideoMuteImage(
      kBig,
      image ? ConvertToInternalImageWithData(
                  image->buffer, static_cast<int32_t>(image->length))
            : nullptr,
      static_cast<unsigned>(fps));
}

void VexaCloud::startRemoteView(const char* userId,
                                VexaVideoStreamType type,
                                void* view) {
  pipeline_->StartRemoteView(MakeString(userId), static_cast<Internal>(type),
                             ToInternalView(view));
}

void VexaCloud::updateRemoteView(const char* userId,
                                 VexaVideoStreamType type,
                                 void* view) {
  pipeline_->UpdateRemoteView(MakeString(userId), static_cast<Internal>(type),
                              ToInternalView(view));
}

void VexaCloud::stopRemoteView(const char* userId, VexaVideoStreamType type) {
  pipeline_->StopRemoteView(MakeString(userId), static_cast<Internal>(type),
                            true);
}

void VexaCloud::stopAllRemoteView() {
  pipeline_->StopAllRemoteView(true);
}

void VexaCloud::muteRemoteVideoStream(const char* userId,
                                      VexaVideoStreamType type,
                                      bool mute) {
  pipeline_->MuteRemoteVideoStream(MakeString(userId),
                                   static_cast<Internal>(type), mute);
}

void VexaCloud::muteAllRemoteVideoStreams(bool mute) {
  pipeline_->MuteAllRemoteVideoStreams(mute);
}

void VexaCloud::setNetworkQosParam(const VexaNetworkQosParam& param) {
  pipeline_->SetNetworkQosParam(ToInternalVexaNetworkQosParam(param));
}

void VexaCloud::setLocalRenderParams(const VexaRenderParams& params) {
  pipeline_->SetLocalRenderParams(kBig, ToInternalRenderParams(params));
}

void VexaCloud::setRemoteRenderParams(const char* userId,
                                      VexaVideoStreamType type,
                                      const VexaRenderParams& params) {
  pipeline_->SetRemoteRenderParams(MakeString(userId),
                                   static_cast<Internal>(type),
                                   ToInternalRenderParams(params));
}

void VexaCloud::setVideoEncoderRotation(VexaVideoRotation rotation) {
  pipeline_->SetVideoEncoderRotation(
      kBig,
      static_cast<video::VideoRotation>(ToInternalVideoRotation(rotation)));
}

void VexaCloud::setVideoEncoderMirror(bool mirror) {
  pipeline_->SetVideoEncoderMirror(kBig, mirror);
}

void VexaCloud::setRemoteVideoStreamType(const char* userId,
                                         VexaVideoStreamType type) {
  pipeline_->SetRemoteVideoStreamType(MakeString(userId),
                                      ToInternalVexaStreamType(type));
}

void VexaCloud::snapshotVideo(const char* userId,
                              VexaVideoStreamType type,
                              VexaSnapshotSourceType sourceType) {
  const std::string user = MakeString(userId);
  std::weak_ptr<VexaCloudPipelineClient> client = client_;
  pipeline_->SnapshotVideo(
      user, ToInternalVexaStreamType(type),
      ToInternalVexaSnapshotType(sourceType),
      mav_base::BindOnce(
          [](std::weak_ptr<VexaCloudPipelineClient> weak, std::string user,
             VexaVideoStreamType type,
             vexa::PipelineInterface::ImageHandle image) {
            // A cloud destroyed meanwhile reports nothing.
            if (std::shared_ptr<VexaCloudPipelineClient> client = weak.lock())
              client->OnSnapshotComplete(user, type, std::move(image));
          },
          std::move(client), user, type));
}

// Remote audio.

void VexaCloud::muteRemoteAudio(const char* userId, bool mute) {
  pipeline_->MuteRemoteAudio(MakeString(userId), mute);
}

void VexaCloud::muteAllRemoteAudio(bool mute) {
  pipeline_->MuteAllRemoteAudio(mute);
}

void VexaCloud::setRemoteAudioVolume(const char* userId, int volume) {
  pipeline_->SetRemoteAudioVolume(MakeString(userId),
                                  static_cast<unsigned>(volume));
}

// Recording and speed test.

int VexaCloud::startAudioRecording(const VexaAudioRecordingParams& params) {
  return pipeline_->StartAudioRecording(
      ToInternalVexaAudioRecordingParams(params));
}

void VexaCloud::stopAudioRecording() {
  pipeline_->StopAudioRecording();
}

void VexaCloud::startLocalRecording(const VexaLocalRecordingParams& params) {
  pipeline_->StartLocalRecording(ToInternalVexaLocalRecordingParams(params));
}

void VexaCloud::stopLocalRecording() {
  pipeline_->StopLocalRecording();
}

int VexaCloud::startSpeedTest(const VexaSpeedTestParams& params) {
  return pipeline_->StartSpeedTest(ToSpeedTestParams(params));
}

void VexaCloud::stopSpeedTest() {
  pipeline_->StopSpeedTest();
}

// Custom video capture.

void VexaCloud::enableCustomVideoCapture(VexaVideoStreamType type,
                                         bool enable) {
  mav_base::AutoLock hold(custom_capture_lock_);
  pipeline_->EnableCustomVideoCapture(static_cast<Internal>(type), enable);
  if (enable) {
    frame_factories_[type] = video::CreateNativePixelFrameFactory();
    frame_counters_[type] = 0;
  } else {
    frame_factories_.erase(type);
    frame_counters_.erase(type);
  }
}

void VexaCloud::WarnCustomVideo(const char* text) {
  if (!LOG_IS_ON(WARNING))
    return;
  {
    mav_base::AutoLock hold(warning_lock_);
    if (!warning_gate_.ShouldGo())
      return;
  }
  LOG(WARNING) << text;
}

std::shared_ptr<video::NativePixelFrame> VexaCloud::MakeCustomFrame(
    VexaVideoStreamType type,
    const VexaVideoFrame& frame) {
  auto factory = frame_factories_.find(type);
  if (factory == frame_factories_.end() || !factory->second) {
    WarnCustomVideo(
        "sendCustomVideoData with invalid status: no frame factory, maybe not "
        "enable custom capture?");
    return nullptr;
  }
  video::NativePixelFrameCreateParams params;
  params.flag = 0;
  params.buffer_type = ToVideoBufferType(frame.bufferType);
  params.pixel_format = ToVideoPixelFormat(frame.videoFormat);
  params.width = static_cast<int32_t>(frame.width);
  params.height = static_cast<int32_t>(frame.height);
  params.data = frame.data;
  params.data_length = frame.length;
  params.pts = static_cast<int64_t>(frame.timestamp);
  params.texture_id = frame.texture ? frame.texture->glTextureId : 0;
  std::shared_ptr<video::NativePixelFrame> made =
      factory->second->Create(params);
  if (!made) {
    WarnCustomVideo("sendCustomVideoData failed. Convert failed!");
    return nullptr;
  }
  const int64_t count = frame_counters_[type]++;
  if (count < 2) {
    LOG(INFO) << "sendCustomVideoData: frame[" << count + 1
              << "]: " << frame.width << "x" << frame.height
              << ", pts=" << frame.timestamp << ", format=" << frame.videoFormat
              << ", type=" << type;
  }
  return made;
}

void VexaCloud::sendCustomVideoData(VexaVideoStreamType type,
                                    VexaVideoFrame* frame) {
  if (!frame || frame->width == 0 || frame->height == 0 ||
      frame->bufferType == VexaVideoBufferType_Unknown ||
      (frame->bufferType == VexaVideoBufferType_Buffer &&
       (!frame->data || frame->length == 0)) ||
      (frame->bufferType == VexaVideoBufferType_Texture &&
       (!frame->texture || frame->texture->glTextureId == 0))) {
    WarnCustomVideo("sendCustomVideoData with invalid param.");
    return;
  }
  if (frame->videoFormat == VexaVideoPixelFormat_Texture_2D ||
      frame->bufferType == VexaVideoBufferType_Texture) {
    WarnCustomVideo(
        "sendCustomVideoData with texture param is not supported on Windows");
    return;
  }
  if (ToVideoPixelFormat(frame->videoFormat) == video::kPixelFormatUnknown) {
    WarnCustomVideo(
        "sendCustomVideoData with invalid param. frame videoFormat is "
        "VexaVideoPixelFormat_Unknown");
    return;
  }
  std::shared_ptr<video::NativePixelFrame> made;
  {
    mav_base::AutoLock hold(custom_capture_lock_);
    made = MakeCustomFrame(type, *frame);
  }
  if (made)
    pipeline_->SendCustomVideoData(static_cast<Internal>(type),
                                   std::move(made));
}

// Messages.

bool VexaCloud::sendCustomCmdMsg(uint32_t cmdId,
                                 const uint8_t* data,
                                 uint32_t dataSize,
                                 bool reliable,
                                 bool ordered) {
  if (!data || dataSize == 0)
    return false;
  return pipeline_->SendCustomCmdMsg(
      cmdId, std::string(reinterpret_cast<const char*>(data), dataSize),
      reliable, ordered);
}

bool VexaCloud::sendSEIMsg(const uint8_t* data,
                           uint32_t dataSize,
                           int32_t repeatCount) {
  if (!data || dataSize == 0)
    return false;
  return pipeline_->SendSEIMsg(CopyOnWriteBuffer(data, dataSize), repeatCount);
}

// Frame listeners.

int VexaCloud::setLocalVideoProcessCallback(VexaVideoPixelFormat pixelFormat,
                                            VexaVideoBufferType bufferType,
                                            IVexaVideoFrameCallback* callback) {
  client_->SetVideoFrameCallback(callback);
  pipeline_->SetVideoDataClient(client_);
  pipeline_->EnableVideoCustomPreprocess(callback != nullptr, kBig,
                                         ToVideoPixelFormat(pixelFormat),
                                         ToVideoBufferType(bufferType));
  return 0;
}

int VexaCloud::setLocalVideoRenderCallback(VexaVideoPixelFormat pixelFormat,
                                           VexaVideoBufferType bufferType,
                                           IVexaVideoRenderCallback* callback) {
  if (!CheckRenderFormat("setLocalVideoRenderCallback", pixelFormat, bufferType,
                         callback))
    return -1;
  return SetRenderCallback(std::string(), pixelFormat, bufferType, callback);
}

int VexaCloud::setRemoteVideoRenderCallback(
    const char* userId,
    VexaVideoPixelFormat pixelFormat,
    VexaVideoBufferType bufferType,
    IVexaVideoRenderCallback* callback) {
  if (!CheckRenderFormat("setRemoteVideoRenderCallback", pixelFormat,
                         bufferType, callback))
    return -1;
  return SetRenderCallback(MakeString(userId), pixelFormat, bufferType,
                           callback);
}

int VexaCloud::SetRenderCallback(const std::string& user_id,
                                 VexaVideoPixelFormat pixelFormat,
                                 VexaVideoBufferType bufferType,
                                 IVexaVideoRenderCallback* callback) {
  client_->SetUserCustomRenderCallback(user_id, callback);
  pipeline_->SetVideoDataClient(client_);
  const video::PixelFormat format = ToVideoPixelFormat(pixelFormat);
  const video::BufferType kind = RenderBufferKind(bufferType);
  pipeline_->EnableVideoCustomRender(callback != nullptr, user_id, kBig, format,
                                     kind);
  pipeline_->EnableVideoCustomRender(callback != nullptr, user_id, kSub, format,
                                     kind);
  return 0;
}

int VexaCloud::setAudioFrameCallback(IVexaAudioFrameCallback* callback) {
  client_->SetAudioFrameCallback(callback);
  pipeline_->SetAudioDataClient(client_);
  pipeline_->EnableAudioFrameNotification(callback != nullptr);
  return 0;
}

void VexaCloud::showDebugView(int showType) {
  if (showType == 0)
    pipeline_->ShowDebugView(false);
  else if (showType == 1 || showType == 2)
    pipeline_->ShowDebugView(true);
}

void VexaCloud::switchRoom(const VexaSwitchRoomConfig& config) {
  pipeline_->SwitchRoom(ToInternalVexaSwitchRoomConfig(config));
}

void VexaCloud::setVideoEncoderParam(const VexaVideoEncParam& params) {
  pipeline_->SetVideoEncoderParam(kBig, ToInternalVexaVideoEncParams(params));
}

void VexaCloud::setSubStreamEncoderParam(const VexaVideoEncParam& params) {
  pipeline_->SetVideoEncoderParam(kSub, ToInternalVexaVideoEncParams(params));
}

void VexaCloud::enableSmallVideoStream(
    bool enable,
    const VexaVideoEncParam& smallVideoEncParam) {
  pipeline_->SetVideoEncoderParam(
      kSmall, ToInternalVexaVideoEncParams(smallVideoEncParam));
  pipeline_->EnableSmallVideoStream(enable);
}

void VexaCloud::enableAudioVolumeEvaluation(
    bool enable,
    const VexaAudioVolumeEvaluateParams& params) {
  pipeline_->EnableAudioVolumeEvaluation(enable, params.interval,
                                         params.enableVadDetection,
                                         params.enableSpectrumCalculation);
}

void VexaCloud::setRemoteAudioParallelParams(
    const VexaAudioParallelParams& params) {
  pipeline_->SetRemoteAudioParallelParams(ToRemoteAudioSelectorParams(params));
}

void VexaCloud::enable3DSpatialAudioEffect(bool enabled) {
  pipeline_->Enable3DSpatialAudioEffect(enabled);
}

void VexaCloud::updateSelf3DSpatialPosition(int position[3],
                                            float axisForward[3],
                                            float axisRight[3],
                                            float axisUp[3]) {
  pipeline_->UpdateSelf3DSpatialPosition(position, axisForward, axisRight,
                                         axisUp);
}

void VexaCloud::updateRemote3DSpatialPosition(const char* userId,
                                              int position[3]) {
  pipeline_->UpdateRemote3DSpatialPosition(MakeString(userId), position);
}

void VexaCloud::set3DSpatialReceivingRange(const char* userId, int range) {
  pipeline_->Set3DSpatialReceivingRange(MakeString(userId), range);
}

void VexaCloud::setSystemAudioLoopbackVolume(uint32_t volume) {
  pipeline_->SetSystemAudioLoopbackVolume(volume);
}

void VexaCloud::startScreenCapture(void* view,
                                   VexaVideoStreamType streamType,
                                   VexaVideoEncParam* encParam) {
  const Internal type = ToInternalVexaStreamType(streamType);
  screen_stream_type_.store(type);
  video::VideoCaptureParams capture;
  capture.source = video::kVideoSourceTypeScreenShare;
  pipeline_->StartScreenCapture(type, capture);
  if (encParam)
    pipeline_->SetVideoEncoderParam(type,
                                    ToInternalVexaVideoEncParams(*encParam));
  pipeline_->UpdateLocalView(type, ToInternalView(view));
}

void VexaCloud::startScreenCapture(void* view) {
  startScreenCapture(view, VexaVideoStreamTypeSub, nullptr);
}

void VexaCloud::pauseScreenCapture() {
  pipeline_->PauseScreenCapture(
      static_cast<Internal>(screen_stream_type_.load()));
}

void VexaCloud::resumeScreenCapture() {
  pipeline_->ResumeScreenCapture(
      static_cast<Internal>(screen_stream_type_.load()));
}

namespace {
// The app's frame as an engine frame with a copy of its bytes.
audio::AudioFrame ToInternalAudioFrame(const VexaAudioFrame& frame) {
  audio::AudioFrame out;
  out.SetSampleRate(static_cast<int32_t>(frame.sampleRate));
  out.SetChannels(static_cast<int32_t>(frame.channel));
  out.SetTimestampInMs(static_cast<uint32_t>(frame.timestamp));
  if (frame.data && frame.length > 0)
    out.SetData(frame.data, frame.length);
  return out;
}
}  // namespace

void VexaCloud::enableCustomAudioCapture(bool enable) {
  pipeline_->EnableCustomAudioCapture(enable);
}

void VexaCloud::sendCustomAudioData(VexaAudioFrame* frame) {
  if (frame)
    pipeline_->SendCustomAudioData(ToInternalAudioFrame(*frame));
}

void VexaCloud::enableMixExternalAudioFrame(bool enablePublish,
                                            bool enablePlayout) {
  pipeline_->EnableMixExternalAudioFrame(enablePublish, enablePlayout);
}

int VexaCloud::mixExternalAudioFrame(VexaAudioFrame* frame) {
  if (!frame)
    return -1;
  return pipeline_->MixExternalAudioFrame(ToInternalAudioFrame(*frame));
}

void VexaCloud::setMixExternalAudioVolume(int publishVolume,
                                          int playoutVolume) {
  pipeline_->SetMixExternalAudioVolume(publishVolume, playoutVolume);
}

void VexaCloud::enableCustomAudioRendering(bool enable) {
  pipeline_->EnableCustomAudioRendering(enable);
}

void VexaCloud::getCustomAudioRenderingFrame(VexaAudioFrame* frame) {
  if (!frame)
    return;
  audio::AudioFrame out(frame->length);
  out.SetSampleRate(static_cast<int32_t>(frame->sampleRate));
  out.SetChannels(static_cast<int32_t>(frame->channel));
  out.SetSize(frame->length);
  pipeline_->GetCustomAudioRenderingFrame(&out);
  const size_t filled = std::min<size_t>(out.GetSize(), frame->length);
  if (frame->data && filled > 0 && out.GetData())
    memcpy(frame->data, out.GetData(), filled);
}

uint64_t VexaCloud::generateCustomPTS() {
  return PTS::NowMs();
}

void VexaCloud::setLogCompressEnabled(bool enabled) {
  vexa::Pipeline::SetLogCompressEnabled(enabled);
}

void VexaCloud::startPublishCDNStream(const VexaPublishCDNParam& param) {
  pipeline_->StartPublishCDNStream(ToThirdPartyCdnConfig(param));
}

void VexaCloud::stopPublishCDNStream() {
  pipeline_->StopPublishCDNStream();
}

void VexaCloud::setMixTranscodingConfig(VexaTranscodingConfig* config) {
  pipeline_->SetMixTranscodingConfig(config ? ToMixedTranscodingConfig(*config)
                                            : nullptr);
}

void VexaCloud::startPublishMediaStream(VexaPublishTarget* target,
                                        VexaStreamEncoderParam* params,
                                        VexaStreamMixingConfig* config) {
  pipeline_->StartPublishMediaStream(ToVexaPublishTarget(target),
                                     ToVexaStreamEncoderParams(params),
                                     ToVexaStreamMixingConfig(config));
}

void VexaCloud::updatePublishMediaStream(const char* taskId,
                                         VexaPublishTarget* target,
                                         VexaStreamEncoderParam* params,
                                         VexaStreamMixingConfig* config) {
  pipeline_->UpdatePublishMediaStream(
      MakeString(taskId), ToVexaPublishTarget(target),
      ToVexaStreamEncoderParams(params), ToVexaStreamMixingConfig(config));
}

void VexaCloud::stopPublishMediaStream(const char* taskId) {
  pipeline_->StopPublishMediaStream(MakeString(taskId));
}

void VexaCloud::setBeautyStyle(VexaBeautyStyle style,
                               uint32_t beautyLevel,
                               uint32_t whitenessLevel,
                               uint32_t ruddinessLevel) {
  void* found = nullptr;
  pipeline_->QueryBeautyInterface(&found);
  auto* beauty = static_cast<vexa::BeautyInterface*>(found);
  if (!beauty)
    return;
  beauty->SetBeautyStyle(
      static_cast<video::BeautyStyle>(ToInternalVideoBeautyStyle(style)));
  beauty->SetBeautyLevel(static_cast<float>(beautyLevel));
  beauty->SetWhitenessLevel(static_cast<float>(whitenessLevel));
  beauty->SetRuddyLevel(static_cast<float>(ruddinessLevel));
}

void VexaCloud::setWaterMark(VexaVideoStreamType streamType,
                             const char* srcData,
                             VexaWaterMarkSrcType srcType,
                             uint32_t nWidth,
                             uint32_t nHeight,
                             float xOffset,
                             float yOffset,
                             float fWidthRatio,
                             bool isVisibleOnLocalPreview) {
  // Bytes: width x height x 4 of them (the count wraps as the face's
  // 32-bit sizes do).
  const uint32_t length = nWidth * nHeight * 4;
  pipeline_->SetWatermark(
      ToInternalVexaStreamType(streamType),
      ToNativeImage(srcData, length, srcType, nWidth, nHeight), xOffset,
      yOffset, fWidthRatio, isVisibleOnLocalPreview);
}

// The callback adapter.

VexaCloud::VexaCloudPipelineClient::VexaCloudPipelineClient() = default;
VexaCloud::VexaCloudPipelineClient::~VexaCloudPipelineClient() = default;

bool VexaCloud::VexaCloudPipelineClient::AddCallback(
    IVexaCloudCallback* callback) {
  if (!callback)
    return false;
  mav_base::AutoLock hold(lock_);
  if (std::find(listeners_.begin(), listeners_.end(), callback) !=
      listeners_.end())
    return false;
  listeners_.push_back(callback);
  return true;
}

void VexaCloud::VexaCloudPipelineClient::RemoveCallback(
    IVexaCloudCallback* callback) {
  mav_base::AutoLock hold(lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), callback);
  if (it != listeners_.end())
    listeners_.erase(it);
}

void VexaCloud::VexaCloudPipelineClient::ForEach(
    const std::function<void(IVexaCloudCallback*)>& event) {
  std::vector<IVexaCloudCallback*> listeners;
  {
    mav_base::AutoLock hold(lock_);
    listeners = listeners_;
  }
  for (IVexaCloudCallback* listener : listeners) {
    // One removed by an earlier listener of this event is skipped.
    bool listed;
    {
      mav_base::AutoLock hold(lock_);
      listed = std::find(listeners_.begin(), listeners_.end(), listener) !=
               listeners_.end();
    }
    if (listed)
      event(listener);
  }
}

void VexaCloud::VexaCloudPipelineClient::OnEnterRoom(int result,
                                                     const std::string&) {
  ForEach([result](IVexaCloudCallback* l) { l->onEnterRoom(result); });
}

void VexaCloud::VexaCloudPipelineClient::OnExitRoom(int code,
                                                    const std::string&) {
  ForEach([code](IVexaCloudCallback* l) { l->onExitRoom(code); });
}

void VexaCloud::VexaCloudPipelineClient::OnError(ZyMavelError error,
                                                 const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onError(static_cast<int32_t>(error), message.c_str(), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnWarning(ZyMavelWarning warning,
                                                   const std::string& message,
                                                   const mav_base::Value&) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onWarning(static_cast<int32_t>(warning), message.c_str(), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserOnline(
    const std::string& user_id) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteUserEnterRoom(user_id.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserOffline(
    const std::string& user_id,
    uint32_t reason) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteUserLeaveRoom(user_id.c_str(), static_cast<int32_t>(reason));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserAudioAvailable(
    const std::string& user_id,
    bool available) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onUserAudioAvailable(user_id.c_str(), available);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnFirstAudioFrame(
    const std::string& user_id) {
  ForEach(
      [&](IVexaCloudCallback* l) { l->onFirstAudioFrame(user_id.c_str()); });
}

void VexaCloud::VexaCloudPipelineClient::OnSendFirstLocalAudioFrame() {
  ForEach([](IVexaCloudCallback* l) { l->onSendFirstLocalAudioFrame(); });
}

void VexaCloud::VexaCloudPipelineClient::OnMicDidReady() {
  ForEach([](IVexaCloudCallback* l) { l->onMicDidReady(); });
}

void VexaCloud::VexaCloudPipelineClient::OnConnectionLost() {
  ForEach([](IVexaCloudCallback* l) { l->onConnectionLost(); });
}

void VexaCloud::VexaCloudPipelineClient::OnTryToReconnect() {
  ForEach([](IVexaCloudCallback* l) { l->onTryToReconnect(); });
}

void VexaCloud::VexaCloudPipelineClient::OnConnectionRecovery() {
  ForEach([](IVexaCloudCallback* l) { l->onConnectionRecovery(); });
}

void VexaCloud::VexaCloudPipelineClient::OnUserVoiceVolume(
    const std::vector<vexa::internal::VexaVolumeInfo>& volumes,
    uint32_t total_volume) {
  std::vector<VexaVolumeInfo> out(volumes.size());
  for (size_t i = 0; i < volumes.size(); ++i) {
    out[i].userId = volumes[i].user_id.c_str();
    out[i].volume = volumes[i].volume;
    out[i].vad = volumes[i].vad;
    out[i].spectrumData = volumes[i].spectrum_data.empty()
                              ? nullptr
                              : volumes[i].spectrum_data.data();
    out[i].spectrumDataLength =
        static_cast<uint32_t>(volumes[i].spectrum_data.size());
  }
  ForEach([&](IVexaCloudCallback* l) {
    l->onUserVoiceVolume(out.empty() ? nullptr : out.data(),
                         static_cast<uint32_t>(out.size()), total_volume);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStatsCollected(
    const vexa::internal::VexaStatistics& statistics) {
  std::vector<VexaLocalStatistics> local(statistics.local_statistics.size());
  for (size_t i = 0; i < local.size(); ++i) {
    const auto& in = statistics.local_statistics[i];
    local[i].width = in.width;
    local[i].height = in.height;
    local[i].frameRate = in.frame_rate;
    local[i].videoBitrate = in.video_bitrate;
    local[i].audioSampleRate = in.audio_sample_rate;
    local[i].audioBitrate = in.audio_bitrate;
    local[i].streamType = static_cast<uint32_t>(in.stream_type);
    local[i].audioCaptureState = in.audio_capture_state;
  }
  std::vector<VexaRemoteStatistics> remote(statistics.remote_statistics.size());
  for (size_t i = 0; i < remote.size(); ++i) {
    const auto& in = statistics.remote_statistics[i];
    VexaRemoteStatistics& r = remote[i];
    r.userId = in.user_id.c_str();
    r.audioPacketLoss = in.audio_packet_loss;
    r.videoPacketLoss = in.video_packet_loss;
    r.width = in.width;
    r.height = in.height;
    r.frameRate = in.frame_rate;
    r.videoBitrate = in.video_bitrate;
    r.audioSampleRate = in.audio_sample_rate;
    r.audioBitrate = in.audio_bitrate;
    r.jitterBufferDelay = in.jitter_buffer_delay;
    r.point2PointDelay = in.point2point_delay;
    r.audioTotalBlockTime = in.audio_total_block_time;
    r.audioBlockRate = in.audio_block_rate;
    r.videoTotalBlockTime = in.video_total_block_time;
    r.videoBlockRate = in.video_block_rate;
    r.remoteNetworkUplinkLoss = in.remote_network_uplink_loss;
    r.remoteNetworkRTT = in.remote_network_rtt;
    r.streamType = static_cast<uint32_t>(in.stream_type);
  }
  VexaStatistics out;
  out.appCpu = statistics.app_cpu;
  out.systemCpu = statistics.system_cpu;
  // A loss with no stream of its direction means nothing to the app.
  out.upLoss = local.empty() ? 0 : statistics.up_loss;
  out.downLoss = remote.empty() ? 0 : statistics.down_loss;
  out.rtt = statistics.rtt;
  out.gatewayRtt = statistics.gateway_rtt;
  out.sentBytes = statistics.sent_bytes;
  out.receivedBytes = statistics.received_bytes;
  out.localStatisticsArray = local.empty() ? nullptr : local.data();
  out.localStatisticsArraySize = static_cast<uint32_t>(local.size());
  out.remoteStatisticsArray = remote.empty() ? nullptr : remote.data();
  out.remoteStatisticsArraySize = static_cast<uint32_t>(remote.size());
  ForEach([&](IVexaCloudCallback* l) { l->onStatistics(out); });
}

void VexaCloud::VexaCloudPipelineClient::OnNetworkQuality(
    const vexa::internal::VexaQualityInfo& local,
    const std::vector<vexa::internal::VexaQualityInfo>& remote) {
  VexaQualityInfo local_out;
  local_out.userId = local.user_id.c_str();
  local_out.quality = local.quality;
  std::vector<VexaQualityInfo> remote_out(remote.size());
  for (size_t i = 0; i < remote.size(); ++i) {
    remote_out[i].userId = remote[i].user_id.c_str();
    remote_out[i].quality = remote[i].quality;
  }
  ForEach([&](IVexaCloudCallback* l) {
    l->onNetworkQuality(local_out,
                        remote_out.empty() ? nullptr : remote_out.data(),
                        static_cast<uint32_t>(remote_out.size()));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSwitchRoom(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onSwitchRoom(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSwitchRole(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onSwitchRole(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserVideoAvailable(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    bool available) {
  if (type == kBig) {
    ForEach([&](IVexaCloudCallback* l) {
      l->onUserVideoAvailable(user_id.c_str(), available);
    });
  } else if (type == kSub) {
    ForEach([&](IVexaCloudCallback* l) {
      l->onUserSubStreamAvailable(user_id.c_str(), available);
    });
  }
}

void VexaCloud::VexaCloudPipelineClient::OnConnectOtherRoom(
    const std::string&,
    const std::string& user_id,
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onConnectOtherRoom(user_id.c_str(), static_cast<int32_t>(error),
                          message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnDisconnectOtherRoom(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onDisconnectOtherRoom(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStartPublishing(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStartPublishing(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStopPublishing(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStopPublishing(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnFirstVideoFrame(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    uint32_t width,
    uint32_t height) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onFirstVideoFrame(
        user_id.c_str(), static_cast<VexaVideoStreamType>(type),
        static_cast<int32_t>(width), static_cast<int32_t>(height));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSendFirstLocalVideoFrame(
    vexa::internal::VexaVideoStreamType type) {
  ForEach([type](IVexaCloudCallback* l) {
    l->onSendFirstLocalVideoFrame(static_cast<VexaVideoStreamType>(type));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnCameraDidReady() {
  ForEach([](IVexaCloudCallback* l) { l->onCameraDidReady(); });
}

void VexaCloud::VexaCloudPipelineClient::OnScreenCaptureStarted() {
  ForEach([](IVexaCloudCallback* l) { l->onScreenCaptureStarted(); });
}

void VexaCloud::VexaCloudPipelineClient::OnScreenCaptureStopped(int reason) {
  ForEach(
      [reason](IVexaCloudCallback* l) { l->onScreenCaptureStoped(reason); });
}

void VexaCloud::VexaCloudPipelineClient::OnScreenCapturePaused(int reason) {
  ForEach(
      [reason](IVexaCloudCallback* l) { l->onScreenCapturePaused(reason); });
}

void VexaCloud::VexaCloudPipelineClient::OnScreenCaptureResumed(int reason) {
  ForEach(
      [reason](IVexaCloudCallback* l) { l->onScreenCaptureResumed(reason); });
}

void VexaCloud::VexaCloudPipelineClient::OnCustomMessageReceived(
    const std::string& user_id,
    uint32_t cmd_id,
    uint32_t sequence,
    const std::string& message,
    uint32_t size) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRecvCustomCmdMsg(user_id.c_str(), cmd_id, sequence,
                          reinterpret_cast<const uint8_t*>(message.data()),
                          size);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnCustomMessageMissed(
    const std::string& user_id,
    uint32_t cmd_id,
    int32_t error,
    uint32_t missed) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onMissCustomCmdMsg(user_id.c_str(), cmd_id, error, missed);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSEIMessageReceived(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType,
    const CopyOnWriteBuffer& message,
    unsigned char) {
  const uint8_t* bytes = message.empty() ? nullptr : message.cdata();
  const uint32_t size = static_cast<uint32_t>(message.size());
  ForEach([&](IVexaCloudCallback* l) {
    l->onRecvSEIMsg(user_id.c_str(), bytes, size);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnLocalRecordBegin(
    int32_t code,
    const std::string& path) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onLocalRecordBegin(code, path.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnLocalRecording(
    int64_t duration_ms,
    const std::string& path) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onLocalRecording(duration_ms, path.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnLocalRecordComplete(
    int32_t code,
    const std::string& path) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onLocalRecordComplete(code, path.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSpeedTest(
    const ::vexa::SpeedInfo& info,
    uint32_t finished,
    uint32_t total) {
  VexaSpeedTestResult result;
  result.ip = info.ip.c_str();
  result.quality = static_cast<int32_t>(info.quality);
  result.upLostRate = info.up_lost_rate;
  result.downLostRate = info.down_lost_rate;
  result.rtt = info.rtt;
  ForEach(
      [&](IVexaCloudCallback* l) { l->onSpeedTest(result, finished, total); });
}

void VexaCloud::VexaCloudPipelineClient::OnSpeedTest(
    const ::vexa::SpeedInfo& info) {
  VexaSpeedTestResult result;
  result.success = info.success;
  result.errMsg = info.error_message.c_str();
  result.ip = info.ip.c_str();
  result.quality = static_cast<int32_t>(info.quality);
  result.upLostRate = info.up_lost_rate;
  result.downLostRate = info.down_lost_rate;
  result.rtt = info.rtt;
  result.availableUpBandwidth = info.available_up_bandwidth;
  result.availableDownBandwidth = info.available_down_bandwidth;
  ForEach([&](IVexaCloudCallback* l) { l->onSpeedTestResult(result); });
}

void VexaCloud::VexaCloudPipelineClient::OnStartPublishCDNStream(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStartPublishCDNStream(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStopPublishCDNStream(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onStopPublishCDNStream(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnSetMixTranscodingConfig(
    ZyMavelError error,
    const std::string& message) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onSetMixTranscodingConfig(static_cast<int32_t>(error), message.c_str());
  });
}

void VexaCloud::VexaCloudPipelineClient::OnRemoteVideoStatusUpdate(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    vexa::internal::VexaAVStatusType status,
    vexa::internal::VexaAVStatusChangeReason reason) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteVideoStatusUpdated(
        user_id.c_str(), ToExternalVexaVideoStreamType(type),
        static_cast<VexaAVStatusType>(status),
        static_cast<VexaAVStatusChangeReason>(reason), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnRemoteAudioStatusUpdate(
    const std::string& user_id,
    vexa::internal::VexaAVStatusType status,
    vexa::internal::VexaAVStatusChangeReason reason) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onRemoteAudioStatusUpdated(
        user_id.c_str(), static_cast<VexaAVStatusType>(status),
        static_cast<VexaAVStatusChangeReason>(reason), nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUserVideoSizeChanged(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    uint32_t width,
    uint32_t height) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onUserVideoSizeChanged(
        user_id.c_str(), ToExternalVexaVideoStreamType(type),
        static_cast<int32_t>(width), static_cast<int32_t>(height));
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStartPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  std::string extra = extra_info;
  ForEach([&](IVexaCloudCallback* l) {
    l->onStartPublishMediaStream(task_id.c_str(), static_cast<int32_t>(error),
                                 message.c_str(), &extra);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnUpdatePublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  std::string extra = extra_info;
  ForEach([&](IVexaCloudCallback* l) {
    l->onUpdatePublishMediaStream(task_id.c_str(), static_cast<int32_t>(error),
                                  message.c_str(), &extra);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnStopPublishMediaStream(
    const std::string& task_id,
    ZyMavelError error,
    const std::string& message,
    const std::string& extra_info) {
  std::string extra = extra_info;
  ForEach([&](IVexaCloudCallback* l) {
    l->onStopPublishMediaStream(task_id.c_str(), static_cast<int32_t>(error),
                                message.c_str(), &extra);
  });
}

void VexaCloud::VexaCloudPipelineClient::OnCdnStreamStateChanged(
    const std::string& cdn_url,
    uint32_t status,
    ZyMavelError error,
    const std::string& message,
    const std::string&) {
  ForEach([&](IVexaCloudCallback* l) {
    l->onCdnStreamStateChanged(cdn_url.c_str(), status,
                               static_cast<int32_t>(error), message.c_str(),
                               nullptr);
  });
}

void VexaCloud::VexaCloudPipelineClient::SetUserCustomRenderCallback(
    const std::string& user_id,
    IVexaVideoRenderCallback* callback) {
  mav_base::AutoLock hold(lock_);
  if (callback)
    renderers_[user_id] = callback;
  else
    renderers_.erase(user_id);
}

void VexaCloud::VexaCloudPipelineClient::SetVideoFrameCallback(
    IVexaVideoFrameCallback* callback) {
  mav_base::AutoLock hold(video_lock_);
  video_listener_ = callback;
}

void VexaCloud::VexaCloudPipelineClient::SetAudioFrameCallback(
    IVexaAudioFrameCallback* callback) {
  mav_base::AutoLock hold(audio_lock_);
  audio_listener_ = callback;
}

void VexaCloud::VexaCloudPipelineClient::OnSnapshotComplete(
    const std::string& user_id,
    VexaVideoStreamType type,
    vexa::PipelineInterface::ImageHandle image) {
  const VexaVideoStreamType external = ToExternalVexaVideoStreamType(type);
  if (!image || !image->get()) {
    ForEach([&](IVexaCloudCallback* l) {
      l->onSnapshotComplete(user_id.c_str(), external, nullptr, 0, 0, 0,
                            VexaVideoPixelFormat_BGRA32);
    });
    return;
  }
  // The pixels stay alive until the last listener has returned.
  vexa::internal::VexaImageBuffer pixels = ConvertToExternalImage(image->get());
  if (pixels.buffer.empty()) {
    LOG(WARNING) << "snapshot of " << user_id << " not reported: no pixels";
    return;
  }
  char* data = pixels.buffer.data<char>();
  const uint32_t length = static_cast<uint32_t>(pixels.buffer.size());
  ForEach([&](IVexaCloudCallback* l) {
    l->onSnapshotComplete(user_id.c_str(), external, data, length, pixels.width,
                          pixels.height, VexaVideoPixelFormat_BGRA32);
  });
}

std::shared_ptr<video::NativePixelFrame>
VexaCloud::VexaCloudPipelineClient::OnPreprocessVideoFrame(
    vexa::internal::VexaVideoStreamType,
    std::shared_ptr<video::NativePixelFrame> source,
    std::shared_ptr<video::NativePixelFrame> destination) {
  if (!source || !destination)
    return nullptr;
  VexaVideoFrame src;
  VexaVideoFrame dst;
  VexaTexture src_texture;
  VexaTexture dst_texture;
  if (!ToVexaVideoFrame(*source, &src, &src_texture) ||
      !ToVexaVideoFrame(*destination, &dst, &dst_texture))
    return nullptr;
  mav_base::AutoLock hold(video_lock_);
  if (!video_listener_ || video_listener_->onProcessVideoFrame(&src, &dst) != 0)
    return nullptr;
  return destination;
}

void VexaCloud::VexaCloudPipelineClient::OnRenderVideoFrame(
    const std::string& user_id,
    vexa::internal::VexaVideoStreamType type,
    std::shared_ptr<video::NativePixelFrame> frame) {
  if (!frame)
    return;
  // On the stack: a frame reaches its renderer without a heap block.
  VexaVideoFrame record;
  VexaTexture texture;
  if (!ToVexaVideoFrame(*frame, &record, &texture))
    return;
  IVexaVideoRenderCallback* renderer = nullptr;
  {
    mav_base::AutoLock hold(lock_);
    auto it = renderers_.find(user_id);
    if (it != renderers_.end())
      renderer = it->second;
  }
  if (renderer) {
    renderer->onRenderVideoFrame(user_id.c_str(),
                                 ToExternalVexaVideoStreamType(type), &record);
  }
}

void VexaCloud::VexaCloudPipelineClient::OnCaptureProcessedData(
    audio::AudioFrame* frame) {
  if (!frame)
    return;
  mav_base::AutoLock hold(audio_lock_);
  if (!audio_listener_)
    return;
  VexaAudioFrame out = ToExternalAudioFrame(frame);
  audio_listener_->onCapturedRawAudioFrame(&out);
}

void VexaCloud::VexaCloudPipelineClient::OnPlayoutData(
    audio::AudioFrame* frame) {
  if (!frame)
    return;
  mav_base::AutoLock hold(audio_lock_);
  if (!audio_listener_)
    return;
  VexaAudioFrame out = ToExternalAudioFrame(frame);
  audio_listener_->onMixedPlayAudioFrame(&out);
}

void VexaCloud::VexaCloudPipelineClient::OnLocalAudioStreamData(
    audio::AudioFrame* frame) {
  if (!frame)
    return;
  mav_base::AutoLock hold(audio_lock_);
  if (!audio_listener_)
    return;
  VexaAudioFrame out = ToExternalAudioFrame(frame);
  audio_listener_->onLocalProcessedAudioFrame(&out);
  if (!out.extraData || out.extraDataLength == 0)
    return;
  if (out.extraDataLength > kMaxExtraDataLength) {
    LOG(WARNING) << "Audioframe.extraData length need to be under 100!";
    return;
  }
  frame->SetExtraData(out.extraData, out.extraDataLength);
}

void VexaCloud::VexaCloudPipelineClient::OnRemoteAudioStreamData(
    audio::AudioFrame* frame,
    const std::string& user_id) {
  if (!frame)
    return;
  mav_base::AutoLock hold(audio_lock_);
  if (!audio_listener_)
    return;
  VexaAudioFrame out = ToExternalAudioFrame(frame);
  if (frame->GetExtraSize() > 0) {
    remote_extra_ = std::move(frame->MoveExtraData());
    out.extraData = remote_extra_.data();
    out.extraDataLength = static_cast<uint32_t>(remote_extra_.size());
  }
  audio_listener_->onRemoteUserAudioFrame(&out, user_id.c_str());
  remote_extra_ = CopyOnWriteBuffer();
}

}  // namespace mavel

mavel::IVexaCloud* getVexaShareInstance() {
  return mavel::IVexaCloud::getVexaShareInstance();
}

void destroyVexaShareInstance() {
  mavel::IVexaCloud::destroyVexaShareInstance();
}
