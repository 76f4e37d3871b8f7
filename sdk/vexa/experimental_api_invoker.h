// ExperimentalApiInvoker: runs the room's experimental JSON commands on the
// objects of one pipeline. Owned by the pipeline; made on the pipeline's
// creating thread, wired and used on the pipeline's runner.
#ifndef SDK_VEXA_EXPERIMENTAL_API_INVOKER_H_
#define SDK_VEXA_EXPERIMENTAL_API_INVOKER_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "vexa/engine/engine.h"

namespace mavel {
class OnlineLogger;
namespace audio {
class AudioEngine;
}  // namespace audio

namespace vexa {

class AudioCustomTrack;
class LocalAudioManager;
class LocalRecordingWrapper;
class LocalVideoManager;
class Pipeline;
class RemoteVideoManager;

class ExperimentalApiInvoker {
 public:
  ExperimentalApiInvoker(audio::AudioEngine* audio_engine,
                         scoped_refptr<LocalVideoManager> local_video,
                         std::shared_ptr<LocalRecordingWrapper> recording,
                         Pipeline* pipeline,
                         scoped_refptr<OnlineLogger> logger,
                         scoped_refptr<mav_base::SequencedTaskRunner> runner);
  ExperimentalApiInvoker(const ExperimentalApiInvoker&) = delete;
  ExperimentalApiInvoker& operator=(const ExperimentalApiInvoker&) = delete;
  ~ExperimentalApiInvoker();

  // The objects made after the invoker; none is owned.
  void SetNetworkEngine(mav_base::WeakPtr<::vexa::Engine> engine);
  void SetRemoteVideoManager(RemoteVideoManager* remote_video);
  void SetLocalAudioManager(LocalAudioManager* local_audio);
  void SetAudioCustomTrack(AudioCustomTrack* track);

 private:
  mav_base::WeakPtr<::vexa::Engine> engine_;
  RemoteVideoManager* remote_video_ = nullptr;
  LocalAudioManager* local_audio_ = nullptr;
  AudioCustomTrack* custom_track_ = nullptr;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_EXPERIMENTAL_API_INVOKER_H_
