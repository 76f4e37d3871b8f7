#include "sdk/vexa/experimental_command_target.h"

#include <utility>

#include "audio/audio_engine.h"
#include "audio/device/audio_device.h"
#include "audio/dsp_processing/audio_3a_processor_manager.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/log/online_logger.h"
#include "mavel_base/system/system_info.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/common/manager/device_manager.h"
#include "sdk/vexa/media/audio_custom_track.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_recording_wrapper.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/local_video_stream.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "sdk/vexa/vexa_server_config_storage_helper.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_conversions.h"

namespace mavel {
namespace vexa {

namespace {

internal::VexaVideoStreamType ToApiStream(int stream) {
  return static_cast<internal::VexaVideoStreamType>(stream);
}

// The local stream of an API stream type; empty without one.
std::shared_ptr<LocalVideoStream> StreamOf(LocalVideoManager* manager,
                                           int stream) {
  return manager ? manager->GetVideoStream(ToApiStream(stream)) : nullptr;
}

}  // namespace

PipelineCommandTarget::PipelineCommandTarget(
    audio::AudioEngine* audio_engine,
    scoped_refptr<LocalVideoManager> local_video,
    std::shared_ptr<LocalRecordingWrapper> recording,
    Pipeline* pipeline,
    scoped_refptr<OnlineLogger> logger)
    : audio_engine_(audio_engine),
      local_video_(std::move(local_video)),
      recording_(std::move(recording)),
      pipeline_(pipeline),
      logger_(std::move(logger)) {}

PipelineCommandTarget::~PipelineCommandTarget() = default;

void PipelineCommandTarget::SetAecLevel(int level) {
  if (audio::AudioDspConfigManager* dsp =
          audio_engine_ ? audio_engine_->Get3aControlInterface() : nullptr)
    dsp->SetAecEnabledByCustom(level);
}

void PipelineCommandTarget::SetAnsLevel(int level) {
  if (audio::AudioDspConfigManager* dsp =
          audio_engine_ ? audio_engine_->Get3aControlInterface() : nullptr)
    dsp->SetAnsEnabledByCustom(level);
}

void PipelineCommandTarget::SetAgcLevel(int level) {
  if (audio::AudioDspConfigManager* dsp =
          audio_engine_ ? audio_engine_->Get3aControlInterface() : nullptr)
    dsp->SetAgcEnabledByCustom(level);
}

void PipelineCommandTarget::SetAIDenoiseEnabled(bool enable) {
  if (audio::AudioDspConfigManager* dsp =
          audio_engine_ ? audio_engine_->Get3aControlInterface() : nullptr)
    dsp->SetAIDenoiseEnabled(enable);
}

void PipelineCommandTarget::SetDspCustomImplement(int64_t creator,
                                                  int64_t destroyer) {
  if (audio::AudioDspConfigManager* dsp =
          audio_engine_ ? audio_engine_->Get3aControlInterface() : nullptr)
    dsp->SetCustomImplement(creator, destroyer);
}

void PipelineCommandTarget::SetProcessorCustomImplement(int64_t creator,
                                                        int64_t destroyer) {
  if (audio::Audio3aProcessorManager* manager =
          audio_engine_ ? audio_engine_->Get3aProcessorManager() : nullptr)
    manager->SetCustomImplement(creator, destroyer);
}

void PipelineCommandTarget::SetExternalAudioReferenceEnabled(bool enable) {
  if (audio::Audio3aProcessorManager* manager =
          audio_engine_ ? audio_engine_->Get3aProcessorManager() : nullptr)
    manager->SetExternalAudioReferenceEnabled(enable);
}

void PipelineCommandTarget::AppendExternalAudioReferencePCM(const void* data,
                                                            int size,
                                                            int sample_rate,
                                                            int channels) {
  if (audio::Audio3aProcessorManager* manager =
          audio_engine_ ? audio_engine_->Get3aProcessorManager() : nullptr)
    manager->AppendExternalAudioReferencePCM(data, size, sample_rate, channels);
}

int64_t PipelineCommandTarget::GetEchoDelayInMS() {
  audio::Audio3aProcessorManager* manager =
      audio_engine_ ? audio_engine_->Get3aProcessorManager() : nullptr;
  return manager ? manager->GetEchoDelayInMS() : 0;
}

void PipelineCommandTarget::EnableHowlingDetect(bool enable) {
  if (audio_engine_)
    audio_engine_->EnableHowlingDetect(enable);
}

void PipelineCommandTarget::EnableHowlingSuppression(bool enable) {
  if (audio_engine_)
    audio_engine_->EnableHowlingSuppression(enable);
}

void PipelineCommandTarget::SetAudioEngineChorus(bool enable) {
  if (audio_engine_)
    audio_engine_->SetChorusEnable(enable);
}

void PipelineCommandTarget::SetLowLatencyModeEnabled(bool enable) {
  if (audio::AudioDevice* device =
          audio_engine_ ? audio_engine_->GetDevice() : nullptr)
    device->SetLowLatencyModeEnabled(enable);
}

void PipelineCommandTarget::SetBluetoothA2DPEnabled(bool enable) {
  if (audio::AudioDevice* device =
          audio_engine_ ? audio_engine_->GetDevice() : nullptr)
    device->SetBluetoothA2DPEnabled(enable);
}

void PipelineCommandTarget::SetSpatializerAttenuationCurve(float ratio) {
  if (audio::AudioSpatialEffectorInterface* spatial =
          audio_engine_ ? audio_engine_->GetAudioSpatialEffectorInterface()
                        : nullptr)
    spatial->SetSpatializerAttenuationCurve(ratio);
}

void PipelineCommandTarget::SetAudioQualityByCustom(
    const audio::AudioQualityParams& params) {
  if (local_audio_)
    local_audio_->SetAudioQualityByCustom(params);
}

void PipelineCommandTarget::SetLocalAudioMuteMode(int mode) {
  if (local_audio_)
    local_audio_->SetMuteMode(mode);
}

void PipelineCommandTarget::SetBgmPublishDelay(int delay) {
  if (local_audio_)
    local_audio_->SetBgmPublishDelay(delay);
}

void PipelineCommandTarget::SetMixExternalAudioPublishDelay(int delay) {
  if (custom_track_)
    custom_track_->SetMixExternalAudioPublishDelay(delay);
}

ExperimentalCommandTarget::EffectResult PipelineCommandTarget::PreloadMusic(
    const ExperimentalMusicPreload& music) {
  if (!pipeline_)
    return EffectResult::kNoPipeline;
  std::shared_ptr<manager::AudioEffectManager> effects =
      pipeline_->GetAudioEffectManager();
  if (!effects)
    return EffectResult::kNoEffectManager;
  manager::internal::AudioMusicParam param;
  param.id = music.id;
  param.path = music.path;
  param.loop_count = music.loop_count;
  param.publish = music.publish;
  param.cache_clean_mode = music.cache_clean_mode;
  param.start_time_ms = music.start_time_ms;
  param.end_time_ms = music.end_time_ms;
  param.enable_seek_precisely = music.enable_seek_precisely;
  effects->PreloadMusic(param);
  return EffectResult::kDone;
}

ExperimentalCommandTarget::EffectResult
PipelineCommandTarget::SetMusicActiveSoundChannel(int64_t music_id,
                                                  int channel) {
  if (!pipeline_)
    return EffectResult::kNoPipeline;
  std::shared_ptr<manager::AudioEffectManager> effects =
      pipeline_->GetAudioEffectManager();
  if (!effects)
    return EffectResult::kNoEffectManager;
  effects->SetMusicActiveSoundChannel(
      music_id, static_cast<audio::AudioBgmActiveSoundChannel>(channel));
  return EffectResult::kDone;
}

void PipelineCommandTarget::StartLocalRecording(
    const internal::VexaLocalRecordingParams& params) {
  if (recording_ && pipeline_)
    pipeline_->StartLocalRecording(params);
}

void PipelineCommandTarget::StopLocalRecording() {
  if (recording_)
    recording_->StopLocalRecording();
}

ServerAudioPlayConfig PipelineCommandTarget::GetStoredAudioPlayConfig() {
  return VexaServerConfigStorageHelper::GetServerAudioPlayConfig(
      PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain));
}

void PipelineCommandTarget::EnableBlackStream(
    const video::VideoCaptureParams& params,
    bool enable) {
  if (pipeline_)
    pipeline_->EnableBlackStream(internal::kVexaVideoStreamTypeBig, params,
                                 enable);
}

void PipelineCommandTarget::SetEncodeParams(
    int stream,
    const internal::VexaVideoEncParams& params) {
  if (pipeline_)
    pipeline_->SetVideoEncoderParam(ToApiStream(stream), params);
}

void PipelineCommandTarget::SetEncoderStrategy(int stream, int strategy) {
  std::shared_ptr<LocalVideoStream> local =
      StreamOf(local_video_.get(), stream);
  if (!local)
    return;
  if (auto producer = local->GetVideoProducer()) {
    producer->SetEncoderStrategy(ToVideoStreamType(ToApiStream(stream)),
                                 static_cast<video::EncoderStrategy>(strategy));
  }
}

void PipelineCommandTarget::SetDecoderStrategy(int codec_type) {
  if (remote_video_) {
    remote_video_->SetDecoderStrategy(
        static_cast<video::DecoderStrategy>(codec_type));
  }
}

void PipelineCommandTarget::EnableBackgroundDecoding(bool enable) {
  if (remote_video_)
    remote_video_->EnableBackgroundDecoding(enable);
}

void PipelineCommandTarget::SetExposureTargetBias(float bias) {
  if (std::shared_ptr<manager::DeviceManager> devices =
          pipeline_ ? pipeline_->GetDeviceManager() : nullptr)
    devices->SetExposureTargetBias(bias);
}

void PipelineCommandTarget::SetCaptureResolution(int width, int height) {
  if (std::shared_ptr<manager::DeviceManager> devices =
          pipeline_ ? pipeline_->GetDeviceManager() : nullptr)
    devices->SetCaptureResolution(width, height);
}

void PipelineCommandTarget::SetHWEncoderDeviceRelatedParams(
    int stream,
    const std::string& text) {
  std::shared_ptr<LocalVideoStream> local =
      StreamOf(local_video_.get(), stream);
  if (!local)
    return;
  if (auto producer = local->GetVideoProducer())
    producer->SetHWEncoderDeviceRelatedParams(text);
}

void PipelineCommandTarget::SetHWDecoderDeviceRelatedParams(
    const std::string& text) {
  if (remote_video_)
    remote_video_->SetHWDecoderDeviceRelatedParams(text);
}

void PipelineCommandTarget::EnableHevc(int stream, bool enable) {
  if (std::shared_ptr<LocalVideoStream> local =
          StreamOf(local_video_.get(), stream))
    local->EnableHevc(enable, kHevcEnableFlagApp);
}

void PipelineCommandTarget::SetPipelineCaptureParams(
    const video::VideoCaptureParams& params) {
  if (pipeline_)
    static_cast<manager::ManagerProxyInterface*>(pipeline_)->SetCaptureParams(
        params);
}

bool PipelineCommandTarget::HasProducer(int stream) {
  std::shared_ptr<LocalVideoStream> local =
      StreamOf(local_video_.get(), stream);
  return local && local->GetVideoProducer();
}

void PipelineCommandTarget::UpdateRoiConfig(
    int stream,
    const std::vector<video::RoiConfigInfo>& roi) {
  std::shared_ptr<LocalVideoStream> local =
      StreamOf(local_video_.get(), stream);
  if (!local)
    return;
  if (auto producer = local->GetVideoProducer())
    producer->UpdateRoiConfig(roi);
}

void PipelineCommandTarget::EnableRoiEncoding(int stream, bool enable) {
  std::shared_ptr<LocalVideoStream> local =
      StreamOf(local_video_.get(), stream);
  if (!local)
    return;
  if (auto producer = local->GetVideoProducer())
    producer->EnableRoiEncoding(enable);
}

mav_base::Optional<int> PipelineCommandTarget::GetCaptureSource(int stream) {
  std::shared_ptr<LocalVideoStream> local =
      StreamOf(local_video_.get(), stream);
  if (!local)
    return mav_base::nullopt;
  return static_cast<int>(local->GetCaptureSource());
}

void PipelineCommandTarget::SetProducerCaptureParams(
    int stream,
    const video::VideoCaptureParams& params) {
  if (pipeline_)
    pipeline_->SetCaptureParams(ToApiStream(stream), params);
}

void PipelineCommandTarget::SetHomeOrientation(int orientation) {
  if (pipeline_)
    pipeline_->SetHomeOrientation(static_cast<video::Orientation>(orientation));
}

void PipelineCommandTarget::SetLocalRenderParams(
    const video::RenderParams& params) {
  if (pipeline_)
    pipeline_->SetLocalRenderParams(internal::kVexaVideoStreamTypeBig, params);
}

void PipelineCommandTarget::SetRemoteBackgroundColor(uint32_t color) {
  if (remote_video_)
    remote_video_->SetBackgroundColor(color);
}

void PipelineCommandTarget::SetCustomRenderMode(int mode) {
  if (!remote_video_)
    return;
  video::CustomRenderMode render;
  render.value = mode;
  remote_video_->SetCustomRenderMode(render);
}

// The system information keeps no display rotation yet.
void PipelineCommandTarget::SetAppDisplayRotation(int rotation) {
  SystemInfo::SetAppDisplayRotation(
      static_cast<video::VideoRotation>(rotation));
}

void PipelineCommandTarget::SetCacheParams(const ::vexa::CacheParams& params) {
  if (engine_)
    engine_->SetCacheParams(params);
}

void PipelineCommandTarget::SetChorusParam(const ::vexa::ChorusParam& param) {
  if (engine_)
    engine_->SetChorusParam(param);
}

void PipelineCommandTarget::SetEngineAudioPacketExtraDataListener(
    const mav_base::Optional<
        std::weak_ptr<::vexa::AudioPacketExtraDataInterface>>& listener) {
  if (engine_)
    engine_->SetAudioPacketExtraDataListener(listener);
}

void PipelineCommandTarget::SetEngineEncodedDataProcessingListener(
    const mav_base::Optional<std::weak_ptr<::vexa::EncodedDataInterface>>&
        listener) {
  if (engine_)
    engine_->SetEncodedDataProcessingListener(listener);
}

void PipelineCommandTarget::SetPerformanceMode(int mode) {
  if (engine_)
    engine_->SetPerformanceMode(static_cast<::vexa::PerformanceMode>(mode));
}

void PipelineCommandTarget::SetLeaveRoomOnTerminateEnable(bool enable) {
  ::vexa::Engine::SetLeaveRoomOnTerminateEnable(enable);
}

void PipelineCommandTarget::SendJsonCmd(const std::string& json) {
  if (engine_)
    engine_->SendJsonCmd(json);
}

void PipelineCommandTarget::SetPreferLocalIPStack(int stack) {
  if (engine_)
    engine_->SetPreferLocalIPStack(stack);
}

void PipelineCommandTarget::SetEnv(uint32_t sdk_app_id, int env) {
  ::vexa::Engine::SetEnv(sdk_app_id, static_cast<::vexa::ServerEnv>(env));
}

void PipelineCommandTarget::SetLogUploadMode(int mode) {
  if (engine_)
    engine_->SetLogUploadMode(static_cast<::vexa::LogUploadMode>(mode));
}

void PipelineCommandTarget::AddMonitorEvent(const ::vexa::EventReport& report) {
  if (engine_)
    engine_->AddMonitorEvent(report);
}

void PipelineCommandTarget::SetFramework(
    mav_base::Optional<uint32_t> framework,
    mav_base::Optional<uint32_t> component) {
  if (engine_)
    engine_->SetFramework(framework, component);
}

void PipelineCommandTarget::SetQosConfigParams(
    const ::vexa::QosConfigParams& params) {
  if (engine_)
    engine_->SetQosConfigParams(params);
}

void PipelineCommandTarget::LeaveOtherRoom(
    const ::vexa::CrossRoomLinkMicParams& params) {
  if (engine_)
    engine_->LeaveOtherRoom(params);
}

void PipelineCommandTarget::UpdatePrivateMapKey(const std::string& key) {
  if (engine_)
    engine_->UpdatePrivateMapKey(key);
}

void PipelineCommandTarget::SetMixStreamSeiMode(int mode) {
  if (engine_)
    engine_->SetMixStreamSeiMode(static_cast<::vexa::MixStreamSeiMode>(mode));
}

void PipelineCommandTarget::SetFixedTransportProtocol(int protocol) {
  if (engine_)
    engine_->SetFixedTransportProtocol(
        static_cast<::vexa::TransportProtocol>(protocol));
}

void PipelineCommandTarget::SetCheckDuplicateEnterRoom(bool check) {
  if (pipeline_)
    pipeline_->SetCheckDuplicateEnterRoom(check);
}

void PipelineCommandTarget::SetSeiPayloadType(int type) {
  if (pipeline_)
    pipeline_->SetSeiPayloadType(type);
}

void PipelineCommandTarget::SetRoomType(int type) {
  if (pipeline_)
    pipeline_->SetRoomType(static_cast<::vexa::RoomType>(type));
}

void PipelineCommandTarget::KeepCapturingAfterExiting(bool audio, bool video) {
  if (pipeline_)
    pipeline_->KeepCapturingAfterExiting(audio, video);
}

void PipelineCommandTarget::ReportOnlineLog(int level,
                                            const std::string& msg,
                                            const std::string& more) {
  if (logger_)
    logger_->Log(static_cast<LogMessageLevel>(level), msg, more, false);
}

}  // namespace vexa
}  // namespace mavel
