#include "sdk/vexa/experimental_api_invoker.h"

#include <utility>

#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/media/local_recording_wrapper.h"
#include "sdk/vexa/media/local_video_manager.h"

namespace mavel {
namespace vexa {

ExperimentalApiInvoker::ExperimentalApiInvoker(
    audio::AudioEngine* audio_engine,
    scoped_refptr<LocalVideoManager> local_video,
    std::shared_ptr<LocalRecordingWrapper> recording,
    Pipeline* pipeline,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {}

ExperimentalApiInvoker::~ExperimentalApiInvoker() = default;

void ExperimentalApiInvoker::SetNetworkEngine(
    mav_base::WeakPtr<::vexa::Engine> engine) {
  engine_ = std::move(engine);
}

void ExperimentalApiInvoker::SetRemoteVideoManager(
    RemoteVideoManager* remote_video) {
  remote_video_ = remote_video;
}

void ExperimentalApiInvoker::SetLocalAudioManager(
    LocalAudioManager* local_audio) {
  local_audio_ = local_audio;
}

void ExperimentalApiInvoker::SetAudioCustomTrack(AudioCustomTrack* track) {
  custom_track_ = track;
}

}  // namespace vexa
}  // namespace mavel
