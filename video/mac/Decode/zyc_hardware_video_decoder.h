// ZyCHardwareVideoDecoder: the decoder stage over the platform's hardware
// decompression session, for H.264 or HEVC. It builds its session from the
// parameter sets found in the stream (and rebuilds it when one changes),
// decodes asynchronously, and puts the pictures, which the session gives
// in decode order, back into presentation order with
// ZyCHardwareVideoFrameSorter unless the configuration asks for real-time
// output. Each frame completes once, with a picture or an error, or not at
// all while the sorter holds its picture.
//
// Owned by the pipeline; runs on the decode queue. The session's output
// callback only hands its frame back to the decode queue.
#ifndef VIDEO_MAC_DECODE_ZYC_HARDWARE_VIDEO_DECODER_H_
#define VIDEO_MAC_DECODE_ZYC_HARDWARE_VIDEO_DECODER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "ffmpeg_log/ffmpeg_log.h"
#include "shims/videotoolbox/vt_decompression_session.h"
#include "video/mac/Decode/zyc_video_decode_config.h"
#include "video/mac/Decode/zyc_video_decoder_interface.h"
#include "video/mac/Utils/Codec/zyc_codec_utils.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

// One decoded picture waiting for its place; holds a retain on the buffer.
class ZyCDecodedVideoInfo {
 public:
  ZyCDecodedVideoInfo(uint32_t pts,
                      uint32_t dts,
                      int nalType,
                      zy_shim::CVPixelBufferRef pixelBuffer);
  ~ZyCDecodedVideoInfo();
  ZyCDecodedVideoInfo(const ZyCDecodedVideoInfo&) = delete;
  ZyCDecodedVideoInfo& operator=(const ZyCDecodedVideoInfo&) = delete;

  uint32_t pts() const { return pts_; }
  uint32_t dts() const { return dts_; }
  // The encoded frame's type: 0 for a key frame.
  int nalType() const { return nalType_; }
  zy_shim::CVPixelBufferRef pixelBuffer() const { return pixelBuffer_; }

 private:
  const uint32_t pts_;
  const uint32_t dts_;
  const int nalType_;
  zy_shim::CVPixelBufferRef pixelBuffer_;
};

// Puts pictures that arrive in decode order into presentation order. A run
// of pictures waits until one with a later pts than the run's last comes;
// a key frame that goes back in time empties everything. Not thread-safe:
// the decoder's queue only.
class ZyCHardwareVideoFrameSorter {
 public:
  ZyCHardwareVideoFrameSorter();
  ~ZyCHardwareVideoFrameSorter();
  ZyCHardwareVideoFrameSorter(const ZyCHardwareVideoFrameSorter&) = delete;
  ZyCHardwareVideoFrameSorter& operator=(const ZyCHardwareVideoFrameSorter&) =
      delete;

  // A picture with the pts of the last waiting one is dropped (logged).
  void pushFrameInfo(std::unique_ptr<ZyCDecodedVideoInfo> info);
  // The first sorted picture, or null.
  std::unique_ptr<ZyCDecodedVideoInfo> popSortedFrameInfo();

  size_t waitingCountForTesting() const { return waitingArray_.size(); }
  size_t sortedCountForTesting() const { return sortedArray_.size(); }

 private:
  using Infos = std::vector<std::unique_ptr<ZyCDecodedVideoInfo>>;
  void moveWaitingToSorted();

  Infos waitingArray_;
  Infos sortedArray_;
};

class ZyCHardwareVideoDecoder : public ZyIVideoDecoderInterface {
 public:
  // initWithQueue:usingHevc:config:
  ZyCHardwareVideoDecoder(std::shared_ptr<ZyCDispatchQueue> queue,
                          bool usingHevc,
                          std::shared_ptr<ZyCVideoDecodeConfig> config);
  ~ZyCHardwareVideoDecoder() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  void resetDecoderOnComplete(std::function<void()> onComplete) override;

  bool usingHevc() const { return usingHevc_; }

  // Tests and the probe: whether a session exists (decode queue only), and
  // sessions made by all hardware decoders of the process.
  bool hasSessionForTesting() const { return session_ != nullptr; }
  static int64_t sessionCreationCount();
  // Frames of all hardware decoders handed to a session and not yet heard
  // back from (the session may hold a few for reordering).
  static int64_t framesInFlight();

 private:
  // The stand-in's FFmpeg logs into the engine's log while this lives.
  mavel::ScopedFfmpegLog ffmpeg_log_;

  struct Wrapper;

  void decodeOnQueue(const std::shared_ptr<ZyCVideoFrame>& frame,
                     Completion onComplete);
  // Reads the parameter sets of an Annex B block in place; a copy is kept
  // only of those that changed.
  bool checkToRecreateDecoder(const uint8_t* data, size_t size);
  bool createDecoder();
  bool createFormatDesc();
  void decodeEncodedFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                          const uint8_t* data,
                          size_t size,
                          Completion onComplete);
  void onDecodeCallBack(std::unique_ptr<Wrapper> wrapper,
                        zy_shim::OSStatus status,
                        zy_shim::CVPixelBufferRef imageBuffer);
  void notifyError(ZyCErrorRef error,
                   const std::shared_ptr<ZyCVideoFrame>& frame,
                   const Completion& onComplete);
  void releaseDecoder();
  static void outputCallback(void* decoder,
                             void* frameRef,
                             zy_shim::OSStatus status,
                             zy_shim::VTDecodeInfoFlags infoFlags,
                             zy_shim::CVPixelBufferRef imageBuffer,
                             zy_shim::CMTime pts,
                             zy_shim::CMTime duration);

  const bool usingHevc_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCVideoDecodeConfig> config_;
  ZyCHardwareVideoFrameSorter frameSorter_;
  zy_shim::VTDecompressionSessionRef session_ = nullptr;
  zy_shim::CMFormatDescriptionRef formatDesc_ = nullptr;
  ZyCParameterSets parameterSets_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_HARDWARE_VIDEO_DECODER_H_
