// VideoSyncTimeSourceInterface: the video sink of one remote video stream
// as its jitter buffer sees it: which pts is being rendered and whether the
// sink takes frames. The remote video channel implements it; called on the
// channel's worker thread.
#ifndef VEXA_VIDEO_VIDEO_SYNC_TIME_SOURCE_INTERFACE_H_
#define VEXA_VIDEO_VIDEO_SYNC_TIME_SOURCE_INTERFACE_H_

#include <stdint.h>

namespace vexa {

class VideoSyncTimeSourceInterface {
 public:
  virtual uint32_t GetRenderingTimestamp() = 0;
  // A mavel::video::WritableState; -1 without a sink.
  virtual int GetWritableState() = 0;
  virtual ~VideoSyncTimeSourceInterface() = default;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_VIDEO_SYNC_TIME_SOURCE_INTERFACE_H_
