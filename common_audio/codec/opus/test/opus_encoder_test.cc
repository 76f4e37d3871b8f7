/*
 * Drives OpusEncoder with 20 ms blocks of a 440 Hz tone and judges the packets by their metadata,
 * their size and what a libopus decoder makes of them. A block's index picks its place in one
 * continuous tone, so a test that encodes and decodes the blocks in order can measure the pitch
 * across packet borders. Refusals show as a false or empty result, mostly checked together with
 * the logged text. Encoder and decoder both carry state from packet to packet, so the order of
 * calls within a test is part of what it checks.
 */
#include "common_audio/codec/opus/opus_encoder.h"

#include <memory>
#include <string>
#include <vector>

#include "common_audio/codec/audio_encoder.h"
#include "common_audio/codec/test/encoder_test_util.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace opus_encoder_test {
namespace {

using test::OpusOracle;
using test::PcmPacket;
using test::ScopedLogLines;
using test::ToneBlock;
using test::TonePacket;

constexpr char kBadFormat[] =
    "OpusEncoder::Encode() frame channels/sample_rate invalid";
// Spelled as the encoder logs it, "OpenEncoder" included: the tests look for this text in the log,
// so the two have to change together.
constexpr char kBadLength[] = "OpenEncoder::Encode() frame length must be 20ms";

// Leaves the bitrate and the modes at the defaults of AudioEncodeParams. Packet sizes expected
// below, such as 128 bytes per 20 ms, depend on that default bitrate.
AudioEncodeParams Params(int channels = 1, int rate = 48000, int ms = 20) {
  AudioEncodeParams p;
  p.num_channels = channels;
  p.sample_rate = rate;
  p.frame_length_ms = ms;
  return p;
}

// Encodes tone block `index` and returns the packet, if any.
mav_base::Optional<AudioPacket> EncodeBlock(OpusEncoder& encoder,
                                            int index,
                                            int channels = 1,
                                            int rate = 48000) {
  // The block is 20 ms long whatever the encoder runs at, so with 40 ms frames the first block of
  // a pair returns nothing and the second returns the packet.
  return encoder.Encode(*TonePacket(rate, channels, index));
}

TEST(OpusEncoderTest, InitRefusesWhatItCannotRun) {
  struct Case {
    const char* name;
    AudioEncodeParams params;
    const char* error;  // null: refused without a log line
  };
  AudioEncodeParams bits24 = Params();
  bits24.bits_per_channel = 24;
  // 40 ms frames pass by themselves and these two modes pass at 20 ms, as later tests show; it is
  // the combination that Init refuses.
  AudioEncodeParams vbr_music_40 = Params(1, 48000, 40);
  vbr_music_40.bitrate_mode = 2;
  vbr_music_40.encode_mode = 1;
  const Case kCases[] = {
      {"24-bit samples", bits24, "OpusEncoder only support 16bits per channel"},
      {"30 ms frames", Params(1, 48000, 30),
       "OpusEncoder doesn't support frame length: 30"},
      {"10 ms frames", Params(1, 48000, 10),
       "OpusEncoder doesn't support frame length: 10"},
      {"44.1 kHz", Params(1, 44100), "opus_encoder_create failed: "},
      {"three channels", Params(3), "opus_encoder_create failed: "},
      {"no channels", Params(0), "opus_encoder_create failed: "},
      {"variable-bitrate music in 40 ms", vbr_music_40, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpusEncoder encoder;
    // A working encoder comes first, so that the refused Init has something to take down. The
    // recorder starts after it and sees only what the refused call logs.
    ASSERT_TRUE(encoder.Init(Params()));
    ScopedLogLines log;
    EXPECT_FALSE(encoder.Init(c.params));
    if (c.error)
      EXPECT_TRUE(log.Has(c.error));
    else
      EXPECT_EQ(log.Errors(), 0);
    // The encoder that ran before is gone too.
    log.Clear();
    // A single empty result could also be the first half of a 40 ms frame; a second one in a row
    // rules that out.
    EXPECT_FALSE(EncodeBlock(encoder, 0).has_value());
    EXPECT_FALSE(encoder.Encode(*TonePacket(48000, 1, 1)).has_value());
  }
}

TEST(OpusEncoderTest, EncodesTwentyMillisecondPacketsThatDecodeToTheTone) {
  struct Case {
    int channels;
    int rate;
  };
  const Case kCases[] = {{1, 48000}, {2, 48000}, {1, 16000}, {2, 24000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " ch " << c.rate);
    OpusEncoder encoder;
    ASSERT_TRUE(encoder.Init(Params(c.channels, c.rate)));
    EXPECT_EQ(encoder.GetCodecType(), kAudioCodecTypeSoftware);
    // One fiftieth of a second in 16-bit samples: 48000 Hz stereo gives 960 * 2 channels * 2 bytes
    // = 3840.
    EXPECT_EQ(encoder.GetFrameLengthInBytes(),
              static_cast<size_t>(c.rate / 50 * c.channels * 2));
    OpusOracle oracle(c.rate, c.channels);
    // Fifty blocks make one second of tone, long enough to count some 430 cycles after the skipped
    // start.
    for (int i = 0; i < 50; ++i) {
      auto in = TonePacket(c.rate, c.channels, i);
      // Numbers from 100 up cannot be mistaken for a default or for a count kept from zero by the
      // encoder.
      in->metadata.sequence_number = static_cast<uint16_t>(100 + i);
      in->extra_data.SetData(reinterpret_cast<const uint8_t*>("side"), 4);
      auto out = encoder.Encode(*in);
      ASSERT_TRUE(out.has_value()) << i;
      EXPECT_EQ(out->metadata.codec_format, kAudioCodecFormatOpus);
      EXPECT_EQ(out->metadata.frame_length_ms, 20);
      EXPECT_EQ(out->metadata.sequence_number, 100 + i);
      EXPECT_EQ(out->metadata.channels, c.channels);
      EXPECT_EQ(out->extra_data.size(), 4u);
      // Constant bitrate: 51200 bit/s is 128 bytes a 20 ms frame.
      EXPECT_EQ(out->payload.size(), 128u);
      EXPECT_EQ(oracle.Decode(out->payload), c.rate / 50);
    }
    // The first 20 ms are skipped because codec delay and start-up distort them.
    EXPECT_NEAR(oracle.Hz(c.rate, c.rate / 50), 440, 5);
  }
}

TEST(OpusEncoderTest, EncodesFramesLikePackets) {
  OpusEncoder encoder;
  ASSERT_TRUE(encoder.Init(Params(2)));
  OpusOracle oracle(48000, 2);
  for (int i = 0; i < 25; ++i) {
    // The frame is given no length in ms, so it follows from the data: 1920 interleaved samples
    // over 2 channels are 960 each, which is 20 ms at 48 kHz.
    const std::vector<int16_t> block = ToneBlock(48000, 2, 20, i);
    AudioFrame frame;
    frame.SetChannels(2);
    frame.SetSampleRate(48000);
    frame.SetTimestampInMs(static_cast<uint32_t>(20 * i));
    frame.SetData(reinterpret_cast<const uint8_t*>(block.data()),
                  block.size() * 2);
    // At 20 ms each frame yields its packet at once, so the timestamp expected back is that of the
    // frame just passed in.
    auto out = encoder.Encode(frame);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->GetAudioFrameFormat(), kAudioCodecFormatOpus);
    EXPECT_EQ(out->GetTimestampInMs(), static_cast<uint32_t>(20 * i));
    EXPECT_EQ(out->GetFrameSizeInMs(), 20.0f);
    CopyOnWriteBuffer payload(out->GetData(), out->GetSize());
    EXPECT_EQ(oracle.Decode(payload), 960);
  }
  EXPECT_NEAR(oracle.Hz(48000, 960), 440, 5);
}

TEST(OpusEncoderTest, RefusesBlocksOfAnotherFormatOrLength) {
  struct Case {
    const char* name;
    int channels;
    int rate;
    // Goes into the packet's metadata. The announced length and the real sample count are both
    // checked, so either one being off is enough for a refusal.
    int announced_ms;
    size_t samples;  // per channel
    const char* error;
  };
  const Case kCases[] = {
      {"stereo block", 2, 48000, 20, 960, kBadFormat},
      {"16 kHz block", 1, 16000, 20, 320, kBadFormat},
      {"announced as 40 ms", 1, 48000, 40, 960, kBadLength},
      {"10 ms of samples", 1, 48000, 20, 480, kBadLength},
      {"40 ms of samples", 1, 48000, 20, 1920, kBadLength},
      {"odd sample count", 1, 48000, 20, 959, kBadLength},
      {"empty", 1, 48000, 20, 0, kBadLength},
  };
  OpusEncoder encoder;
  ASSERT_TRUE(encoder.Init(Params()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedLogLines log;
    // The values do not matter, as these blocks are refused for their shape. The "empty" case
    // makes a vector without elements and so a payload of zero bytes.
    const std::vector<int16_t> samples(c.samples * c.channels, 1000);
    EXPECT_FALSE(
        encoder.Encode(*PcmPacket(samples, c.rate, c.channels, c.announced_ms))
            .has_value());
    EXPECT_TRUE(log.Has(c.error));

    // The same as a frame, whose length is what its samples cover.
    if (c.announced_ms == 20) {
      // The recorder still holds the packet's line, which would satisfy the check below by itself.
      // The 40 ms announcement is kept out of this branch because its 960 samples alone make a
      // valid 20 ms frame.
      log.Clear();
      AudioFrame frame;
      frame.SetChannels(c.channels);
      frame.SetSampleRate(c.rate);
      frame.SetData(reinterpret_cast<const uint8_t*>(samples.data()),
                    samples.size() * 2);
      EXPECT_FALSE(encoder.Encode(frame).has_value());
      EXPECT_TRUE(log.Has(c.error));
    }
  }
  // A good block still encodes afterwards.
  EXPECT_TRUE(EncodeBlock(encoder, 0).has_value());
}

TEST(OpusEncoderTest, FrameLengthChangesWaitForTheEncodePath) {
  OpusEncoder encoder;
  ASSERT_TRUE(encoder.Init(Params()));
  OpusOracle oracle(48000, 1);
  encoder.SetFrameLength(40);
  // Not yet in force: the frame length in bytes is still that of 20 ms.
  EXPECT_EQ(encoder.GetFrameLengthInBytes(), 1920u);
  // This call first switches to 40 ms and then holds block 0 as the first half, hence no packet,
  // and a byte length of 1920 samples * 2 = 3840.
  EXPECT_FALSE(EncodeBlock(encoder, 0).has_value());
  EXPECT_EQ(encoder.GetFrameLengthInBytes(), 3840u);
  // Asked for in the middle of a 40 ms frame: that frame is finished first.
  encoder.SetFrameLength(20);
  auto forty = EncodeBlock(encoder, 1);
  ASSERT_TRUE(forty.has_value());
  EXPECT_EQ(forty->metadata.frame_length_ms, 40);
  // 51200 bit/s over 40 ms is 2048 bits, or 256 bytes. Blocks 0 and 1 are both inside, 960 samples
  // each.
  EXPECT_EQ(forty->payload.size(), 256u);
  EXPECT_EQ(oracle.Decode(forty->payload), 1920);
  auto twenty = EncodeBlock(encoder, 2);
  ASSERT_TRUE(twenty.has_value());
  EXPECT_EQ(twenty->metadata.frame_length_ms, 20);
  EXPECT_EQ(oracle.Decode(twenty->payload), 960);

  // Changing one's mind before the next block leaves the length as it is.
  encoder.SetFrameLength(40);
  encoder.SetFrameLength(20);
  // Had the 40 ms taken hold, block 3 would be held back and no packet would come out here.
  auto still = EncodeBlock(encoder, 3);
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->metadata.frame_length_ms, 20);
  EXPECT_EQ(oracle.Decode(still->payload), 960);
  // The oracle has decoded 1920 + 960 + 960 samples; less the 960 skipped, that leaves 60 ms or
  // about 26 cycles, running across the changes of length.
  EXPECT_NEAR(oracle.Hz(48000, 960), 440, 5);

  ScopedLogLines log;
  encoder.SetFrameLength(30);
  EXPECT_TRUE(log.Has("OpusEncoder doesn't support frame length: 30"));
  // A packet for a single block shows that the refused length left 20 ms in force.
  EXPECT_TRUE(EncodeBlock(encoder, 4).has_value());
}

TEST(OpusEncoderTest, FortyMillisecondsFromInitAndBackToTwentyOnReset) {
  OpusEncoder encoder;
  ASSERT_TRUE(encoder.Init(Params(1, 48000, 40)));
  EXPECT_EQ(encoder.GetFrameLengthInBytes(), 3840u);
  OpusOracle oracle(48000, 1);
  // Blocks go in pairs: 0 is held and 1 completes the packet, then the same with 2 and 3.
  for (int i = 0; i < 4; i += 2) {
    EXPECT_FALSE(EncodeBlock(encoder, i).has_value());
    auto out = EncodeBlock(encoder, i + 1);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->metadata.frame_length_ms, 40);
    EXPECT_EQ(oracle.Decode(out->payload), 1920);
  }
  // Reset drops the half frame it holds and runs 20 ms frames again.
  EXPECT_FALSE(EncodeBlock(encoder, 4).has_value());
  encoder.Reset();
  EXPECT_EQ(encoder.GetFrameLengthInBytes(), 1920u);
  // A packet of 960 samples, not 1920, shows that block 4 is not in it.
  auto out = EncodeBlock(encoder, 5);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->metadata.frame_length_ms, 20);
  EXPECT_EQ(oracle.Decode(out->payload), 960);
}

