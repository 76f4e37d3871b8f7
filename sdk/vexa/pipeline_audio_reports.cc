// Pipeline: the volume report and the audio data callbacks.
#include "sdk/vexa/vexa_pipeline.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "audio/audio_callback_interface.h"
#include "audio/audio_engine.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"
#include "mavel_base/dump/dump_writer.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/system/system_info.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/vexa/experimental_api_invoker.h"
#include "sdk/vexa/media/audio_custom_track.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/media/remote_video_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/pipeline_notification_receiver.h"
#include "sdk/vexa/pipeline_remote_video.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/vexa_server_config_storage_helper.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "vexa/stats/channel_stats.h"

namespace mavel {
namespace vexa {

namespace {

// The shortest period of the volume report.
constexpr unsigned kMinVolumeEvaluationIntervalMs = 100;

std::string FormatLine(const char* name,
                       const audio::DataCallbackFormat& format,
                       const std::string& more = std::string()) {
  return std::string("vexa_api: ") + name + " [" +
         audio::DataCallbackFormatToString(format) + more + "]";
}

}  // namespace

void Pipeline::EnableAudioVolumeEvaluation(bool enable,
                                           unsigned interval_ms,
                                           bool enable_vad,
                                           bool enable_spectrum) {
  LogApi(PipelineApiLine("EnableAudioVolumeEvaluation")
             .AddInt("enable", enable ? 1 : 0)
             .AddInt("interval(ms)", interval_ms)
             .AddBool("enable_vad", enable_vad)
             .AddBool("enable_spectrum", enable_spectrum)
             .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoEnableAudioVolumeEvaluation,
                         weak_factory_.GetWeakPtr(), enable, interval_ms,
                         enable_vad, enable_spectrum));
}

void Pipeline::DoEnableAudioVolumeEvaluation(bool enable,
                                             unsigned interval_ms,
                                             bool enable_vad,
                                             bool enable_spectrum) {
  audio::AudioDspConfigManager* dsp = audio_engine_->Get3aControlInterface();
  if (!enable || interval_ms == 0) {
    StopVolumeEvaluation();
    if (dsp)
      dsp->SetVadEnabled(false);
    if (local_audio_manager_)
      local_audio_manager_->EnableAudioSpectrumCalculate(false);
    if (remote_audio_manager_)
      remote_audio_manager_->EnableAudioSpectrumCalculate(false);
    return;
  }
  const unsigned interval =
      std::max(interval_ms, kMinVolumeEvaluationIntervalMs);
  // The same period keeps the running report where it is.
  if (interval != volume_evaluation_interval_ms_ ||
      !volume_evaluation_timer_.IsRunning()) {
    volume_evaluation_interval_ms_ = interval;
    volume_evaluation_timer_.Stop();
    volume_evaluation_timer_.Start(
        FROM_HERE, mav_base::TimeDelta::FromMilliseconds(interval),
        mav_base::BindRepeating(&Pipeline::DoReportUserVoiceVolume,
                                weak_factory_.GetWeakPtr()));
  }
  if (dsp)
    dsp->SetVadEnabled(enable_vad);
  if (local_audio_manager_)
    local_audio_manager_->EnableAudioSpectrumCalculate(enable_spectrum);
  if (remote_audio_manager_)
    remote_audio_manager_->EnableAudioSpectrumCalculate(enable_spectrum);
}

void Pipeline::StopVolumeEvaluation() {
  volume_evaluation_interval_ms_ = 0;
  volume_evaluation_timer_.Stop();
}

void Pipeline::DoReportUserVoiceVolume() {
  std::vector<internal::VexaVolumeInfo> volumes;
  if (remote_audio_manager_)
    volumes = remote_audio_manager_->GetVolumeLevels();
  uint32_t total = 0;
  std::set<std::string> listed;
  for (const auto& entry : volumes) {
    listed.insert(entry.user_id);
    total = std::max(total, entry.volume);
  }
  // Users the engine heard without a running stream here, by id.
  if (engine_) {
    for (const auto& [user_id, level] : engine_->GetVolumeLevels()) {
      if (listed.count(user_id))
        continue;
      internal::VexaVolumeInfo entry;
      entry.user_id = user_id;
      entry.volume = level;
      total = std::max(total, level);
      volumes.push_back(std::move(entry));
    }
  }
  internal::VexaVolumeInfo local;
  if (local_audio_manager_) {
    local.volume =
        static_cast<uint16_t>(local_audio_manager_->GetVolumeLevel());
    local.vad = local_audio_manager_->GetVadValue();
    std::span<const float> spectrum =
        local_audio_manager_->GetAudioSpectrumData();
    local.spectrum_data.assign(spectrum.begin(), spectrum.end());
  }
  volumes.push_back(std::move(local));
  PostToClients(mav_base::BindOnce(
      [](std::vector<internal::VexaVolumeInfo> volumes, uint32_t total,
         PipelineClientWrapper* w) { w->OnUserVoiceVolume(volumes, total); },
      std::move(volumes), total));
}

void Pipeline::SetRemoteAudioStreamDataCallbackFormat(
    const std::string& user_id,
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetRemoteAudioStreamDataCallbackFormat", format,
                         "|user_id:" + user_id));
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self, std::string user_id,
             audio::DataCallbackFormat format) {
            if (self && self->remote_audio_manager_)
              self->remote_audio_manager_->SetRemoteStreamDataCallbackFormat(
                  user_id, format);
          },
          weak_factory_.GetWeakPtr(), user_id, format));
}

