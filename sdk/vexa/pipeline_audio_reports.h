// PipelineAudioReports: the room pipeline's audio reports to the app: the
// periodic volume report (with voice activity and the spectrum) and the
// audio data callbacks (captured, locally processed, played and remote
// frames) with their formats.
//
// Owned by the pipeline, which it reaches through Host. The operations may
// be called on any thread: each writes its API line on the caller's thread
// and runs its work on the runner, bound to this object's weak pointer; the
// report's timer and the attached callbacks live on the runner.
#ifndef SDK_VEXA_PIPELINE_AUDIO_REPORTS_H_
#define SDK_VEXA_PIPELINE_AUDIO_REPORTS_H_

#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/timer/timer.h"
#include "common_audio/data_callback/pcm_format.h"
#include "sdk/vexa/audio_data_client.h"
#include "sdk/vexa/pipeline_audio_data_faces.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace audio {
class AudioEngine;
}  // namespace audio

namespace vexa {

class LocalAudioManager;
class PipelineClientWrapper;
class RemoteAudioManager;

class PipelineAudioReports {
 public:
  // What the reports need of the pipeline. The media objects are null
  // before the pipeline's second half and after its teardown.
  class Host {
   public:
    virtual ~Host() = default;

    virtual LocalAudioManager* GetLocalAudioManager() = 0;
    virtual RemoteAudioManager* GetRemoteAudioManager() = 0;
    virtual audio::AudioEngine* GetAudioEngine() = 0;
    // The room engine, for the levels of users without a stream (runner).
    virtual ::vexa::Engine* GetEngine() = 0;
    // The users the room engine reported online (runner).
    virtual std::vector<std::string> GetRemoteUserIds() const = 0;
    // The API line, local and online; the one that stays local.
    virtual void LogApi(const std::string& line) = 0;
    virtual void LogApiLocal(const std::string& line) = 0;
    // Posts `task` to the clients' queue with the client wrapper.
    virtual void PostToClients(
        mav_base::OnceCallback<void(PipelineClientWrapper*)> task) = 0;
  };

  PipelineAudioReports(Host* host,
                       scoped_refptr<mav_base::SequencedTaskRunner> runner);
  PipelineAudioReports(const PipelineAudioReports&) = delete;
  PipelineAudioReports& operator=(const PipelineAudioReports&) = delete;
  ~PipelineAudioReports();

  void EnableAudioVolumeEvaluation(bool enable,
                                   unsigned interval_ms,
                                   bool enable_vad,
                                   bool enable_spectrum);
  void SetRemoteAudioStreamDataCallbackFormat(
      const std::string& user_id,
      const audio::DataCallbackFormat& format);
  // -1 for a format the callbacks cannot deliver.
  int SetLocalProcessedAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format);
  int SetCapturedRawAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format);
  int SetMixedPlayAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format);
  void EnableAudioFrameNotification(bool enable);

  // The receiver of the frames (runner).
  void SetAudioDataClient(std::weak_ptr<AudioDataClient> client);
  // Stops the volume report (runner).
  void StopVolumeEvaluation();
  // Detaches the data callbacks when attached (runner).
  void DetachAudioFrameNotification();
  // The data callback a new remote stream gets: the faces while the data
  // callbacks are attached, else null (runner).
  PipelineAudioDataFaces* RemoteStreamDataCallback();
  // The running volume report's period, 0 when none runs (runner).
  unsigned volume_evaluation_interval_for_testing() const {
    return volume_evaluation_timer_.IsRunning() ? volume_evaluation_interval_ms_
                                                : 0;
  }

 private:
  void DoEnableAudioVolumeEvaluation(bool enable,
                                     unsigned interval_ms,
                                     bool enable_vad,
                                     bool enable_spectrum);
  // One volume report: running remote streams, then users only the engine
  // heard (by id), then the local user (runner).
  void DoReportUserVoiceVolume();
  void DoEnableAudioFrameNotification(bool enable);

  Host* const host_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  // The running volume report's period, 0 when none runs (runner).
  unsigned volume_evaluation_interval_ms_ = 0;
  mav_base::RepeatingTimer volume_evaluation_timer_;
  // Whether the data callbacks are attached (runner).
  bool audio_frame_notification_ = false;
  PipelineAudioDataFaces audio_data_faces_;
  mav_base::WeakPtrFactory<PipelineAudioReports> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_AUDIO_REPORTS_H_
