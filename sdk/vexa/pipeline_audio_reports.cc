/*
 * Runs a periodic volume report on a timer and attaches one shared set of data faces to the audio
 * engine, the local audio manager and the remote users' streams. Public setters log on the
 * caller's thread, then hand the work to the runner, where the timer, the attached flag and the
 * host's media objects are used. Each report gathers remote levels, engine-only levels and the
 * local level, and leaves as one task for the clients' queue. Work that finds an audio manager
 * null skips that part, so a setting made at that moment is not kept here for later.
 */
#include "sdk/vexa/pipeline_audio_reports.h"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include "audio/audio_callback_interface.h"
#include "audio/audio_engine.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/log/log_message.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/pipeline_api_line.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "vexa/internal/vexa_conversions.h"

namespace mavel {
namespace vexa {

namespace {

// The shortest period of the volume report.
constexpr unsigned kMinVolumeEvaluationIntervalMs = 100;

// Puts `more` inside the brackets right after the format, so the caller supplies its own
// separator: "|user_id:u1" ends the line as "[<format>|user_id:u1]".
std::string FormatLine(const char* name,
                       const audio::DataCallbackFormat& format,
                       const std::string& more = std::string()) {
  return std::string("vexa_api: ") + name + " [" +
         audio::DataCallbackFormatToString(format) + more + "]";
}

}  // namespace

// `host` is kept as a raw pointer and used by nearly every method, so it must outlive this object.
PipelineAudioReports::PipelineAudioReports(
    Host* host,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : host_(host), runner_(std::move(runner)) {}

// Detaches nothing itself. While the data callbacks are attached, others hold a raw pointer to
// `audio_data_faces_`, so DetachAudioFrameNotification has to run before destruction.
PipelineAudioReports::~PipelineAudioReports() = default;

// The callbacks are registered with the faces and not with the client, so the client can be
// replaced without attaching them again. The weak pointer does not keep the client alive.
void PipelineAudioReports::SetAudioDataClient(
    std::weak_ptr<AudioDataClient> client) {
  audio_data_faces_.SetClient(std::move(client));
}

// Works at once on the calling sequence and writes no API line. A second call does nothing,
// because the first one cleared the flag. It goes through the host's audio engine, which must
// still exist.
void PipelineAudioReports::DetachAudioFrameNotification() {
  if (audio_frame_notification_)
    DoEnableAudioFrameNotification(false);
}

// Covers streams that appear after the notification was enabled, since
// DoEnableAudioFrameNotification reaches only the users known at that moment. The pointer is to a
// member and stays owned here.
PipelineAudioDataFaces* PipelineAudioReports::RemoteStreamDataCallback() {
  return audio_frame_notification_ ? &audio_data_faces_ : nullptr;
}

void PipelineAudioReports::EnableAudioVolumeEvaluation(bool enable,
                                                       unsigned interval_ms,
                                                       bool enable_vad,
                                                       bool enable_spectrum) {
  host_->LogApi(PipelineApiLine("EnableAudioVolumeEvaluation")
                    .AddInt("enable", enable ? 1 : 0)
                    .AddInt("interval(ms)", interval_ms)
                    .AddBool("enable_vad", enable_vad)
                    .AddBool("enable_spectrum", enable_spectrum)
                    .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&PipelineAudioReports::DoEnableAudioVolumeEvaluation,
                         weak_factory_.GetWeakPtr(), enable, interval_ms,
                         enable_vad, enable_spectrum));
}

void PipelineAudioReports::DoEnableAudioVolumeEvaluation(bool enable,
                                                         unsigned interval_ms,
                                                         bool enable_vad,
                                                         bool enable_spectrum) {
  audio::AudioDspConfigManager* dsp =
      host_->GetAudioEngine()->Get3aControlInterface();
  // An interval of 0 means stop even with `enable` true. Stopping also switches off voice activity
  // detection and both spectrum calculations, which StopVolumeEvaluation alone leaves as they are.
  if (!enable || interval_ms == 0) {
    StopVolumeEvaluation();
    if (dsp)
      dsp->SetVadEnabled(false);
    if (host_->GetLocalAudioManager())
      host_->GetLocalAudioManager()->EnableAudioSpectrumCalculate(false);
    if (host_->GetRemoteAudioManager())
      host_->GetRemoteAudioManager()->EnableAudioSpectrumCalculate(false);
    return;
  }
  // Short periods are raised to the minimum: 20 becomes 100, while 250 stays 250. The comparison
  // below uses the raised value, so asking for 50 and then 100 does not restart the timer.
  const unsigned interval =
      std::max(interval_ms, kMinVolumeEvaluationIntervalMs);
  // The same period keeps the running report where it is.
  if (interval != volume_evaluation_interval_ms_ ||
      !volume_evaluation_timer_.IsRunning()) {
    volume_evaluation_interval_ms_ = interval;
    volume_evaluation_timer_.Stop();
    volume_evaluation_timer_.Start(
        FROM_HERE, mav_base::TimeDelta::FromMilliseconds(interval),
        mav_base::BindRepeating(&PipelineAudioReports::DoReportUserVoiceVolume,
                                weak_factory_.GetWeakPtr()));
  }
  // Applied even when the timer was left alone, so a repeated call with the same period can still
  // change voice activity detection and the spectrum.
  if (dsp)
    dsp->SetVadEnabled(enable_vad);
  if (host_->GetLocalAudioManager())
    host_->GetLocalAudioManager()->EnableAudioSpectrumCalculate(
        enable_spectrum);
  if (host_->GetRemoteAudioManager())
    host_->GetRemoteAudioManager()->EnableAudioSpectrumCalculate(
        enable_spectrum);
}

void PipelineAudioReports::StopVolumeEvaluation() {
  // No running report has period 0, since the minimum is 100, so the next enable always sees a
  // difference and starts the timer.
  volume_evaluation_interval_ms_ = 0;
  volume_evaluation_timer_.Stop();
}

void PipelineAudioReports::DoReportUserVoiceVolume() {
  std::vector<internal::VexaVolumeInfo> volumes;
  if (host_->GetRemoteAudioManager())
    volumes = host_->GetRemoteAudioManager()->GetVolumeLevels();
  // The loudest remote level, not a sum: remote users at 30 and 70 give 70. The local level is
  // never counted in it.
  uint32_t total = 0;
  std::set<std::string> listed;
  for (const auto& entry : volumes) {
    listed.insert(entry.user_id);
    total = std::max(total, entry.volume);
  }
  // Users the engine heard without a running stream here, by id.
  if (host_->GetEngine()) {
    for (const auto& [user_id, level] : host_->GetEngine()->GetVolumeLevels()) {
      // A user found in both sources is reported once, with the level from the remote audio
      // manager.
      if (listed.count(user_id))
        continue;
      internal::VexaVolumeInfo entry;
      entry.user_id = user_id;
      entry.volume = level;
      total = std::max(total, level);
      volumes.push_back(std::move(entry));
    }
  }
  // Added to every report, even without a local audio manager, when it keeps its default values.
  // Its user id is never set here, and it is always the last entry.
  internal::VexaVolumeInfo local;
  if (host_->GetLocalAudioManager()) {
    local.volume =
        static_cast<uint16_t>(host_->GetLocalAudioManager()->GetVolumeLevel());
    local.vad = host_->GetLocalAudioManager()->GetVadValue();
    // The span only views the manager's data, so the values are copied into the entry before it
    // leaves for another queue.
    std::span<const float> spectrum =
        host_->GetLocalAudioManager()->GetAudioSpectrumData();
    local.spectrum_data.assign(spectrum.begin(), spectrum.end());
  }
  volumes.push_back(std::move(local));
  // The list is moved into the task, which then owns it. The wrapper is the one unbound argument
  // and is supplied when the task runs.
  host_->PostToClients(mav_base::BindOnce(
      [](std::vector<internal::VexaVolumeInfo> volumes, uint32_t total,
         PipelineClientWrapper* w) { w->OnUserVoiceVolume(volumes, total); },
      std::move(volumes), total));
}

void PipelineAudioReports::SetRemoteAudioStreamDataCallbackFormat(
    const std::string& user_id,
    const audio::DataCallbackFormat& format) {
  host_->LogApiLocal(FormatLine("SetRemoteAudioStreamDataCallbackFormat",
                                format, "|user_id:" + user_id));
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioReports> self, std::string user_id,
             audio::DataCallbackFormat format) {
            // The weak pointer is a plain argument of a lambda here, so it has to be tested by
            // hand before use.
            if (self && self->host_->GetRemoteAudioManager())
              self->host_->GetRemoteAudioManager()
                  ->SetRemoteStreamDataCallbackFormat(user_id, format);
          },
          weak_factory_.GetWeakPtr(), user_id, format));
}

