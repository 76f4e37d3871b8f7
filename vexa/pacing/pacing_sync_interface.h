// PacingSyncInterface: what the local audio and video channels tell and ask
// each other about pacing. Both channels implement it; PacingSyncBridge
// implements it too and forwards each call to the channel that answers it.
// Called from the other channel's thread: implementations guard their
// figures themselves.
#ifndef VEXA_PACING_PACING_SYNC_INTERFACE_H_
#define VEXA_PACING_PACING_SYNC_INTERFACE_H_

#include <stdint.h>

namespace vexa {

class PacingSyncInterface {
 public:
  virtual void NotifyVideoPacketSent(int64_t bytes) = 0;
  virtual void NotifyAudioPacketSent(int64_t bytes) = 0;
  virtual int GetVideoMaxPacingDelayMs() = 0;
  virtual int GetAudioPacingBitrate() = 0;
  virtual int64_t GetAudioCacheBytes() = 0;
  virtual bool IsVideoBitrateAdjustByClient() = 0;
  virtual bool IsAudioPacingSend() = 0;
  virtual ~PacingSyncInterface() = default;
};

}  // namespace vexa

#endif  // VEXA_PACING_PACING_SYNC_INTERFACE_H_
