#include "sdk/vexa/pipeline_audio_operations.h"

#include <algorithm>
#include <array>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/system/system_info.h"
#include "sdk/vexa/media/audio_custom_track.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

namespace {

// The volume limiters' window: a slider's burst reaches the audio chain as
// its first and last value per window.
constexpr int64_t kVolumeWindowMs = 200;

// The call site of the volume lines thins a slider's burst of values.
mav_logging::LogConfig FrequencyLimitedConfig(int32_t interval_ms) {
  mav_logging::LogConfig config = LogMessage::DefaultConfig();
  config.use_frequency_limiter = true;
  config.interval_ms = interval_ms;
  return config;
}

// The line of a delivered volume is written as the volume is applied: the
// limiter already thins the burst to its first and last value, and merging
// the lines once more would hide the first one.
mav_logging::LogConfig DeliveredValueConfig() {
  mav_logging::LogConfig config = LogMessage::DefaultConfig();
  config.enabled = false;
  return config;
}

constexpr ::vexa::StreamType kEngineAudioStream = ::vexa::kStreamTypeAudio;

}  // namespace

PipelineAudioOperations::PipelineAudioOperations(
    Host* host,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    const mav_base::TickClock* tick_clock)
    : host_(host),
      runner_(std::move(runner)),
      capture_volume_limiter_(
          kVolumeWindowMs,
          mav_base::BindRepeating(
              &PipelineAudioOperations::DoSetAudioCaptureVolume,
              weak_factory_.GetWeakPtr()),
          runner_,
          true,
          kFixedWindow,
          tick_clock),
      playout_volume_limiter_(
          kVolumeWindowMs,
          mav_base::BindRepeating(
              &PipelineAudioOperations::DoSetAudioPlayoutVolume,
              weak_factory_.GetWeakPtr()),
          runner_,
          true,
          kFixedWindow,
          tick_clock) {}

PipelineAudioOperations::~PipelineAudioOperations() = default;

void PipelineAudioOperations::CleanVolumeLimiters() {
  capture_volume_limiter_.Clean();
  playout_volume_limiter_.Clean();
}

int PipelineAudioOperations::GetAudioCaptureVolume() const {
  return audio_capture_volume_;
}

int PipelineAudioOperations::GetAudioPlayoutVolume() const {
  return audio_playout_volume_;
}

void PipelineAudioOperations::DoStopLocalAudio() {
  if (!host_->GetLocalAudioManager())
    return;
  // True: the capture is still stopping; its stopped event clears the flag.
  if (!host_->GetLocalAudioManager()->StopLocalAudio())
    host_->SetMicRunning(false);
  host_->DoAddMonitorEvent(3001, 2);
}

void PipelineAudioOperations::StartLocalAudio(
    internal::VexaAudioQuality quality) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(
      kApiIdStartLocalAudio, std::to_string(static_cast<int>(quality))));
  host_->LogApi(
      PipelineApiLine("StartLocalAudio")
          .Add("audio_quality", internal::AudioQualityToString(quality))
          .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&PipelineAudioOperations::DoStartLocalAudio,
                         weak_factory_.GetWeakPtr(), true, quality));
}

void PipelineAudioOperations::SetAudioQuality(
    internal::VexaAudioQuality quality) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(
      kApiIdSetAudioQuality, std::to_string(static_cast<int>(quality))));
  host_->LogApi(PipelineApiLine("SetAudioQuality")
                    .Add(" quality", internal::AudioQualityToString(quality))
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self,
             audio::AudioQuality quality) {
            if (self && self->host_->GetLocalAudioManager())
              self->host_->GetLocalAudioManager()->SetAudioQualityByQuality(
                  quality);
          },
          weak_factory_.GetWeakPtr(), VexaAudioQualityToAudioQuality(quality)));
}