int Pipeline::SetLocalProcessedAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetLocalAudioStreamDataCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             audio::DataCallbackFormat format) {
            if (self && self->local_audio_manager_)
              self->local_audio_manager_
                  ->SetLocalProcessedAudioFrameCallbackFormat(format);
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

int Pipeline::SetCapturedRawAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetCapturedRawAudioFrameCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             audio::DataCallbackFormat format) {
            if (!self)
              return;
            if (audio::AudioCallbackInterface* callbacks =
                    self->audio_engine_->GetAudioCallbackInterface()) {
              callbacks->SetCapture3AProcessedDataCallbackFormat(format);
            }
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

int Pipeline::SetMixedPlayAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  LogApiLocal(FormatLine("SetMixedPlayAudioFrameCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<Pipeline> self,
             audio::DataCallbackFormat format) {
            if (!self)
              return;
            if (audio::AudioCallbackInterface* callbacks =
                    self->audio_engine_->GetAudioCallbackInterface()) {
              callbacks->SetPlayoutDataCallbackFormat(format);
            }
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

void Pipeline::EnableAudioFrameNotification(bool enable) {
  LogApiLocal(PipelineApiLine("EnableAudioFrameNotification")
                  .AddBool("enable", enable)
                  .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoEnableAudioFrameNotification,
                         weak_factory_.GetWeakPtr(), enable));
}

void Pipeline::DoEnableAudioFrameNotification(bool enable) {
  std::vector<std::string> users;
  for (const auto& [user_id, info] : remote_users_)
    users.push_back(user_id);
  audio_frame_notification_ = enable;
  audio::AudioCallbackInterface* callbacks =
      audio_engine_->GetAudioCallbackInterface();
  PipelineAudioDataFaces* faces = enable ? &audio_data_faces_ : nullptr;
  if (callbacks) {
    if (enable) {
      callbacks->AddCapture3AProcessedDataCallback(&audio_data_faces_);
      callbacks->AddPlayoutDataCallback(&audio_data_faces_);
      callbacks->AddMixAllDataCallback(&audio_data_faces_);
    } else {
      callbacks->RemoveCapture3AProcessedDataCallback(&audio_data_faces_);
      callbacks->RemovePlayoutDataCallback(&audio_data_faces_);
      callbacks->RemoveMixAllDataCallback(&audio_data_faces_);
    }
  }
  if (local_audio_manager_)
    local_audio_manager_->SetLocalAudioStreamDataCallback(faces);
  if (remote_audio_manager_) {
    for (const std::string& user_id : users)
      remote_audio_manager_->SetRemoteStreamDataCallback(user_id, faces);
  }
}

}  // namespace vexa
}  // namespace mavel
