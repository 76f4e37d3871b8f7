// AudioSyncTimeSourceInterface: a remote user's audio clock as the video
// channels of that user see it for lip sync. The remote audio channel
// implements it; so does the bridge that stands in for it while the audio
// channel comes and goes.
#ifndef VEXA_SYNC_AUDIO_SYNC_TIME_SOURCE_INTERFACE_H_
#define VEXA_SYNC_AUDIO_SYNC_TIME_SOURCE_INTERFACE_H_

#include <stdint.h>

namespace vexa {

class AudioSyncTimeSourceInterface {
 public:
  virtual uint32_t GetPlayingTimestamp() = 0;
  virtual uint32_t GetReceivedTimestamp() = 0;
  virtual uint32_t GetEstimatedDelay() = 0;
  virtual void AdjustJitterBufferCache(int value) = 0;
  virtual bool IsAudioMixedByServer() = 0;
  virtual ~AudioSyncTimeSourceInterface() = default;
};

}  // namespace vexa

#endif  // VEXA_SYNC_AUDIO_SYNC_TIME_SOURCE_INTERFACE_H_