TEST(OpusEncoderTest, VariableBitrateMusicStaysAtTwentyMilliseconds) {
  AudioEncodeParams p = Params();
  p.bitrate_mode = 2;
  p.encode_mode = 1;
  OpusEncoder encoder;
  ASSERT_TRUE(encoder.Init(p));
  // With this pair of modes the request has no effect. The packet for the very first block proves
  // it, since a 40 ms encoder would hold that block back.
  encoder.SetFrameLength(40);
  auto out = EncodeBlock(encoder, 0);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->metadata.frame_length_ms, 20);
}

TEST(OpusEncoderTest, BitrateChangesApplyToTheNextPacket) {
  struct Case {
    const char* name;
    int init_bps;
    int set_bps;
    // At a constant bitrate a 20 ms packet has bps / 400 bytes (50 packets a second, 8 bits a
    // byte): 80 for 32000, 160 for 64000. Equal bounds demand that exact size; the automatic rows
    // allow a range.
    size_t min_bytes, max_bytes;  // of the packets after the change
  };
  const Case kCases[] = {
      {"down", 51200, 32000, 80, 80},
      {"up", 16000, 64000, 160, 160},
      // Zero and below: the library picks (about 51 kbit/s here).
      {"automatic", 16000, 0, 100, 140},
      {"negative", 16000, -5, 100, 140},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioEncodeParams p = Params();
    p.bitrate_bps = c.init_bps;
    OpusEncoder encoder;
    ASSERT_TRUE(encoder.Init(p));
    auto before = EncodeBlock(encoder, 0);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->payload.size(), static_cast<size_t>(c.init_bps / 400));
    encoder.SetBitrate(c.set_bps);
    // The value reads back as it was given, 0 and -5 included, and not as the rate the library
    // settles on.
    EXPECT_EQ(encoder.GetEncodeParams().bitrate_bps, c.set_bps);
    // Block 1 is already held to the new size, so no packet at the old rate may come in between.
    for (int i = 1; i < 10; ++i) {
      auto out = EncodeBlock(encoder, i);
      ASSERT_TRUE(out.has_value());
      EXPECT_GE(out->payload.size(), c.min_bytes);
      EXPECT_LE(out->payload.size(), c.max_bytes);
    }
  }
  // Automatic from the start encodes too.
  AudioEncodeParams p = Params();
  p.bitrate_bps = 0;
  OpusEncoder encoder;
  ASSERT_TRUE(encoder.Init(p));
  auto out = EncodeBlock(encoder, 0);
  ASSERT_TRUE(out.has_value());
  EXPECT_GE(out->payload.size(), 100u);
}

