/*
 * Checks the bitrate AACEncoderApple settles on, the packets it makes from 1024-frame blocks and
 * the input it turns away. Init must come before Encode, and the first block after it returns
 * nothing. For timing, the same PCM also goes through FFmpeg's own AAC encoder; both streams are
 * then decoded by AACDecoderApple, and the points where the tone begins are compared.
 */
#include "common_audio/codec/aac/aac_encoder_apple.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "common_audio/codec/aac/aac_decoder_apple.h"
#include "common_audio/codec/aac/test/aac_test_util.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace aac_encoder_apple_test {
namespace {

using test::AacPcmPacket;
using test::AacTone;

// Fields not set here keep their defaults unless a test changes them, as one does with
// bits_per_channel.
AudioEncodeParams Params(int rate, int channels, int bps) {
  AudioEncodeParams params;
  params.sample_rate = rate;
  params.num_channels = channels;
  params.bitrate_bps = bps;
  return params;
}

TEST(AACEncoderAppleTest, BitrateFollowsTheTablePerChannel) {
  struct Case {
    int rate;
    int channels;
    int asked;
    int set;
  };
  // Bitrates are totals over the channels. 48000 Hz gives 64000 per channel, so stereo gets 128000
  // even when 96000 was asked; 32000 Hz gives 54000, so 108000. For some rates, such as 96000 and
  // 11025 Hz, the answer is 0.
  const Case kCases[] = {
      {48000, 2, 128000, 128000}, {48000, 2, 96000, 128000},
      {96000, 2, 128000, 0},      {44100, 1, 64000, 64000},
      {32000, 2, 64000, 108000},  {24000, 1, 48000, 48000},
      {16000, 1, 20000, 32000},   {11025, 1, 20000, 0},
      {8000, 2, 48000, 48000},    {88200, 1, 64000, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.rate << "/" << c.channels << "/" << c.asked);
    mav_testing::ScopedLogRecorder log;
    AACEncoderApple encoder;
    // Init succeeds even where the table gives 0; a changed bitrate is a warning, not a failure.
    EXPECT_TRUE(encoder.Init(Params(c.rate, c.channels, c.asked)));
    EXPECT_EQ(AACEncoderAppleImpl::BitrateFor(
                  Params(c.rate, c.channels, c.asked), c.asked),
              c.set);
    const std::string warning = "Configurated aac encode bitrate [" +
                                std::to_string(c.set) + "] instead of [" +
                                std::to_string(c.asked) + "].";
    EXPECT_EQ(log.Has(warning), c.set != c.asked);
    // Looks for the prefix alone, so a warning with other numbers is caught too.
    EXPECT_EQ(log.Has("Configurated aac encode bitrate"), c.set != c.asked);
  }
  EXPECT_EQ(AACEncoderAppleImpl::BitrateFor(Params(7350, 1, 24000), 24000), 0);
  // A rate outside the table keeps the request.
  EXPECT_EQ(AACEncoderAppleImpl::BitrateFor(Params(50000, 2, 77000), 77000),
            77000);
  mav_testing::ScopedLogRecorder log;
  AACEncoderApple encoder;
  // The outer class takes a bitrate before Init without that error, while the implementation,
  // called directly with no converter, logs it and returns false.
  encoder.SetBitrate(64000);
  EXPECT_FALSE(log.Has("should not be nil"));
  AACEncoderAppleImpl impl;
  EXPECT_FALSE(impl.SetBitrateInBPS(64000));
  EXPECT_TRUE(log.Has("AudioConverter should not be nil when setting bitrate"));
}

// Where the tone starts in PCM decoded from `units`, in frames.
size_t Onset(const std::vector<AudioPacket>& units) {
  AACDecoderApple decoder;
  // Fixed at two channels, because the division by two below turns sample indexes into frames.
  decoder.SetOutputChannels(2);
  AudioPacket out;
  decoder.Decode(test::AacConfigPacket({0x11, 0x90}), &out);
  std::vector<int16_t> pcm;
  for (const AudioPacket& unit : units) {
    if (decoder.Decode(unit, &out)) {
      const int16_t* s = reinterpret_cast<const int16_t*>(out.payload.cdata());
      pcm.insert(pcm.end(), s, s + out.payload.size() / 2);
    }
  }
  for (size_t i = 0; i < pcm.size(); ++i) {
    // A quarter of the tone's amplitude of 8000, so that faint coding noise ahead of the tone does
    // not count.
    if (abs(pcm[i]) > 2000)
      return i / 2;
  }
  // Zero also stands for no tone found, which is why the test asserts that the library's onset is
  // above zero.
  return 0;
}

// The same PCM through the bare library encoder.
std::vector<AudioPacket> BareUnits(
    const std::vector<std::vector<int16_t>>& in) {
  std::vector<AudioPacket> units;
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // Rate, channels and bitrate match the encoder under test, so the comparison is about how blocks
  // are fed and not about settings.
  ctx->sample_rate = 48000;
  av_channel_layout_default(&ctx->ch_layout, 2);
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->bit_rate = 128000;
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  int64_t pts = 0;
  for (const std::vector<int16_t>& block : in) {
    // Each block gets a new buffer, since the encoder may still hold a reference to the last one.
    av_frame_unref(frame);
    frame->nb_samples = 1024;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 48000;
    av_channel_layout_default(&frame->ch_layout, 2);
    av_frame_get_buffer(frame, 0);
    for (int i = 0; i < 1024; ++i) {
      for (int c = 0; c < 2; ++c) {
        // FLTP keeps each channel in its own plane, so the interleaved samples are split and
        // scaled to the range -1 to 1; 8000 becomes about 0.244.
        reinterpret_cast<float*>(frame->data[c])[i] =
            block[static_cast<size_t>(i) * 2 + c] / 32768.0f;
      }
    }
    frame->pts = pts;
    pts += 1024;
    avcodec_send_frame(ctx, frame);
    // Ends when the encoder wants more input. No null frame is sent to flush it, so it keeps its
    // last block just as the encoder under test does, and the packet counts can match.
    while (avcodec_receive_packet(ctx, packet) == 0) {
      AudioPacket unit;
      unit.payload.SetData(packet->data, static_cast<size_t>(packet->size));
      units.push_back(unit);
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return units;
}

TEST(AACEncoderAppleTest, FirstBlockIsLookAheadAndEachBlockGoesInOnce) {
  AACEncoderApple encoder;
  ASSERT_TRUE(encoder.Init(Params(48000, 2, 128000)));
  EXPECT_EQ(encoder.GetFrameLengthInBytes(), 4096u);
  EXPECT_EQ(encoder.GetCodecType(), kAudioCodecTypeHardware);
  // Two blocks of silence, then the tone.
  std::vector<std::vector<int16_t>> blocks;
  // Starting at b * 1024 keeps the phase running across blocks. The silence ends at absolute frame
  // 2048, in mid-cycle, so the tone's first sample is about -6928, already past the threshold in
  // Onset.
  for (size_t b = 0; b < 10; ++b)
    blocks.push_back(AacTone(48000, 2, b * 1024, 1024, 1000, 8000, 2048));
  mav_testing::ScopedLogRecorder log;
  std::vector<AudioPacket> units;
  for (size_t b = 0; b < blocks.size(); ++b) {
    mav_base::Optional<AudioPacket> unit =
        encoder.Encode(AacPcmPacket(blocks[b], 48000, 2));
    // The converter looks one frame ahead: nothing for the first block,
    // then one packet per block.
    EXPECT_EQ(unit.has_value(), b > 0) << b;
    if (unit) {
      EXPECT_EQ(unit->metadata.codec_format, kAudioCodecFormatAACAlt);
      EXPECT_EQ(unit->metadata.sample_rate, 48000);
      units.push_back(*unit);
    }
  }
  EXPECT_EQ(log.Errors(), 0);
  // A block given twice would push the tone one frame later than the
  // library alone puts it.
  const std::vector<AudioPacket> bare = BareUnits(blocks);
  // Ten blocks give nine packets on both sides.
  ASSERT_EQ(bare.size(), units.size());
  const size_t ours = Onset(units);
  const size_t theirs = Onset(bare);
  ASSERT_GT(theirs, 0u);
  // A block given twice would shift the tone by 1024 frames, far outside this tolerance.
  EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(theirs), 64);
}

TEST(AACEncoderAppleTest, EncodesFramesLikePackets) {
  AACEncoderApple encoder;
  ASSERT_TRUE(encoder.Init(Params(44100, 1, 64000)));
  for (size_t b = 0; b < 3; ++b) {
    const std::vector<int16_t> pcm = AacTone(44100, 1, b * 1024, 1024);
    AudioFrame frame;
    frame.SetSampleRate(44100);
    frame.SetChannels(1);
    frame.SetTimestampInMs(static_cast<uint32_t>(100 + b));
    frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    mav_base::Optional<AudioFrame> encoded = encoder.Encode(frame);
    ASSERT_EQ(encoded.has_value(), b > 0);
    if (encoded) {
      EXPECT_EQ(encoded->GetAudioFrameFormat(), kAudioCodecFormatAACAlt);
      // The stamp is that of the frame just passed in: the second call returns 101, not the 100 of
      // the first frame.
      EXPECT_EQ(encoded->GetTimestampInMs(), 100 + b);
      EXPECT_GT(encoded->GetSize(), 0u);
      // The mono PCM block is 1024 * 2 = 2048 bytes, so the coded frame must be smaller than its
      // input.
      EXPECT_LT(encoded->GetSize(), 2048u);
    }
  }
}

TEST(AACEncoderAppleTest, RefusesWhatItCannotEncode) {
  {
    mav_testing::ScopedLogRecorder log;
    AACEncoderApple encoder;
    AudioEncodeParams params = Params(48000, 2, 128000);
    params.bits_per_channel = 24;
    EXPECT_FALSE(encoder.Init(params));
    EXPECT_TRUE(log.Has("AudioConverter create failed, result: "));
    EXPECT_FALSE(
        encoder.Encode(AacPcmPacket(AacTone(48000, 2, 0, 1024), 48000, 2)));
    // The params stay readable after a failed Init.
    EXPECT_EQ(encoder.GetEncodeParams().bits_per_channel, 24);
  }
  {
    mav_testing::ScopedLogRecorder log;
    AACEncoderApple encoder;
    // BitrateFor lets this rate through, as tested above, yet Init must still fail.
    EXPECT_FALSE(encoder.Init(Params(50000, 1, 64000)));
  }
  AACEncoderApple encoder;
  EXPECT_FALSE(
      encoder.Encode(AacPcmPacket(AacTone(48000, 2, 0, 1024), 48000, 2)));
  ASSERT_TRUE(encoder.Init(Params(48000, 2, 128000)));
  struct Case {
    size_t frames;
  };
  // A block must be exactly 1024 frames: a short one is not kept for later, and a double one is
  // not split.
  const Case kCases[] = {{0}, {1023}, {1025}, {2048}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.frames);
    mav_testing::ScopedLogRecorder log;
    EXPECT_FALSE(
        encoder.Encode(AacPcmPacket(AacTone(48000, 2, 0, c.frames), 48000, 2)));
    EXPECT_TRUE(log.Has("Encode audio frame failed, code:-50"));
  }
  // Good blocks still encode.
  encoder.Encode(AacPcmPacket(AacTone(48000, 2, 0, 1024), 48000, 2));
  EXPECT_TRUE(
      encoder.Encode(AacPcmPacket(AacTone(48000, 2, 1024, 1024), 48000, 2)));
  encoder.Reset();
  EXPECT_EQ(encoder.GetFrameLengthInBytes(), 0u);
  EXPECT_FALSE(
      encoder.Encode(AacPcmPacket(AacTone(48000, 2, 0, 1024), 48000, 2)));
  // Init again starts over, look-ahead included.
  ASSERT_TRUE(encoder.Init(Params(48000, 1, 64000)));
  EXPECT_FALSE(
      encoder.Encode(AacPcmPacket(AacTone(48000, 1, 0, 1024), 48000, 1)));
  EXPECT_TRUE(
      encoder.Encode(AacPcmPacket(AacTone(48000, 1, 1024, 1024), 48000, 1)));
}

}  // namespace
}  // namespace aac_encoder_apple_test
}  // namespace audio
}  // namespace mavel
