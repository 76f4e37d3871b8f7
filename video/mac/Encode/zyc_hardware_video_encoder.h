// ZyCHardwareVideoEncoder: the encoder stage of the platform's hardware
// encoder, H.264 or HEVC through a compression session. BGRA frames move
// to the encode queue through a droppable dispatcher (only the newest one
// waits behind the frame being coded); the session's outputs come back on
// its own thread and are handled on the encode queue. A failed encode call
// re-creates the session (three times in the encoder's life), key-frame
// requests follow the rule shared with the software encoder, a stream that drops more than 90 % of
// its frames over 3 s is reported stuck. Errors go to the supervisor,
// which may move the stream to software. Encoded frames pass untouched.
//
// A stuck report that the supervisor answers by moving the stream to
// another encoder also invalidates the session: an encode call blocked in
// it would otherwise hold this encoder and its queue for good. From then on
// the encoder codes nothing more.
//
// Made by the encoder factory, owned by the encode controller's chain.
// Every session call and setting change runs on the encode queue; the drop
// test (and the stuck check it feeds) runs on the producer's queue under
// `stuckLock_`, which also guards the session of the encode call in
// progress.
#ifndef VIDEO_MAC_ENCODE_ZYC_HARDWARE_VIDEO_ENCODER_H_
#define VIDEO_MAC_ENCODE_ZYC_HARDWARE_VIDEO_ENCODER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/time/tick_clock.h"
#include "ffmpeg_log/ffmpeg_log.h"
#include "shims/videotoolbox/vt_compression_session.h"
#include "video/mac/Encode/zyc_key_frame_request_rule.h"
#include "video/mac/Encode/zyc_video_encode_config.h"
#include "video/mac/Encode/zyc_video_encoder_interface.h"
#include "video/mac/Utils/Dispatch/zyc_droppable_dispatcher.h"
#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"
#include "video/mac/Utils/Operation/zyc_retrier.h"

namespace mavel {

class ZyCHardwareVideoEncoder;

// The per-frame context handed to the session with each frame and taken
// back (and freed) by the output callback.
struct ZyCHardwareVideoEncoderParams {
  std::weak_ptr<ZyCHardwareVideoEncoder> encoder;
  ZyIVideoEncoderInterface::Completion complete;
};

class ZyCHardwareVideoEncoder : public ZyIVideoEncoderInterface {
 public:
  static constexpr uint64_t kFeatures = 30;

  // `clock` (default: the process clock) times key frames and the stuck
  // test and must outlive the encoder.
  ZyCHardwareVideoEncoder(std::shared_ptr<ZyCDispatchQueue> queue,
                          bool enablesHevc,
                          std::shared_ptr<ZyCVideoEncodeConfig> config,
                          const mav_base::TickClock* clock = nullptr);
  ~ZyCHardwareVideoEncoder() override;

  // Whether this device's session can code HEVC.
  static bool supportsHevc();
  // Tests and tools: the clock of encoders made without one from now on
  // (null: the process clock again). It must outlive them.
  static void setDefaultClockForTesting(const mav_base::TickClock* clock);

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  void setFrameRate(int64_t fps) override;
  void setBitrate(int64_t kbps) override;
  void requestKeyFrame() override;
  void enableTranscodingMode(bool enable) override;
  const std::shared_ptr<ZyCDispatchQueue>& queue() const override {
    return queue_;
  }
  std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor() const override;
  void setSupervisor(
      const std::shared_ptr<ZyCVideoEncoderSupervisor>& supervisor) override;
  uint64_t features() const override { return kFeatures; }