// Returns 0 once the format is accepted, which does not mean it was applied: the work is dropped
// silently if this object or the local audio manager is gone by then.
int PipelineAudioReports::SetLocalProcessedAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  host_->LogApiLocal(
      FormatLine("SetLocalAudioStreamDataCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioReports> self,
             audio::DataCallbackFormat format) {
            if (self && self->host_->GetLocalAudioManager())
              self->host_->GetLocalAudioManager()
                  ->SetLocalProcessedAudioFrameCallbackFormat(format);
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

int PipelineAudioReports::SetCapturedRawAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  host_->LogApiLocal(
      FormatLine("SetCapturedRawAudioFrameCallbackFormat", format));
  // Checked on the caller's thread so the result can be returned directly. A refused format has
  // already been logged but never reaches the runner.
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(
          [](mav_base::WeakPtr<PipelineAudioReports> self,
             audio::DataCallbackFormat format) {
            if (!self)
              return;
            if (audio::AudioCallbackInterface* callbacks =
                    self->host_->GetAudioEngine()
                        ->GetAudioCallbackInterface()) {
              callbacks->SetCapture3AProcessedDataCallbackFormat(format);
            }
          },
          weak_factory_.GetWeakPtr(), format));
  return 0;
}

int PipelineAudioReports::SetMixedPlayAudioFrameCallbackFormat(
    const audio::DataCallbackFormat& format) {
  host_->LogApiLocal(
      FormatLine("SetMixedPlayAudioFrameCallbackFormat", format));
  if (!audio::IsSupportedCallbackFormat(format))
    return -1;
  // Sets the playout format on the engine's callback interface, not on an audio manager, so it
  // does not depend on the media objects being present.
  RunOrPostToRunner(*runner_, FROM_HERE,
                    mav_base::BindOnce(
                        [](mav_base::WeakPtr<PipelineAudioReports> self,
                           audio::DataCallbackFormat format) {
                          if (!self)
                            return;
                          if (audio::AudioCallbackInterface* callbacks =
                                  self->host_->GetAudioEngine()
                                      ->GetAudioCallbackInterface()) {
                            callbacks->SetPlayoutDataCallbackFormat(format);
                          }
                        },
                        weak_factory_.GetWeakPtr(), format));
  return 0;
}