void PipelineAudioOperations::StartLocalAudio() {
  SystemInfo::EnablePrivateSystemInfoGetting();
  host_->LogApi(PipelineApiLine("StartLocalAudio").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&PipelineAudioOperations::DoStartLocalAudio,
                         weak_factory_.GetWeakPtr(), false,
                         internal::VexaAudioQuality()));
}

void PipelineAudioOperations::DoStartLocalAudio(
    bool with_quality,
    internal::VexaAudioQuality quality) {
  if (with_quality && host_->GetLocalAudioManager()) {
    host_->GetLocalAudioManager()->SetAudioQualityByQuality(
        VexaAudioQualityToAudioQuality(quality));
  }
  host_->DoAddKeyPathPoint(::vexa::KeyPathPoint(
      30002, static_cast<uint64_t>(mav_base::TimeTicks::NowMs())));
  host_->SetMicRunning(true);
  // The manager refuses, with its own line, while capture already runs;
  // the flag and the event follow the request all the same.
  if (host_->GetLocalAudioManager())
    host_->GetLocalAudioManager()->StartLocalAudio();
  host_->DoAddMonitorEvent(3001, 0);
}

void PipelineAudioOperations::StopLocalAudio() {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdStopLocalAudio));
  host_->LogApi(PipelineApiLine("StopLocalAudio").ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&PipelineAudioOperations::DoStopLocalAudio,
                         weak_factory_.GetWeakPtr()));
}

void PipelineAudioOperations::SetAudioCaptureVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, host_->GetLogger(),
             __func__, false, this, FrequencyLimitedConfig(200))
          .stream()
      << PipelineApiLine("SetAudioCaptureVolume")
             .AddInt("volume", volume)
             .ToString();
  audio_capture_volume_ = volume;
  capture_volume_limiter_.SetValue(volume);
}

void PipelineAudioOperations::DoSetAudioCaptureVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, host_->GetLogger(),
             __func__, true, this, DeliveredValueConfig())
          .stream()
      << PipelineApiLine("DoSetAudioCaptureVolume")
             .AddInt("volume", volume)
             .ToString();
  if (host_->GetLocalAudioManager())
    host_->GetLocalAudioManager()->SetCaptureVolume(volume);
}

void PipelineAudioOperations::MuteLocalAudio(bool mute) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteLocalAudio));
  host_->LogApi(
      PipelineApiLine("MuteLocalAudio").AddBool("mute", mute).ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, bool mute) {
            if (!self)
              return;
            if (self->host_->GetLocalAudioManager())
              self->host_->GetLocalAudioManager()->Mute(mute);
            self->host_->DoAddMonitorEvent(3001, mute ? 1 : 3);
          },
          weak_factory_.GetWeakPtr(), mute));
}

void PipelineAudioOperations::SetAudioPlayoutVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, host_->GetLogger(),
             __func__, false, this, FrequencyLimitedConfig(200))
          .stream()
      << PipelineApiLine("SetAudioPlayoutVolume")
             .AddInt("volume", volume)
             .ToString();
  audio_playout_volume_ = volume;
  playout_volume_limiter_.SetValue(volume);
}

void PipelineAudioOperations::DoSetAudioPlayoutVolume(int volume) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelApi, host_->GetLogger(),
             __func__, true, this, DeliveredValueConfig())
          .stream()
      << PipelineApiLine("DoSetAudioPlayoutVolume")
             .AddInt("volume", volume)
             .ToString();
  if (host_->GetRemoteAudioManager())
    host_->GetRemoteAudioManager()->SetPlayoutVolume(volume);
}

void PipelineAudioOperations::SetRemoteAudioVolume(const std::string& user_id,
                                                   unsigned volume) {
  host_->LogApi(PipelineApiLine("SetRemoteAudioVolume")
                    .Add("user_id", user_id)
                    .AddInt("volume", volume)
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self,
             std::string user_id, unsigned volume) {
            if (self && self->host_->GetRemoteAudioManager())
              self->host_->GetRemoteAudioManager()->SetRemoteAudioVolume(
                  user_id, volume);
          },
          weak_factory_.GetWeakPtr(), user_id, volume));
}

