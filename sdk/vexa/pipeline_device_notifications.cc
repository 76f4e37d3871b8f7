// Pipeline: the audio device's and the device manager's notifications, the
// camera observer and the recording wrapper's failures.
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

// "[code:N|msg:TEXT]" of the device's error and warning lines.
std::string DeviceEventText(int code, const audio::AudioEventMsg& msg) {
  return "[code:" + std::to_string(code) + "|msg:" + msg.ToString() + "]";
}

std::string ParamsText(const audio::AudioMetadata& params) {
  return "[sample rate:" + std::to_string(params.sample_rate) +
         "|channel:" + std::to_string(params.channels) + "]";
}

// The faces know only the earpiece apart from the other routes.
manager::internal::AudioRoute ToClientRoute(audio::AudioRouteType type) {
  return type == audio::kAudioRouteEarPhone
             ? manager::internal::kAudioRouteEarpiece
             : manager::internal::kAudioRouteSpeakerphone;
}

// Device errors after which the microphone no longer runs.
bool StopsTheMicrophone(int code) {
  return code == -1319 || code == -1318 || code == -1317 || code == -1302;
}

constexpr int kMicPermissionDenied = -1317;
constexpr int kCaptureInterruptedWarning = 1203;

}  // namespace

void Pipeline::DoAddDeviceEvent(uint32_t id,
                                uint32_t first,
                                mav_base::Optional<uint32_t> second) {
  if (engine_created_) {
    engine_->AddMonitorEvent(CreateEventReport(
        id, std::string(), first, second, static_cast<::vexa::StreamType>(0)));
  }
}

void Pipeline::ClearMicRunningFlag() {
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&Pipeline::DoSetModuleRunningFlag,
                         weak_factory_.GetWeakPtr(),
                         static_cast<int>(ExitRoomHelper::kStartMic), false));
}

void Pipeline::LogDeviceEvent(const char* name, const std::string& text) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, true,
             this)
          .stream()
      << kPipelineLogTag << " " << name << " " << text;
  LocalDashboardLog(::vexa::kStreamTypeAudio, text);
}

void Pipeline::OnAudioError(audio::ZyMavelError error,
                            const audio::AudioEventMsg& msg) {
  const std::string text = DeviceEventText(error, msg);
  LogMessage(__FILE__, __LINE__, kLogMessageLevelError, logger_, __func__, true,
             this)
          .stream()
      << "vexa_api: OnAudioError " << text;
  LocalDashboardLog(::vexa::kStreamTypeAudio, "OnAudioError " + text);
  if (error == kMicPermissionDenied)
    DoAddDeviceEvent(2002, 4, mav_base::nullopt);
  if (StopsTheMicrophone(error))
    ClearMicRunningFlag();
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnError(static_cast<PipelineClient::ZyMavelError>(code), message);
      },
      static_cast<int>(error), msg.message));
}

void Pipeline::OnAudioWarning(audio::ZyMavelWarning warning,
                              const audio::AudioEventMsg& msg) {
  const std::string text = DeviceEventText(warning, msg);
  LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, __func__,
             true, this)
          .stream()
      << "vexa_api: OnAudioWarning " << text;
  LocalDashboardLog(::vexa::kStreamTypeAudio, "OnAudioWarning " + text);
  if (warning == kCaptureInterruptedWarning) {
    DoAddDeviceEvent(2002, 4, mav_base::nullopt);
    ClearMicRunningFlag();
  }
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     mav_base::Value(mav_base::Value::Type::DICTIONARY));
      },
      static_cast<int>(warning), msg.message));
}

void Pipeline::OnAudioCaptureStarted(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  AddApiKeyPathPoint(::vexa::KeyPathPoint(
      30010, static_cast<uint64_t>(mav_base::TimeTicks::NowMs())));
  PostToClients(
      mav_base::BindOnce([](PipelineClientWrapper* w) { w->OnMicDidReady(); }));
}

void Pipeline::OnAudioCaptureStopped(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, __func__, false,
             this)
          .stream()
      << kPipelineLogTag << "set stop local audio flag";
  // In this order, so that the exit completion sees the microphone stopped.
  ClearMicRunningFlag();
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(&Pipeline::DoExitRoomByRunningModule,
                                       weak_factory_.GetWeakPtr()));
}