TEST(OpusEncoderTest, LeavingTheFloorBitrateStartsAFreshEncoderAtMostEvery2s) {
  // Time moves only through Advance, so the 2 s limit is tested without waiting. The clock is
  // declared before the encoder that takes its address and so outlives it.
  mav_base::SimpleTestTickClock clock;
  // A fresh encoder's first packet of block 7: what a re-created encoder
  // gives too, and an encoder with history does not.
  AudioEncodeParams fresh_params = Params();
  // The same bitrate the other encoder rises to below; at a different one the bytes could not
  // match.
  fresh_params.bitrate_bps = 32000;
  OpusEncoder fresh;
  ASSERT_TRUE(fresh.Init(fresh_params));
  auto first = EncodeBlock(fresh, 7);
  ASSERT_TRUE(first.has_value());
  const std::string fresh_bytes(
      reinterpret_cast<const char*>(first->payload.cdata()),
      first->payload.size());
  // No packet becomes an empty string, which also differs from fresh_bytes; the check that `kept`
  // is not empty tells the two apart.
  auto packet_of_block_7 = [](OpusEncoder& e) {
    auto out = EncodeBlock(e, 7);
    return out.has_value()
               ? std::string(
                     reinterpret_cast<const char*>(out->payload.cdata()),
                     out->payload.size())
               : std::string();
  };

  AudioEncodeParams p = Params();
  // The floor bitrate: leaving this exact value is what triggers the re-creation.
  p.bitrate_bps = 4096;
  OpusEncoder encoder(&clock);
  ASSERT_TRUE(encoder.Init(p));
  // These blocks give the encoder a history. Without a re-creation, block 7 would then encode to
  // other bytes than in `fresh`.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(EncodeBlock(encoder, i).has_value());
  // The first rise re-creates at once, although the clock has not moved since the encoder was
  // made.
  encoder.SetBitrate(32000);
  EXPECT_EQ(packet_of_block_7(encoder), fresh_bytes);

  // Again within 2 s: only the bitrate changes.
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(1000));
  encoder.SetBitrate(4096);
  encoder.SetBitrate(32000);
  const std::string kept = packet_of_block_7(encoder);
  EXPECT_FALSE(kept.empty());
  EXPECT_NE(kept, fresh_bytes);

  // Past the 2 s since the last re-creation: fresh again.
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(1001));
  // 1000 + 1001 = 2001 ms have passed since the re-creation. The rise at 1000 ms only changed the
  // bitrate, so it did not restart the 2 s.
  encoder.SetBitrate(4096);
  encoder.SetBitrate(32000);
  EXPECT_EQ(packet_of_block_7(encoder), fresh_bytes);

  // Rising from any other bitrate keeps the encoder's history.
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(5000));
  // The 2 s are well over, so only the bitrate being left decides: 4000 lies below the floor value
  // of 4096 but is not equal to it, and the encoder stays.
  encoder.SetBitrate(4000);
  encoder.SetBitrate(32000);
  EXPECT_NE(packet_of_block_7(encoder), fresh_bytes);
}

TEST(OpusEncoderTest, ParamsReadBackAfterInit) {
  AudioEncodeParams p = Params(2, 24000, 40);
  p.bitrate_bps = 40000;
  p.encode_mode = 2;
  p.inbandfec_enabled = true;
  OpusEncoder encoder;
  ASSERT_TRUE(encoder.Init(p));
  EXPECT_TRUE(encoder.GetEncodeParams() == p);
  EXPECT_EQ(encoder.GetEncodeParams().bitrate_mode, p.bitrate_mode);
  // Without a library encoder a bitrate change has nothing to go to.
  encoder.Close();
  // The stored params outlive Close, and this call leaves them alone too, so the 40000 from Init
  // still reads back.
  encoder.SetBitrate(8000);
  EXPECT_EQ(encoder.GetEncodeParams().bitrate_bps, 40000);
}

}  // namespace
}  // namespace opus_encoder_test
}  // namespace audio
}  // namespace mavel
