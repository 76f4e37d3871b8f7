#include "sdk/vexa/pipeline_audio_data_faces.h"

#include <utility>

namespace mavel {
namespace vexa {

PipelineAudioDataFaces::PipelineAudioDataFaces() = default;
PipelineAudioDataFaces::~PipelineAudioDataFaces() = default;

void PipelineAudioDataFaces::SetClient(std::weak_ptr<AudioDataClient> client) {
  mav_base::AutoLock lock(lock_);
  client_ = std::move(client);
}

std::shared_ptr<AudioDataClient> PipelineAudioDataFaces::LockClient() {
  mav_base::AutoLock lock(lock_);
  return client_.lock();
}

void PipelineAudioDataFaces::OnCaptureProcessedData(audio::AudioFrame* frame) {
  if (std::shared_ptr<AudioDataClient> client = LockClient())
    client->OnCaptureProcessedData(frame);
}

void PipelineAudioDataFaces::OnPlayoutData(audio::AudioFrame* frame) {
  if (std::shared_ptr<AudioDataClient> client = LockClient())
    client->OnPlayoutData(frame);
}

void PipelineAudioDataFaces::OnMixedAllData(audio::AudioFrame* frame) {
  if (std::shared_ptr<AudioDataClient> client = LockClient())
    client->OnMixedAllData(frame);
}

void PipelineAudioDataFaces::OnLocalAudioStreamData(audio::AudioFrame* frame) {
  if (std::shared_ptr<AudioDataClient> client = LockClient())
    client->OnLocalAudioStreamData(frame);
}

void PipelineAudioDataFaces::OnRemoteAudioStreamData(
    audio::AudioFrame* frame,
    const std::string& user_id) {
  if (std::shared_ptr<AudioDataClient> client = LockClient())
    client->OnRemoteAudioStreamData(frame, user_id);
}

}  // namespace vexa
}  // namespace mavel