void Pipeline::OnAudioPlayoutStarted(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioPlayoutStopped(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioCaptureParamsChanged(const audio::AudioMetadata& params) {
  const std::string text = ParamsText(params);
  LogApi("vexa_api: OnAudioCaptureParamsChanged " + text);
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    "OnAudioCaptureParamsChanged " + text);
  DoAddDeviceEvent(3008, static_cast<uint32_t>(params.sample_rate),
                   static_cast<uint32_t>(params.channels));
}

void Pipeline::OnAudioPlayoutParamsChanged(const audio::AudioMetadata& params) {
  const std::string text = ParamsText(params);
  LogApi("vexa_api: OnAudioPlayoutParamsChanged " + text);
  LocalDashboardLog(::vexa::kStreamTypeAudio,
                    "OnAudioPlayoutParamsChanged " + text);
  DoAddDeviceEvent(3009, static_cast<uint32_t>(params.sample_rate),
                   static_cast<uint32_t>(params.channels));
}

void Pipeline::OnAudioDeviceChanged(const audio::AudioEventMsg& msg,
                                    audio::AudioRouteType from,
                                    audio::AudioRouteType to) {
  LogDeviceEvent(__func__, msg.ToString());
  PostToClients(mav_base::BindOnce(
      [](manager::internal::AudioRoute route,
         manager::internal::AudioRoute previous,
         PipelineClientWrapper* w) { w->OnAudioRouteChanged(route, previous); },
      ToClientRoute(to), ToClientRoute(from)));
  if (from == audio::kAudioRouteWiredHeadset &&
      to != audio::kAudioRouteWiredHeadset) {
    DoAddDeviceEvent(1001, 0, mav_base::nullopt);
  } else if (from == audio::kAudioRouteBluetoothHeadset &&
             to != audio::kAudioRouteBluetoothHeadset) {
    DoAddDeviceEvent(1002, 0, mav_base::nullopt);
  }
  switch (to) {
    case audio::kAudioRouteEarPhone:
      DoAddDeviceEvent(3004, 1, mav_base::nullopt);
      break;
    case audio::kAudioRouteSpeakerPhone:
      DoAddDeviceEvent(3004, 0, mav_base::nullopt);
      break;
    case audio::kAudioRouteWiredHeadset:
      DoAddDeviceEvent(1001, 1, mav_base::nullopt);
      break;
    case audio::kAudioRouteBluetoothHeadset:
      DoAddDeviceEvent(1002, 1, mav_base::nullopt);
      break;
    default:
      break;
  }
}

void Pipeline::OnAudioDeviceVolumeChanged(const audio::AudioEventMsg& msg,
                                          int volume) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioSystemVolumeTypeChanged(const audio::AudioEventMsg& msg,
                                              bool voip) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnAudioInterrupted(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  DoAddDeviceEvent(2003, 2, mav_base::nullopt);
}

void Pipeline::OnAudioResumedFromInterruption(const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
  DoAddDeviceEvent(2003, 0, mav_base::nullopt);
}

void Pipeline::OnAudioRestarted(const audio::AudioEventMsg& msg, bool success) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnOtherAudioAppPlayStateChanged(
    const audio::AudioEventMsg& msg) {
  LogDeviceEvent(__func__, msg.ToString());
}

void Pipeline::OnFirstVideoFrame(const std::string& user_id,
                                 uint32_t width,
                                 uint32_t height) {
  LogApiLocal(PipelineApiLine("OnFirstVideoFrame")
                  .Add("user_id", user_id)
                  .AddInt("width", width)
                  .AddInt("height", height)
                  .ToString());
  // The device manager reports only the main stream's first frame.
  PostToClients(mav_base::BindOnce(
      [](std::string user_id, uint32_t width, uint32_t height,
         PipelineClientWrapper* w) {
        w->OnFirstVideoFrame(user_id, internal::kVexaVideoStreamTypeBig, width,
                             height);
      },
      user_id, width, height));
}

void Pipeline::OnWarning(int code, const std::string& message) {
  LogApiLocal(PipelineApiLine("OnWarning")
                  .AddInt("code", code)
                  .Add("msg", message)
                  .ToString());
  PostToClients(mav_base::BindOnce(
      [](int code, std::string message, PipelineClientWrapper* w) {
        w->OnWarning(static_cast<PipelineClient::ZyMavelWarning>(code), message,
                     mav_base::Value());
      },
      code, message));
}

void Pipeline::OnCameraDeviceAdd(const std::string& device_id) {}

void Pipeline::OnCameraDeviceRemove(const std::string& device_id) {}

void Pipeline::OnCameraStateChanged(const std::string& device_id, int state) {}

}  // namespace vexa
}  // namespace mavel