int PipelineAudioOperations::GetRemoteAudioVolume(
    const std::string& user_id) const {
  if (!host_->GetRemoteAudioManager())
    return 0;
  return static_cast<int>(
      host_->GetRemoteAudioManager()->GetRemoteAudioVolume(user_id));
}

void PipelineAudioOperations::MuteRemoteAudio(const std::string& user_id,
                                              bool mute) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteRemoteAudio));
  host_->LogApi(PipelineApiLine("MuteRemoteAudio")
                    .Add("user_id", " " + user_id)
                    .AddBool("mute", mute)
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&PipelineAudioOperations::DoMuteRemoteAudio,
                         weak_factory_.GetWeakPtr(), user_id, mute));
}

void PipelineAudioOperations::DoMuteRemoteAudio(std::string user_id,
                                                bool mute) {
  if (host_->GetRemoteAudioManager())
    host_->GetRemoteAudioManager()->Mute(user_id, mute);
  // The subscription changes also for a user not (yet) in the room, so the
  // choice holds when the user arrives.
  if (host_->GetEngine()) {
    if (mute)
      host_->GetEngine()->Unsubscribe(user_id, kEngineAudioStream, false);
    else
      host_->GetEngine()->Subscribe(user_id, kEngineAudioStream, false);
    host_->GetEngine()->AddMonitorEvent(CreateEventReport(
        3002, user_id, mute ? 1 : 0, mav_base::nullopt, kEngineAudioStream));
  }
}

void PipelineAudioOperations::MuteAllRemoteAudio(bool mute) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdMuteAllRemoteAudio));
  host_->LogApi(
      PipelineApiLine("MuteAllRemoteAudio").AddBool("mute", mute).ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, bool mute) {
            if (!self)
              return;
            if (self->host_->GetRemoteAudioManager())
              self->host_->GetRemoteAudioManager()->MuteAll(mute);
            if (!self->host_->GetEngine())
              return;
            if (mute)
              self->host_->GetEngine()->Unsubscribe(::vexa::kMediaTypeAudio);
            else
              self->host_->GetEngine()->Subscribe(::vexa::kMediaTypeAudio);
          },
          weak_factory_.GetWeakPtr(), mute));
}

void PipelineAudioOperations::EnableAudioEarMonitoring(bool enable) {
  host_->LogApiLocal(PipelineApiLine("EnableAudioEarMonitoring")
                         .AddInt("enable", enable ? 1 : 0)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, bool enable) {
            if (!self)
              return;
            if (audio::AudioDevice* device =
                    self->host_->GetAudioEngine()->GetDevice()) {
              device->SetEarMonitoringEnabled(enable);
            }
          },
          weak_factory_.GetWeakPtr(), enable));
}

void PipelineAudioOperations::SetEarMonitoringVolume(int volume) {
  host_->LogApiLocal(PipelineApiLine("SetEarMonitoringVolume")
                         .AddInt("volume", volume)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, int volume) {
            if (!self)
              return;
            if (audio::AudioDevice* device =
                    self->host_->GetAudioEngine()->GetDevice()) {
              device->SetEarMonitoringVolume(volume);
            }
          },
          weak_factory_.GetWeakPtr(), volume));
}

void PipelineAudioOperations::SetSystemVolumeType(
    audio::AudioDeviceSystemVolumeType type) {
  host_->AddApiKeyPathPoint(ApiCallKeyPathPoint(kApiIdSetSystemVolumeType));
  host_->LogApi(PipelineApiLine("SetSystemVolumeType")
                    .Add("type", audio::VolumeTypeToString(type))
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self,
             audio::AudioDeviceSystemVolumeType type) {
            if (self && self->host_->GetLocalAudioManager())
              self->host_->GetLocalAudioManager()->SetSystemVolumeType(type);
          },
          weak_factory_.GetWeakPtr(), type));
}

