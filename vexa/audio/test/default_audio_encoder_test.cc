/*
 * Runs DefaultAudioEncoder with the Opus encoder from its default factory and decodes the packets
 * again, so that size, duration and pitch are checked on encoded audio. Init keeps its parameters
 * even when it fails, and later changes of bitrate or frame length act on the encoding but not on
 * GetEncodeParams. Blocks of 20 ms go in; an empty optional comes back on errors and while a
 * longer frame is still filling. Further tests cover a missing encoder and settings changed from a
 * second thread.
 */
#include "vexa/audio/default_audio_encoder.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "common_audio/codec/audio_encoder.h"
#include "common_audio/codec/test/encoder_test_util.h"
#include "gtest/gtest.h"

namespace vexa {
namespace {

using mavel::audio::AudioCodecFormat;
using mavel::audio::AudioCodecType;
using mavel::audio::AudioEncodeParams;
using mavel::audio::AudioEncoderFactory;
using mavel::audio::AudioEncoderInterface;
using mavel::audio::DefaultAudioEncoderFactory;
using mavel::audio::test::OpusOracle;
using mavel::audio::test::PcmPacket;
using mavel::audio::test::ScopedLogLines;
using mavel::audio::test::TonePacket;

// A factory with no encoders at all.
class EmptyFactory : public AudioEncoderFactory {
 public:
  // Both overloads return nullptr, so Init finds no encoder whichever one it calls.
  std::unique_ptr<AudioEncoderInterface> CreateEncoder(
      AudioCodecFormat) override {
    return nullptr;
  }
  std::unique_ptr<AudioEncoderInterface> CreateEncoder(
      AudioCodecFormat,
      AudioCodecType) override {
    return nullptr;
  }
};

std::unique_ptr<DefaultAudioEncoder> MakeEncoder() {
  return std::make_unique<DefaultAudioEncoder>(
      std::make_unique<DefaultAudioEncoderFactory>());
}

// True only when none of the four optionals is set; a field that holds 0 counts as present.
bool IsEmpty(const AudioSourceStats& s) {
  return !s.bitrate.has_value() && !s.source_value_2.has_value() &&
         !s.sample_rate.has_value() && !s.source_value_4.has_value();
}

void ExpectParams(const AudioEncodeParams& p,
                  int channels,
                  int rate,
                  int ms,
                  int bits,
                  int bps) {
  EXPECT_EQ(p.num_channels, channels);
  EXPECT_EQ(p.sample_rate, rate);
  EXPECT_EQ(p.frame_length_ms, ms);
  EXPECT_EQ(p.bits_per_channel, bits);
  EXPECT_EQ(p.bitrate_bps, bps);
}

TEST(DefaultAudioEncoderTest, ReportsDefaultsBeforeInitAndTheLastInitAfter) {
  auto encoder = MakeEncoder();
  const AudioEncodeParams before = encoder->GetEncodeParams();
  // The values are channels, sample rate, milliseconds, bits and bits per second, as a caller sees
  // them before any Init.
  ExpectParams(before, 1, 48000, 20, 16, 51200);
  EXPECT_EQ(before.encode_mode, 0);
  EXPECT_EQ(before.bitrate_mode, 0);
  EXPECT_FALSE(before.inbandfec_enabled);

  AudioEncodeParams p;
  p.num_channels = 2;
  p.bitrate_bps = 64000;
  p.encode_mode = 1;
  ASSERT_TRUE(encoder->Init(p));
  EXPECT_TRUE(encoder->GetEncodeParams() == p);

  // Bitrate and frame-length changes reach the encoder, not the report.
  encoder->SetEncodeBitrate(32000);
  encoder->SetFrameLength(40);
  ExpectParams(encoder->GetEncodeParams(), 2, 48000, 20, 16, 64000);
  EXPECT_TRUE(IsEmpty(encoder->GetStats()));
}

TEST(DefaultAudioEncoderTest, EncodesAndFollowsBitrateAndFrameLength) {
  auto encoder = MakeEncoder();
  ASSERT_TRUE(encoder->Init(AudioEncodeParams()));
  OpusOracle oracle(48000, 1);
  int index = 0;
  for (; index < 10; ++index) {
    auto out = encoder->Encode(TonePacket(48000, 1, index));
    ASSERT_TRUE(out.has_value());
    // 51200 bps * 0.02 s / 8 gives 128 bytes, and 20 ms at 48 kHz is 960 samples. The exact size
    // in all ten packets relies on a constant bitrate.
    EXPECT_EQ(out->payload.size(), 128u);
    EXPECT_EQ(oracle.Decode(out->payload), 960);
  }
  encoder->SetEncodeBitrate(32000);
  auto out = encoder->Encode(TonePacket(48000, 1, index++));
  ASSERT_TRUE(out.has_value());
  // The new bitrate acts on the very next block: 32000 * 0.02 / 8 = 80 bytes.
  EXPECT_EQ(out->payload.size(), 80u);
  EXPECT_EQ(oracle.Decode(out->payload), 960);

  encoder->SetFrameLength(40);
  // Two 20 ms blocks fill one 40 ms frame: the first gives no packet, the second gives one with
  // 1920 samples.
  EXPECT_FALSE(encoder->Encode(TonePacket(48000, 1, index++)).has_value());
  out = encoder->Encode(TonePacket(48000, 1, index++));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->metadata.frame_length_ms, 40);
  EXPECT_EQ(oracle.Decode(out->payload), 1920);

