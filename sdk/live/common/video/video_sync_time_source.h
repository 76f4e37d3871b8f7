// The two clocks the live video buffer paces against: the video side's
// (what was last rendered, and whether the consumer takes frames now) and
// the audio side's (what is audible now). The player networks implement
// both; the buffer calls them on the network's task runner.
#ifndef SDK_LIVE_COMMON_VIDEO_VIDEO_SYNC_TIME_SOURCE_H_
#define SDK_LIVE_COMMON_VIDEO_VIDEO_SYNC_TIME_SOURCE_H_

#include <stdint.h>

#include "video/common/video_frame.h"

namespace mavel {
namespace live {

class VideoSyncTimeSourceInterface {
 public:
  // Stream timestamp (ms) of the frame last rendered; 0 when unknown.
  virtual uint32_t GetRenderingTimestamp() = 0;
  // Not writable and busy hold popping back.
  virtual video::WritableState GetWritableState() = 0;
  virtual void SwitchAndroidMediaCodecMode(bool /*enable*/) {}
  virtual ~VideoSyncTimeSourceInterface() = default;
};

class AudioSyncTimeSourceInterface {
 public:
  // Stream timestamp (ms) of the audio now audible; 0 when unknown.
  virtual uint32_t GetPlayingTimestamp() = 0;
  virtual ~AudioSyncTimeSourceInterface() = default;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_VIDEO_VIDEO_SYNC_TIME_SOURCE_H_