  // On the encode queue: builds the session; false when it cannot be made.
  bool createEncoder();
  // Drains and destroys a session (nothing for none).
  static void releaseSession(zy_shim::VTCompressionSessionRef session);
  // On the encode queue: submits one frame.
  void encodePixelBuffer(zy_shim::CVPixelBufferRef buffer,
                         uint64_t timestampMs,
                         const Completion& onComplete);
  // Any thread: one output of the session (the work moves to the queue).
  void onCodecFinished(zy_shim::OSStatus status,
                       zy_shim::VTEncodeInfoFlags infoFlags,
                       zy_shim::CMSampleBufferRef sampleBuffer,
                       const Completion& complete);
  std::unique_ptr<video::VideoFrame> videoFrameFrom(
      zy_shim::CMSampleBufferRef sampleBuffer);
  const char* profileLevel() const;
  zy_shim::CMVideoCodecType codecType() const;
  // From platform version 16.4 on the session takes no data-rate limits
  // (and no new bit rate while running).
  bool shouldDisableDataRateLimits() const { return disablesDataRateLimits_; }

  bool enablesHevc() const { return enablesHevc_; }
  // For tests, on the encode queue.
  zy_shim::VTCompressionSessionRef session() const { return session_; }
  bool nextKeyFrame() const { return keyFrames_.pending(); }
  bool needsRestartEncoder() const { return needsRestartEncoder_; }
  int64_t lastPts() const { return lastPts_; }
  // Session re-creations after failed encode calls, over every hardware
  // encoder of the process (the probe's report; any thread).
  static int64_t recreationCount();

 private:
  // The stand-in's FFmpeg logs into the engine's log while this lives.
  mavel::ScopedFfmpegLog ffmpeg_log_;

  static void onVideoFrameFinishedEncoding(void* outputRef,
                                           void* frameRef,
                                           zy_shim::OSStatus status,
                                           zy_shim::VTEncodeInfoFlags flags,
                                           zy_shim::CMSampleBufferRef sample);
  void encodeOnQueue(const std::shared_ptr<ZyCVideoFrame>& frame,
                     const Completion& onComplete);
  void handleOutput(zy_shim::CMSampleBufferRef sampleBuffer,
                    const Completion& complete);
  void updateFrameRate(int64_t fps);
  void updateBitrate(int64_t kbps);
  void configVUIColorInfoIfNeed(zy_shim::CVPixelBufferRef buffer);
  // Hands the error to the supervisor; the completion hears it only when
  // no fallback took over.
  void notifyError(ZyCErrorRef error, const Completion& onComplete);
  // Producer's queue: feeds the stuck test with one more drop event; true
  // when the stream is stuck.
  bool checkStuck();
  // Producer's queue: reports the stuck session to the supervisor.
  void reportStuck(const Completion& onComplete);
  // Any thread: the stream has left this encoder while it was stuck.
  void abandonStuckSession();
  std::shared_ptr<ZyCHardwareVideoEncoder> self();

  const bool enablesHevc_;
  bool needsRestartEncoder_ = false;
  std::weak_ptr<ZyCVideoEncoderSupervisor> supervisor_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCVideoEncodeConfig> config_;
  zy_shim::VTCompressionSessionRef session_ = nullptr;
  std::shared_ptr<ZyCRetrier> recreateRetrier_;
  std::string currentYCbCrMatrixKey_;
  const std::shared_ptr<ZyCDroppableDispatcher> dispatcher_;
  int64_t lastPts_ = -1;
  const mav_base::TickClock* const clock_;
  // Encode queue.
  ZyCKeyFrameRequestRule keyFrames_;
  const bool disablesDataRateLimits_;
  const bool dataRateLimitsAsFraction_;  // from 15.3 on
  const bool hevcMainProfile_;           // from 11.0 on
  const bool hevcOpenGopProperty_;       // from 12.0 on

  std::mutex stuckLock_;
  ZyCCoalescingOperation stuckChecker_;  // Guarded by `stuckLock_`.
  int64_t droppedFrameCount_ = 0;        // Guarded by `stuckLock_`.
  // The session an encode call is in, for the invalidation of a stuck one.
  zy_shim::VTCompressionSessionRef sessionInCall_ = nullptr;  // `stuckLock_`.
  // Written under `stuckLock_`; read on the encode queue.
  std::atomic<bool> abandoned_{false};
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_HARDWARE_VIDEO_ENCODER_H_