  // Reset returns to 20 ms frames at once.
  EXPECT_FALSE(encoder->Encode(TonePacket(48000, 1, index++)).has_value());
  // One block is waiting for its second half here. Reset drops it, so the next block gives 960
  // samples on its own and not 1920 together with the old one.
  encoder->Reset();
  out = encoder->Encode(TonePacket(48000, 1, index++));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->metadata.frame_length_ms, 20);
  EXPECT_EQ(oracle.Decode(out->payload), 960);
  // The oracle has decoded every packet in order up to here, so a tone within 5 Hz of 440 shows
  // that the audio survived both changes and the Reset.
  EXPECT_NEAR(oracle.Hz(48000, 960), 440, 5);
  EXPECT_TRUE(IsEmpty(encoder->GetStats()));
}

TEST(DefaultAudioEncoderTest, FailedInitIsReportedAndEncodesNothing) {
  struct Case {
    const char* name;
    int bits;
    int ms;
    int rate;
    const char* error;
  };
  // Each case spoils one parameter. Opus supports 8, 12, 16, 24 and 48 kHz, so 22050 fails in
  // opus_encoder_create, while the other two have messages of their own.
  const Case kCases[] = {
      {"24-bit", 24, 20, 48000, "OpusEncoder only support 16bits per channel"},
      {"30 ms", 16, 30, 48000, "OpusEncoder doesn't support frame length: 30"},
      {"22.05 kHz", 16, 20, 22050, "opus_encoder_create failed: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto encoder = MakeEncoder();
    // A good Init comes first, so the check on Encode below also proves that the earlier working
    // encoder is no longer used after the failed one.
    ASSERT_TRUE(encoder->Init(AudioEncodeParams()));
    AudioEncodeParams p;
    p.bits_per_channel = c.bits;
    p.frame_length_ms = c.ms;
    p.sample_rate = c.rate;
    ScopedLogLines log;
    EXPECT_FALSE(encoder->Init(p));
    EXPECT_TRUE(log.Has(c.error));
    EXPECT_TRUE(encoder->GetEncodeParams() == p);
    EXPECT_FALSE(encoder->Encode(TonePacket(48000, 1, 0)).has_value());
  }
}

TEST(DefaultAudioEncoderTest, BadBlocksGiveNoPacketAndAnErrorLine) {
  struct Case {
    const char* name;
    int channels;
    int rate;
    size_t samples;
    const char* error;
  };
  // `samples` counts per channel. 960 stereo samples at 48 kHz and 640 at 32 kHz are both 20 ms,
  // so only the channel count or the rate is wrong there; 700 is short of the 960 needed.
  const Case kCases[] = {
      {"stereo", 2, 48000, 960,
       "OpusEncoder::Encode() frame channels/sample_rate invalid"},
      {"32 kHz", 1, 32000, 640,
       "OpusEncoder::Encode() frame channels/sample_rate invalid"},
      {"short", 1, 48000, 700,
       "OpenEncoder::Encode() frame length must be 20ms"},
  };
  auto encoder = MakeEncoder();
  ASSERT_TRUE(encoder->Init(AudioEncodeParams()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedLogLines log;
    const std::vector<int16_t> samples(c.samples * c.channels, 500);
    EXPECT_FALSE(
        encoder->Encode(PcmPacket(samples, c.rate, c.channels)).has_value());
    EXPECT_TRUE(log.Has(c.error));
  }
  EXPECT_FALSE(encoder->Encode(nullptr).has_value());
  // The same encoder still works after the refused blocks and the null packet, so an error leaves
  // nothing behind that blocks later audio.
  EXPECT_TRUE(encoder->Encode(TonePacket(48000, 1, 0)).has_value());
}

TEST(DefaultAudioEncoderTest, WithoutAnEncoderInitFailsAndTheRestDoNothing) {
  // Two ways to end up without an encoder: no factory at all, and a factory that returns nullptr.
  // All calls after the failed Init must cope with both.
  std::unique_ptr<DefaultAudioEncoder> encoders[] = {
      std::make_unique<DefaultAudioEncoder>(nullptr),
      std::make_unique<DefaultAudioEncoder>(std::make_unique<EmptyFactory>()),
  };
  for (auto& encoder : encoders) {
    AudioEncodeParams p;
    p.bitrate_bps = 24000;
    EXPECT_FALSE(encoder->Init(p));
    // The parameters are kept as with any failed Init.
    EXPECT_EQ(encoder->GetEncodeParams().bitrate_bps, 24000);
    encoder->SetEncodeBitrate(32000);
    encoder->SetFrameLength(40);
    encoder->Reset();
    EXPECT_FALSE(encoder->Encode(TonePacket(48000, 1, 0)).has_value());
    EXPECT_TRUE(IsEmpty(encoder->GetStats()));
  }
}

// The audio thread encodes while the channel's thread changes bitrate and
// frame length: every packet that comes out still decodes.
TEST(DefaultAudioEncoderTest, EncodesWhileAnotherThreadChangesSettings) {
  auto encoder = MakeEncoder();
  ASSERT_TRUE(encoder->Init(AudioEncodeParams()));
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      // Bitrate switches between 48000 and 24000, and every third pass asks for 40 ms, the others
      // for 20. A change can thus fall between the two halves of a 40 ms frame.
      encoder->SetEncodeBitrate(i % 2 ? 24000 : 48000);
      encoder->SetFrameLength(i % 3 ? 20 : 40);
      (void)encoder->GetEncodeParams();
      (void)encoder->GetStats();
      std::this_thread::yield();
    }
  });
  OpusOracle oracle(48000, 1);
  int packets = 0;
  for (int i = 0; i < 200; ++i) {
    auto out = encoder->Encode(TonePacket(48000, 1, i));
    if (!out.has_value())
      continue;
    ++packets;
    // Compared with the packet's own length, as the setting may have changed since: 20 * 48 = 960
    // or 40 * 48 = 1920 samples. EXPECT and not ASSERT, because returning while `changer` is still
    // joinable would terminate the program.
    EXPECT_EQ(oracle.Decode(out->payload), out->metadata.frame_length_ms * 48);
  }
  // Must be set before the join, as it is the only thing that ends the loop in `changer`.
  done = true;
  changer.join();
  // 200 blocks of 20 ms make 100 packets if all frames are 40 ms, and more with any 20 ms frames
  // among them.
  EXPECT_GE(packets, 100);
}

}  // namespace
}  // namespace vexa
