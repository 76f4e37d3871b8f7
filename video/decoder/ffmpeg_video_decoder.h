// FFMpegVideoDecoder: the play path's software decoder of H.264 and AV1 on
// libavcodec. The software decoder stage feeds it one encoded frame at a
// time and gets back at most one planar picture per frame, which points
// into the decoder's own picture buffer and stays valid until the next
// call. A decode error is returned for that frame and leaves the decoder
// usable.
//
// Lives on the consumer's decode queue; not thread-safe.
#ifndef VIDEO_DECODER_FFMPEG_VIDEO_DECODER_H_
#define VIDEO_DECODER_FFMPEG_VIDEO_DECODER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <utility>

#include "ffmpeg_log/ffmpeg_log.h"
#include "video/common/video_defines.h"
#include "video/common/video_frame.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace mavel {
namespace video {

class FFMpegVideoDecoder {
 public:
  // The spare bytes kept zero after the payload: the bitstream readers of
  // the codecs read past the end in whole words.
  static constexpr size_t kInputPadding = 64;

  FFMpegVideoDecoder();
  FFMpegVideoDecoder(const FFMpegVideoDecoder&) = delete;
  FFMpegVideoDecoder& operator=(const FFMpegVideoDecoder&) = delete;
  virtual ~FFMpegVideoDecoder();

  // 0, or -1 when the codec is not H.264 or AV1 or the decoder cannot be
  // made. A second call starts a new decoder.
  virtual int Initialize(int32_t codec);
  // Frees the decoder and its buffers; 0.
  virtual int Uninitialize();
  // The picture of `frame` (or none while the codec needs more input) and
  // 0; -1 before Initialize; the codec's negative status on a bad frame.
  virtual std::pair<std::unique_ptr<YUVFrame>, int> DecodeFrame(
      const VideoFrame* frame);
  // H.264 and AV1.
  virtual DecoderCapability GetDecodeCapability();
  // Drops what the codec holds (pictures waiting for output included).
  virtual void AbandonDecodingFrames();
  virtual void SignalEndOfStream();

  // The colour description of the last picture DecodeFrame returned: full
  // (JPEG) range, and a BT.709 transfer characteristic.
  virtual bool LastPictureIsFullRange() const;
  virtual bool LastPictureIsBt709() const;

  // The input buffer as the codec last saw it: the payload and the
  // padding after it.
  const uint8_t* input_buffer_for_testing() const { return input_.get(); }

 private:
  bool CreateDecoder();
  void Release();

  // FFmpeg's messages reach the engine's log for the decoder's life.
  mavel::ScopedFfmpegLog ffmpeg_log_;
  int32_t codec_ = kVideoCodecH264;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* picture_ = nullptr;
  std::unique_ptr<uint8_t[]> input_;
  size_t input_capacity_ = 0;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_DECODER_FFMPEG_VIDEO_DECODER_H_
