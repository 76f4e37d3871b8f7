// ZyCVideoDecoderSupervisor: the first stage of a play-side chain. For each
// encoded frame it decides which decoder must take it (hardware or
// software, H.264 or HEVC, the app's custom HEVC decoder), asks its
// delegate to rebuild the decoder when that choice changes, watches for a
// decoder that has stopped producing pictures, translates decoder errors
// into fallbacks and key-frame requests, and hands the frame to the decode
// queue. A decoder that falls more than a second behind (the oldest frame
// waiting for it came over a second ago, or a flood of frames waits) loses
// its backlog: the waiting frames and every delta frame up to the next key
// frame are dropped, and a key frame is asked for (again each further
// second).
//
// Owned by the pipeline. The decision runs on the delivering thread, error
// translation on the decode queue (or the delivering thread, for the
// 100-frame watch), the setters on the consumer queue: the choice, the
// strategy and the failure marks are atomics; a decision is made by one
// delivering thread at a time.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_SUPERVISOR_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_SUPERVISOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "video/mac/Decode/zyc_video_decode_config.h"
#include "video/mac/Decode/zyc_video_decoder_interface.h"
#include "video/mac/Utils/Dispatch/zyc_droppable_dispatcher.h"

namespace mavel {

class ZyCVideoDecoderSupervisor;

class ZyIVideoDecodeSupervisorDelegate {
 public:
  virtual ~ZyIVideoDecodeSupervisorDelegate() = default;
  // Makes the decoder for the supervisor's new choice before returning.
  virtual void decodeSupervisorOnNotifyRecreate(
      ZyCVideoDecoderSupervisor* supervisor) = 0;
};

class ZyCVideoDecoderSupervisor : public ZyCVideoBindableObject {
 public:
  // A decoder that gave no picture for this many frames counts as failed.
  static constexpr int64_t kMaxFramesWithoutOutput = 100;
  // The warning of notification 53: no hardware decoder, software now.
  static constexpr int kHardwareFallbackWarning = 2106;

  // Frames that wait longer than this for the decoder are dropped.
  static constexpr int64_t kMaxBacklogMs = 1000;
  // However young, no more than this many wait.
  static constexpr size_t kMaxBacklogFrames = 300;

  using Clock = ZyCDroppableDispatcher::Clock;  // milliseconds

  // initWithDelegate:tag:decodeQueue: (`clock`, default the process's
  // monotonic clock, times the backlog).
  ZyCVideoDecoderSupervisor(
      std::weak_ptr<ZyIVideoDecodeSupervisorDelegate> delegate,
      std::string tag,
      std::shared_ptr<ZyCDispatchQueue> decodeQueue,
      Clock clock = nullptr);
  ~ZyCVideoDecoderSupervisor() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  // The error the decoder must report for `frame` (possibly another one,
  // possibly none).
  ZyCErrorRef notifyError(const ZyCErrorRef& error,
                          const std::shared_ptr<ZyCVideoFrame>& frame);
  void notifyDecodedFrame(const std::shared_ptr<ZyCVideoFrame>& frame);
  // The next key frame chooses again; the failure marks stay.
  void reset();

  bool usesHardware() const { return choice_.load() == kChoiceHardware; }
  // Whether a decoder has been chosen since creation or reset.
  bool hasChoice() const { return choice_.load() != kChoiceNone; }
  int videoCodec() const { return videoCodec_.load(); }
  size_t cachedFrameCount() const { return outputDispatcher_->cacheCount(); }
  // Frames dropped to bound the decode backlog.
  uint64_t droppedFrameCount() const { return droppedFrames_.load(); }

  int strategy() const { return strategy_.load(); }
  void setStrategy(int strategy) { strategy_.store(strategy); }
  bool hasCustomDecoder() const { return hasCustomDecoder_.load(); }
  void setHasCustomDecoder(bool value) { hasCustomDecoder_.store(value); }

  bool isHardwareFailed() const { return isHardwareFailed_.load(); }
  bool isHardwareHevcFailed() const { return isHardwareHevcFailed_.load(); }
  bool isSoftwareHevcFailed() const { return isSoftwareHevcFailed_.load(); }

  // Whether the device decodes HEVC in hardware, decided once per process
  // from the system version, the model and the decompression session.
  static bool supportsHevc();
  // The decision itself: `version` the system version text, `model` the
  // model identifier ("iPhone10,3"), `askSession` the session's answer.
  static bool deviceSupportsHevc(const std::string& version,
                                 const std::string& model,
                                 const std::function<bool()>& askSession);
  static bool supportsSoftwareCodec() { return true; }
  // Tests: the device's answer for HEVC in hardware.
  static void setSupportsHevcForTesting(bool supports);
  // Tests: back to the device's own answer.
  static void resetSupportsHevcForTesting();

 private:
  enum Choice : int {
    kChoiceNone = -1,
    kChoiceSoftware = 0,
    kChoiceHardware = 1
  };

  // Whether the choice changed; `error` is set when the frame is refused.
  bool updateStrategy(const video::VideoFrame& frame, ZyCErrorRef* error);
  bool forceHevc(ZyCErrorRef* error);
  bool forceSoftware(int codec, ZyCErrorRef* error);
  bool filterUnchanged(int codec, bool isHardware);
  ZyCErrorRef switchToSoftware(const std::shared_ptr<ZyCVideoFrame>& frame);
  void notifyRecreate();
  void postDecoderError(int warning);
  void postDecoderStuck();
  // Whether the frame was dropped to bound the backlog (a key-frame
  // request then goes to `onComplete` when one is due).
  bool dropForBacklog(const std::shared_ptr<ZyCVideoFrame>& frame,
                      bool key,
                      const Completion& onComplete);

  std::atomic<bool> hasCustomDecoder_{false};
  std::atomic<bool> isHardwareFailed_{false};
  std::atomic<bool> isHardwareHevcFailed_{false};
  std::atomic<bool> isSoftwareHevcFailed_{false};
  std::atomic<int> videoCodec_{0};
  std::atomic<int> strategy_{0};
  const std::weak_ptr<ZyIVideoDecodeSupervisorDelegate> delegate_;
  std::atomic<int> choice_{kChoiceNone};
  const std::shared_ptr<ZyCDispatchQueue> decodeQueue_;
  const std::shared_ptr<ZyCDroppableDispatcher> outputDispatcher_;
  std::atomic<int64_t> receivedFrameCountBeforeLastOutput_{0};
  // Backlog bound, on the delivering thread (atomics for the readers).
  const Clock clock_;
  std::atomic<bool> awaitingKeyFrame_{false};
  std::atomic<int64_t> lastKeyRequestMs_{0};
  std::atomic<bool> backlogWarned_{false};
  std::atomic<uint64_t> droppedFrames_{0};
  const std::string tag_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_SUPERVISOR_H_