void PipelineAudioOperations::EnableCustomAudioCapture(bool enable) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  host_->LogApi(PipelineApiLine("EnableCustomAudioCapture")
                    .AddInt("enable", enable ? 1 : 0)
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, bool enable) {
            if (!self || !self->host_->GetLocalAudioManager())
              return;
            // False: refused (the manager says why) or nothing changed.
            if (self->host_->GetLocalAudioManager()
                    ->SetCustomAudioCaptureEnabled(enable)) {
              self->host_->SetCustomAudioCaptureRunning(enable);
            }
          },
          weak_factory_.GetWeakPtr(), enable));
}

void PipelineAudioOperations::SendCustomAudioData(
    const audio::AudioFrame& frame) {
  SystemInfo::EnablePrivateSystemInfoGetting();
  if (host_->GetLocalAudioManager())
    host_->GetLocalAudioManager()->SendCustomAudioData(frame);
}

void PipelineAudioOperations::SetRemoteAudioParallelParams(
    const ::vexa::RemoteAudioSelectorParams& params) {
  std::string users;
  for (const std::string& user : params.default_selected_users)
    users += "{" + user + "}";
  host_->LogApiLocal(
      PipelineApiLine("SetRemoteAudioSelectorParams")
          .AddInt("max_count", params.max_count)
          .Add("include_users", users)
          .AddInt("includeUsersCount",
                  static_cast<int64_t>(params.default_selected_users.size()))
          .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          &PipelineAudioOperations::DoSetRemoteAudioParallelParams,
          weak_factory_.GetWeakPtr(), params));
}

void PipelineAudioOperations::DoSetRemoteAudioParallelParams(
    ::vexa::RemoteAudioSelectorParams params) {
  const size_t included = params.default_selected_users.size();
  if (params.max_count != 0 && included >= params.max_count) {
    LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, host_->GetLogger(),
               __func__, false, this)
            .stream()
        << "DoSetRemoteAudioParallelParams params invalid! max_count "
        << params.max_count << " less than default_selected_users count "
        << included;
    return;
  }
  if (host_->GetEngine())
    host_->GetEngine()->SetRemoteAudioSelectorParams(params);
}

void PipelineAudioOperations::Enable3DSpatialAudioEffect(bool enable) {
  host_->LogApiLocal(PipelineApiLine("Enable3DSpatialAudioEffect")
                         .AddBool("enable", enable)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, bool enable) {
            if (!self)
              return;
            if (self->host_->GetAudioQualityManager())
              self->host_->GetAudioQualityManager()->Notify3DSpatialEnabled(
                  enable);
            if (audio::AudioSpatialEffectorInterface* spatial =
                    self->host_->GetAudioEngine()
                        ->GetAudioSpatialEffectorInterface()) {
              spatial->SetSpatializerEnabled(enable);
            }
            // Turning the effect off leaves the headset's route as it is.
            if (enable) {
              if (audio::AudioDevice* device =
                      self->host_->GetAudioEngine()->GetDevice())
                device->SetBluetoothA2DPEnabled(true);
            }
          },
          weak_factory_.GetWeakPtr(), enable));
}

void PipelineAudioOperations::UpdateSelf3DSpatialPosition(int* position,
                                                          float* axis_forward,
                                                          float* axis_right,
                                                          float* axis_up) {
  // The caller's arrays may be gone by the time the work runs.
  std::array<int, 3> pos{};
  std::array<float, 3> forward{}, right{}, up{};
  std::copy(position, position + 3, pos.begin());
  std::copy(axis_forward, axis_forward + 3, forward.begin());
  std::copy(axis_right, axis_right + 3, right.begin());
  std::copy(axis_up, axis_up + 3, up.begin());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self,
             std::array<int, 3> pos, std::array<float, 3> forward,
             std::array<float, 3> right, std::array<float, 3> up) {
            if (!self)
              return;
            if (audio::AudioSpatialEffectorInterface* spatial =
                    self->host_->GetAudioEngine()
                        ->GetAudioSpatialEffectorInterface()) {
              spatial->UpdateSelfPosition(pos.data(), forward.data(),
                                          right.data(), up.data());
            }
          },
          weak_factory_.GetWeakPtr(), pos, forward, right, up));
}

