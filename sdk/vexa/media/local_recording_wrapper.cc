#include "sdk/vexa/media/local_recording_wrapper.h"

#include <utility>

#include "sdk/vexa/media/local_video_manager.h"

namespace mavel {
namespace vexa {

// static
std::shared_ptr<LocalRecordingWrapper> LocalRecordingWrapper::Create(
    Client* client,
    scoped_refptr<LocalVideoManager> local_video,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  return std::shared_ptr<LocalRecordingWrapper>(new LocalRecordingWrapper(
      client, std::move(local_video), std::move(runner)));
}

LocalRecordingWrapper::LocalRecordingWrapper(
    Client* client,
    scoped_refptr<LocalVideoManager> local_video,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : client_(client) {}

LocalRecordingWrapper::~LocalRecordingWrapper() = default;

void LocalRecordingWrapper::SetLocalAudioManager(
    LocalAudioManager* local_audio) {
  local_audio_ = local_audio;
}

void LocalRecordingWrapper::StopAudioRecording() {}

void LocalRecordingWrapper::StopLocalRecording() {}

void LocalRecordingWrapper::Destroy() {
  client_ = nullptr;
}

}  // namespace vexa
}  // namespace mavel
