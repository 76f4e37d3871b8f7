#include "video/decoder/ffmpeg_video_decoder.h"

#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace mavel {
namespace video {
namespace ffmpeg_video_decoder_test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;

// H.264 frames from libavcodec's x264 encoder: a moving gradient, no B
// frames, one packet per frame; empty when the encoder is missing.
std::vector<std::vector<uint8_t>> EncodeH264(int frames) {
  std::vector<std::vector<uint8_t>> out;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec)
    return out;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = kWidth;
  context->height = kHeight;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 25};
  context->gop_size = 10;
  context->max_b_frames = 0;
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(frame);
    for (int p = 0; p < 3; ++p) {
      const int h = p ? kHeight / 2 : kHeight;
      const int w = p ? kWidth / 2 : kWidth;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
          frame->data[p][y * frame->linesize[p] + x] =
              static_cast<uint8_t>(x * 2 + y + i * 3 + p * 40);
      }
    }
    frame->pts = i;
    avcodec_send_frame(context, frame);
    while (avcodec_receive_packet(context, packet) == 0) {
      out.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return out;
}

VideoFrame Frame(const std::vector<uint8_t>& bytes, int64_t pts) {
  VideoFrame frame;
  frame.data = mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
  frame.pts = pts;
  return frame;
}

TEST(FFMpegVideoDecoderTest, RefusesOtherCodecs) {
  for (int32_t codec : {kVideoCodecH265, kVideoCodecVP8}) {
    SCOPED_TRACE(codec);
    mav_testing::ScopedLogRecorder log;
    FFMpegVideoDecoder decoder;
    EXPECT_EQ(-1, decoder.Initialize(codec));
    EXPECT_TRUE(log.Has("not support codec " + VideoCodecToString(codec)));
    EXPECT_TRUE(log.Has("create decoder fail."));
    const VideoFrame frame = Frame({0, 0, 0, 1, 0x65}, 0);
    EXPECT_EQ(-1, decoder.DecodeFrame(&frame).second);
  }
  FFMpegVideoDecoder decoder;
  EXPECT_EQ(std::set<int32_t>({kVideoCodecH264, kVideoCodecAV1}),
            decoder.GetDecodeCapability().codecs);
}

TEST(FFMpegVideoDecoderTest, NoDecodingOutsideInitializeAndUninitialize) {
  FFMpegVideoDecoder decoder;
  const VideoFrame frame = Frame({0, 0, 0, 1, 0x65, 0x88}, 0);
  mav_testing::ScopedLogRecorder log;
  std::pair<std::unique_ptr<YUVFrame>, int> result =
      decoder.DecodeFrame(&frame);
  EXPECT_EQ(nullptr, result.first);
  EXPECT_EQ(-1, result.second);
  EXPECT_TRUE(log.Has("start fail context is null."));
  for (int32_t codec : {kVideoCodecH264, kVideoCodecAV1}) {
    ASSERT_EQ(0, decoder.Initialize(codec));
    EXPECT_EQ(0, decoder.Uninitialize());
    result = decoder.DecodeFrame(&frame);
    EXPECT_EQ(nullptr, result.first);
    EXPECT_EQ(-1, result.second);
  }
  // Nothing to free twice.
  EXPECT_EQ(0, decoder.Uninitialize());
  decoder.AbandonDecodingFrames();
}

TEST(FFMpegVideoDecoderTest, OnePicturePerFrame) {
  const std::vector<std::vector<uint8_t>> frames = EncodeH264(12);
  if (frames.empty())
    GTEST_SKIP() << "libavcodec has no libx264 encoder";
  FFMpegVideoDecoder decoder;
  ASSERT_EQ(0, decoder.Initialize(kVideoCodecH264));
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const VideoFrame frame = Frame(frames[i], static_cast<int64_t>(i) * 40);
    std::pair<std::unique_ptr<YUVFrame>, int> result =
        decoder.DecodeFrame(&frame);
    ASSERT_EQ(0, result.second);
    ASSERT_NE(nullptr, result.first);
    EXPECT_EQ(kWidth, result.first->width);
    EXPECT_EQ(kHeight, result.first->height);
    EXPECT_EQ(kPixelFormatI420, result.first->pixel_format);
    EXPECT_EQ(static_cast<int64_t>(i) * 40, result.first->timestamp_ms);
    EXPECT_GE(result.first->strides[0], kWidth);
    EXPECT_GE(result.first->strides[1], kWidth / 2);
    ASSERT_NE(nullptr, result.first->planes[2]);
    // The gradient's first luma sample, give or take the coding.
    EXPECT_NEAR(static_cast<int>(i) * 3, result.first->planes[0][0], 8);
  }
}

TEST(FFMpegVideoDecoderTest, BadFramesLeaveTheDecoderUsable) {
  const std::vector<std::vector<uint8_t>> frames = EncodeH264(4);
  if (frames.empty())
    GTEST_SKIP() << "libavcodec has no libx264 encoder";
  const std::vector<std::vector<uint8_t>> kBad = {
      {},
      {0, 0, 0, 1},
      {0, 0, 1},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0, 0, 0, 1, 0x67, 0x64, 0, 0x0A, 0xFF, 0xFF, 0xFF},
      std::vector<uint8_t>(frames[0].begin(),
                           frames[0].begin() + frames[0].size() / 2),
  };
  FFMpegVideoDecoder decoder;
  ASSERT_EQ(0, decoder.Initialize(kVideoCodecH264));
  for (const std::vector<uint8_t>& bad : kBad) {
    const VideoFrame frame = Frame(bad, 1);
    std::pair<std::unique_ptr<YUVFrame>, int> result =
        decoder.DecodeFrame(&frame);
    EXPECT_LE(result.second, 0);
    if (result.second < 0) {
      EXPECT_EQ(nullptr, result.first);
    }
  }
  decoder.AbandonDecodingFrames();
  int pictures = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const VideoFrame frame = Frame(frames[i], static_cast<int64_t>(i));
    std::pair<std::unique_ptr<YUVFrame>, int> result =
        decoder.DecodeFrame(&frame);
    EXPECT_EQ(0, result.second);
    if (result.first) {
      ++pictures;
      EXPECT_EQ(kWidth, result.first->width);
    }
  }
  EXPECT_EQ(static_cast<int>(frames.size()), pictures);
}

// The codecs' bitstream readers read whole words past the payload: the
// spare bytes after it are zero on every copy, also when an earlier, longer
// frame left its bytes in the buffer.
TEST(FFMpegVideoDecoderTest, ClearsThePaddingOnEveryCopy) {
  FFMpegVideoDecoder decoder;
  ASSERT_EQ(0, decoder.Initialize(kVideoCodecH264));
  const VideoFrame long_frame = Frame(std::vector<uint8_t>(1000, 0xAB), 0);
  decoder.DecodeFrame(&long_frame);
  const VideoFrame short_frame = Frame({0, 0, 0, 1, 0x09, 0xF0}, 1);
  decoder.DecodeFrame(&short_frame);
  const uint8_t* buffer = decoder.input_buffer_for_testing();
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(0x09, buffer[4]);
  for (size_t i = 0; i < FFMpegVideoDecoder::kInputPadding; ++i)
    EXPECT_EQ(0, buffer[6 + i]) << i;
}

}  // namespace
}  // namespace ffmpeg_video_decoder_test
}  // namespace video
}  // namespace mavel