void PipelineAudioReports::EnableAudioFrameNotification(bool enable) {
  host_->LogApiLocal(PipelineApiLine("EnableAudioFrameNotification")
                         .AddBool("enable", enable)
                         .ToString());
  RunOrPostToRunner(
      *runner_, FROM_HERE,
      mav_base::BindOnce(&PipelineAudioReports::DoEnableAudioFrameNotification,
                         weak_factory_.GetWeakPtr(), enable));
}

// Shared by the public switch and DetachAudioFrameNotification.
void PipelineAudioReports::DoEnableAudioFrameNotification(bool enable) {
  const std::vector<std::string> users = host_->GetRemoteUserIds();
  // Set before the callbacks are touched and even if the callback interface is null;
  // RemoteStreamDataCallback answers from this flag alone.
  audio_frame_notification_ = enable;
  audio::AudioCallbackInterface* callbacks =
      host_->GetAudioEngine()->GetAudioCallbackInterface();
  // Null clears the single callback slot of the local and remote managers, whereas the engine's
  // interface adds and removes by pointer and so needs the same address both times.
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
  if (host_->GetLocalAudioManager())
    host_->GetLocalAudioManager()->SetLocalAudioStreamDataCallback(faces);
  if (host_->GetRemoteAudioManager()) {
    for (const std::string& user_id : users)
      host_->GetRemoteAudioManager()->SetRemoteStreamDataCallback(user_id,
                                                                  faces);
  }
}

}  // namespace vexa
}  // namespace mavel
