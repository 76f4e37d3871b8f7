// The frame taps of a live player's streams: encoded video as it comes
// from the network, and the mixed PCM the player plays. The live recorder
// is one. Called on the streams' threads; implementations lock what they
// share.
#ifndef SDK_LIVE_COMMON_LIVE_FRAME_CALLBACKS_H_
#define SDK_LIVE_COMMON_LIVE_FRAME_CALLBACKS_H_

#include <memory>

#include "mavel_base/core/audio_frame.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace live {

class EncodedVideoFrameCallback {
 public:
  virtual void OnEncodedFrame(std::unique_ptr<video::VideoFrame> frame) = 0;
  virtual ~EncodedVideoFrameCallback() = default;
};

class MixAudioFrameCallback {
 public:
  virtual void OnMixFrame(const audio::AudioFrame& frame) = 0;
  virtual ~MixAudioFrameCallback() = default;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_LIVE_FRAME_CALLBACKS_H_
