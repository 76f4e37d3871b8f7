// AudioDataClient: the app's receiver of raw audio at five points of the
// audio chain: after the capture's 3A processing, the playout mix, the mix
// of everything, the local stream as sent, and each remote stream. Set on
// a pipeline with SetAudioDataClient and held weakly.
//
// Called on the audio thread that produced the frame; a frame is valid
// only during the call.
#ifndef SDK_VEXA_AUDIO_DATA_CLIENT_H_
#define SDK_VEXA_AUDIO_DATA_CLIENT_H_

#include <string>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace vexa {

class AudioDataClient {
 public:
  virtual ~AudioDataClient() = default;

  virtual void OnCaptureProcessedData(audio::AudioFrame* frame) = 0;
  virtual void OnPlayoutData(audio::AudioFrame* frame) = 0;
  virtual void OnMixedAllData(audio::AudioFrame* frame) = 0;
  virtual void OnLocalAudioStreamData(audio::AudioFrame* frame) = 0;
  virtual void OnRemoteAudioStreamData(audio::AudioFrame* frame,
                                       const std::string& user_id) = 0;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_AUDIO_DATA_CLIENT_H_