void PipelineAudioOperations::UpdateRemote3DSpatialPosition(
    const std::string& user_id,
    int* position) {
  std::array<int, 3> pos{};
  std::copy(position, position + 3, pos.begin());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineAudioOperations> self,
                           std::string user_id, std::array<int, 3> pos) {
                          if (!self)
                            return;
                          if (audio::AudioSpatialEffectorInterface* spatial =
                                  self->host_->GetAudioEngine()
                                      ->GetAudioSpatialEffectorInterface()) {
                            spatial->UpdateRemotePosition(user_id, pos.data());
                          }
                        },
                        weak_factory_.GetWeakPtr(), user_id, pos));
}

void PipelineAudioOperations::Set3DSpatialReceivingRange(
    const std::string& user_id,
    int range) {
  host_->LogApiLocal(PipelineApiLine("Set3DSpatialReceivingRange")
                         .Add("user_id", user_id)
                         .AddInt("range", range)
                         .ToString());
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineAudioOperations> self,
                           std::string user_id, int range) {
                          if (!self)
                            return;
                          if (audio::AudioSpatialEffectorInterface* spatial =
                                  self->host_->GetAudioEngine()
                                      ->GetAudioSpatialEffectorInterface()) {
                            spatial->SetSpatializerReceivingRange(user_id,
                                                                  range);
                          }
                        },
                        weak_factory_.GetWeakPtr(), user_id, range));
}

void PipelineAudioOperations::EnableCustomAudioRendering(bool enable) {
  host_->LogApi(PipelineApiLine("EnableCustomAudioRendering")
                    .AddBool("enable", enable)
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, bool enable) {
            if (self && self->host_->GetRemoteAudioManager())
              self->host_->GetRemoteAudioManager()->EnableCustomAudioRendering(
                  enable);
          },
          weak_factory_.GetWeakPtr(), enable));
}

void PipelineAudioOperations::GetCustomAudioRenderingFrame(
    audio::AudioFrame* frame) {
  if (host_->GetRemoteAudioManager())
    host_->GetRemoteAudioManager()->GetCustomAudioRenderingFrame(frame);
}

void PipelineAudioOperations::EnableMixExternalAudioFrame(bool enable_publish,
                                                          bool enable_playout) {
  host_->LogApiLocal(PipelineApiLine("EnableMixExternalAudioFrame")
                         .AddBool("enable_publish", enable_publish)
                         .AddBool("enable_playout", enable_playout)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, bool publish,
             bool playout) {
            if (self && self->host_->GetCustomTrack())
              self->host_->GetCustomTrack()->EnableMixExternalAudioFrame(
                  publish, playout);
          },
          weak_factory_.GetWeakPtr(), enable_publish, enable_playout));
}

int PipelineAudioOperations::MixExternalAudioFrame(
    const audio::AudioFrame& frame) {
  if (!host_->GetCustomTrack())
    return -1;
  return host_->GetCustomTrack()->MixExternalAudioFrame(frame);
}

void PipelineAudioOperations::SetMixExternalAudioVolume(int publish_volume,
                                                        int playout_volume) {
  host_->LogApiLocal(PipelineApiLine("SetMixExternalAudioVolume")
                         .AddInt("publish_volume", publish_volume)
                         .AddInt("playout_volume", playout_volume)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioOperations> self, int publish,
             int playout) {
            if (self && self->host_->GetCustomTrack())
              self->host_->GetCustomTrack()->SetMixExternalAudioVolume(publish,
                                                                       playout);
          },
          weak_factory_.GetWeakPtr(), publish_volume, playout_volume));
}

}  // namespace vexa
}  // namespace mavel
