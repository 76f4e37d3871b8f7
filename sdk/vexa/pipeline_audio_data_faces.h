// PipelineAudioDataFaces: the pipeline's five audio data callbacks, the
// ones it attaches to the audio chain and the audio managers while the
// audio frame notification is on. Each hands its frame to the app's
// AudioDataClient when that client is alive, else drops it.
//
// Owned by the pipeline. SetClient runs on the pipeline's queue; the
// callbacks run on the audio threads, concurrently with it: `lock_`
// guards only the weak pointer and is released before the client is
// called. No allocation and no posting per frame.
#ifndef SDK_VEXA_PIPELINE_AUDIO_DATA_FACES_H_
#define SDK_VEXA_PIPELINE_AUDIO_DATA_FACES_H_

#include <memory>
#include <string>

#include "audio/data_callback/remote_audio_stream_data_callback.h"
#include "base/synchronization/lock.h"
#include "common_audio/data_callback/audio_data_callbacks.h"
#include "sdk/vexa/audio_data_client.h"

namespace mavel {
namespace vexa {

class PipelineAudioDataFaces : public audio::AudioCaptureProcessedDataCallback,
                               public audio::AudioPlayoutDataCallback,
                               public audio::AudioMixedAllDataCallback,
                               public audio::LocalAudioStreamDataCallback,
                               public audio::RemoteAudioStreamDataCallback {
 public:
  PipelineAudioDataFaces();
  PipelineAudioDataFaces(const PipelineAudioDataFaces&) = delete;
  PipelineAudioDataFaces& operator=(const PipelineAudioDataFaces&) = delete;
  ~PipelineAudioDataFaces() override;

  void SetClient(std::weak_ptr<AudioDataClient> client);

  // audio::AudioCaptureProcessedDataCallback:
  void OnCaptureProcessedData(audio::AudioFrame* frame) override;
  // audio::AudioPlayoutDataCallback:
  void OnPlayoutData(audio::AudioFrame* frame) override;
  // audio::AudioMixedAllDataCallback:
  void OnMixedAllData(audio::AudioFrame* frame) override;
  // audio::LocalAudioStreamDataCallback:
  void OnLocalAudioStreamData(audio::AudioFrame* frame) override;
  // audio::RemoteAudioStreamDataCallback:
  void OnRemoteAudioStreamData(audio::AudioFrame* frame,
                               const std::string& user_id) override;

 private:
  std::shared_ptr<AudioDataClient> LockClient();

  mav_base::Lock lock_;
  std::weak_ptr<AudioDataClient> client_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_AUDIO_DATA_FACES_H_
