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
  StopLogDelivery();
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

}  // namespace mavel

mavel::IVexaCloud* getVexaShareInstance() {
  return mavel::IVexaCloud::getVexaShareInstance();
}

void destroyVexaShareInstance() {
  mavel::IVexaCloud::destroyVexaShareInstance();
}
