// KeyFrameRequestSender: where the receive side of a remote video stream
// asks the sender for a key frame. The remote video channel implements it
// (throttling, signalling, resetting its ARQ receiver when the stream is
// stuck); the reference finder and the jitter buffer call it on the
// channel's worker thread.
#ifndef VEXA_VIDEO_KEY_FRAME_REQUEST_SENDER_H_
#define VEXA_VIDEO_KEY_FRAME_REQUEST_SENDER_H_

namespace vexa {

enum KeyFrameRequestReason : int {
  // No key frame has been passed on yet.
  kKeyFrameRequestReasonNoKeyFrame = 0,
  // Frames pile up without output: the stream is stuck.
  kKeyFrameRequestReasonStuck = 1,
};

class KeyFrameRequestSender {
 public:
  virtual void RequestKeyFrame(KeyFrameRequestReason reason) = 0;
  virtual ~KeyFrameRequestSender() = default;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_KEY_FRAME_REQUEST_SENDER_H_
