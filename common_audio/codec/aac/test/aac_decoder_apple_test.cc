/*
 * Drives AACDecoderApple through its public calls: configuration packets start or restart it, and
 * access units made by encoding a tone come back as 16-bit PCM. Order matters, because a unit
 * gives nothing until a usable configuration has gone in. Scoped log recorders catch the decoder's
 * messages where a plain false would not tell the cases apart.
 */
#include "common_audio/codec/aac/aac_decoder_apple.h"

#include <string>
#include <vector>

#include "common_audio/codec/aac/test/aac_test_util.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace {

using test::AacConfigPacket;
using test::AacUnits;

// An AAC configuration opens with five bits of object type, four of rate index and four of
// channels. 0x11 0x90 reads 00010 0011 0010: type 2 (AAC-LC), index 3 (48000 Hz), two channels.
// The second one has index 4, 44100 Hz.
const std::vector<uint8_t> k48kStereo = {0x11, 0x90};
const std::vector<uint8_t> k44kStereo = {0x12, 0x10};

TEST(AACDecoderAppleTest, StartsOnTheConfigurationAndDecodesTheTone) {
  const std::vector<AudioPacket> units = AacUnits(48000, 2, 12);
  // Twelve blocks make eleven units, as the encoder returns nothing for its first block.
  ASSERT_EQ(units.size(), 11u);
  mav_testing::ScopedLogRecorder log;
  AACDecoderApple decoder;
  EXPECT_EQ(decoder.GetCodecType(), kAudioCodecTypeHardware);
  EXPECT_EQ(decoder.GetCacheSizeInMs(), 0);
  decoder.SetOutputChannels(2);
  AudioPacket out;
  // Before any configuration an access unit gives nothing.
  EXPECT_FALSE(decoder.Decode(units[0], &out));
  // False even on success, because a configuration yields no PCM; initialized() and the log show
  // that it worked.
  EXPECT_FALSE(decoder.Decode(AacConfigPacket(k48kStereo), &out));
  EXPECT_TRUE(decoder.initialized());
  EXPECT_TRUE(log.Has(
      "start aac hardware decoder, profile: 1 input: 48000,2 output: 48000,2"));
  // Gathers 11 * 1024 = 11264 frames. The check below skips four units' worth, which leaves 7168
  // frames, about 149 cycles of 1000 Hz.
  std::vector<int16_t> pcm;
  for (const AudioPacket& unit : units) {
    out = AudioPacket();
    ASSERT_TRUE(decoder.Decode(unit, &out));
    EXPECT_EQ(out.payload.size(), 1024u * 2 * 2);
    EXPECT_EQ(out.metadata.sample_rate, 48000);
    EXPECT_EQ(out.metadata.channels, 2);
    const int16_t* s = reinterpret_cast<const int16_t*>(out.payload.cdata());
    pcm.insert(pcm.end(), s, s + out.payload.size() / 2);
  }
  // Past the codec's start-up, the tone.
  EXPECT_NEAR(test::ZeroCrossingHz(pcm.data() + 4096 * 2, pcm.size() / 2 - 4096,
                                   2, 48000),
              1000, 5);
}

TEST(AACDecoderAppleTest, ConfigurationsSetInputOutputAndFrameLength) {
  struct Case {
    std::vector<uint8_t> config;
    int out_rate;
    int out_channels;
    int in_rate;
    int in_channels;
    int frame_len;
  };
  // frame_len is one packet rescaled to the output rate and rounded up: 1024 * 48000 / 44100 =
  // 1114.6 gives 1115, and 1024 * 16000 / 48000 = 341.3 gives 342. The HE rows report twice the
  // core rate and so 2048 samples.
  const Case kCases[] = {
      // HE-AAC at a 24000 Hz core rate.
      {{0x2B, 0x08}, 48000, 2, 48000, 2, 2048},
      // HE-AAC v2, mono core.
      {{0xEB, 0x08}, 48000, 2, 48000, 2, 2048},
      {k44kStereo, 48000, 2, 44100, 2, 1115},
      {k48kStereo, 16000, 1, 48000, 2, 342},
      {{0x11, 0x88}, 48000, 1, 48000, 1, 1024},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << int{c.config[0]} << " " << c.out_rate);
    AACDecoderApple decoder;
    decoder.SetOutputSampleRate(c.out_rate);
    decoder.SetOutputChannels(c.out_channels);
    AudioPacket out;
    EXPECT_FALSE(decoder.Decode(AacConfigPacket(c.config), &out));
    EXPECT_TRUE(decoder.has_converter());
    EXPECT_EQ(decoder.GetInputSampleRate(), c.in_rate);
    EXPECT_EQ(decoder.GetInputChannels(), c.in_channels);
    EXPECT_EQ(decoder.GetOutputSampleRate(), c.out_rate);
    EXPECT_EQ(decoder.GetOutputChannels(), c.out_channels);
    EXPECT_EQ(decoder.GetInFrameLenInSamples(), c.frame_len);
    // A configuration packet writes nothing into the output.
    EXPECT_TRUE(out.payload.empty());
  }
}

TEST(AACDecoderAppleTest, RestartsOnlyWhenTheConfigurationChanges) {
  mav_testing::ScopedLogRecorder log;
  AACDecoderApple decoder;
  AudioPacket out;
  decoder.Decode(AacConfigPacket(k48kStereo), &out);
  // An identical configuration must leave the running converter alone; a restart would drop its
  // state between units.
  decoder.Decode(AacConfigPacket(k48kStereo), &out);
  EXPECT_EQ(log.Count("start aac hardware decoder"), 1);
  EXPECT_FALSE(log.Has("need restart decoder"));
  // A new rate is enough for a restart, with profile and channels unchanged.
  decoder.Decode(AacConfigPacket(k44kStereo), &out);
  EXPECT_TRUE(
      log.Has("recv aac seq header, need restart decoder, profile: "
              "old[1] new[1] sample_rate: old[48000] new[44100] "
              "channels: old[2] new[2]"));
  EXPECT_EQ(log.Count("start aac hardware decoder"), 2);
  EXPECT_EQ(decoder.GetInputSampleRate(), 44100);
  // Units of the new stream decode.
  const std::vector<AudioPacket> units = AacUnits(44100, 2, 3);
  ASSERT_FALSE(units.empty());
  EXPECT_TRUE(decoder.Decode(units[0], &out));
}

TEST(AACDecoderAppleTest, OutputChangeAfterStartRecomputesFrameLength) {
  AACDecoderApple decoder;
  AudioPacket out;
  // No output rate was set, so the 1115 below rests on a default of 48000 Hz.
  decoder.Decode(AacConfigPacket(k44kStereo), &out);
  ASSERT_EQ(decoder.GetInFrameLenInSamples(), 1115);
  // Takes effect without a new configuration: 1024 * 16000 / 44100 = 371.5, rounded up to 372.
  decoder.SetOutputSampleRate(16000);
  EXPECT_TRUE(decoder.has_converter());
  EXPECT_EQ(decoder.GetInFrameLenInSamples(), 372);
  // The length counts samples per channel, so the channel count does not move it.
  decoder.SetOutputChannels(2);
  EXPECT_EQ(decoder.GetInFrameLenInSamples(), 372);
  // The decoded blocks follow: about 372 frames each once the resampler
  // runs.
  const std::vector<AudioPacket> units = AacUnits(44100, 2, 6);
  size_t bytes = 0;
  for (const AudioPacket& unit : units) {
    ASSERT_TRUE(decoder.Decode(unit, &out));
    EXPECT_EQ(out.metadata.sample_rate, 16000);
    EXPECT_EQ(out.metadata.channels, 2);
    bytes += out.payload.size();
  }
  // A stereo frame is 4 bytes. Single blocks may run over or under 371.5 frames while the
  // resampler works, so the average over the five units is compared.
  EXPECT_NEAR(static_cast<double>(bytes) / 4 / units.size(), 371.5, 8);
}

TEST(AACDecoderAppleTest, ExplicitFrequencyDoesNotStartTheDecoder) {
  mav_testing::ScopedLogRecorder log;
  AACDecoderApple decoder;
  AudioPacket out;
  // Rate index 15 announces an explicit frequency in the next 24 bits; the decoder reports rate 0
  // for it and stays stopped.
  EXPECT_FALSE(decoder.Decode(
      AacConfigPacket({0x17, 0x90, 0x00, 0xBB, 0x80, 0x00}), &out));
  EXPECT_FALSE(decoder.initialized());
  EXPECT_FALSE(decoder.has_converter());
  EXPECT_TRUE(log.Has("aac hardware decoder not started, sample_rate:0"));
  // The refusal comes before a converter is tried, so its setup error must not appear.
  EXPECT_FALSE(log.Has("setup converter error"));
  const std::vector<AudioPacket> units = AacUnits(48000, 2, 3);
  ASSERT_FALSE(units.empty());
  EXPECT_FALSE(decoder.Decode(units[0], &out));
  // A good configuration starts it after all.
  decoder.Decode(AacConfigPacket(k48kStereo), &out);
  EXPECT_TRUE(decoder.has_converter());
  // units[0] was refused above, so this also shows decoding that begins in mid-stream.
  EXPECT_TRUE(decoder.Decode(units[1], &out));
}

TEST(AACDecoderAppleTest, BadInputGivesNothingAndTheNextUnitDecodes) {
  const std::vector<AudioPacket> units = AacUnits(48000, 2, 8);
  ASSERT_GE(units.size(), 6u);
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool config;
    // Null where no message is checked.
    const char* log;
    // Some damaged units still parse as audio of a kind.
    bool may_decode;
  };
  std::vector<uint8_t> garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::vector<uint8_t> first(
      units[0].payload.cdata(),
      units[0].payload.cdata() + units[0].payload.size());
  const Case kCases[] = {
      {"empty", {}, false, nullptr, false},
      {"empty config", {}, true, nullptr, false},
      {"short config",
       {0x11},
       true,
       "decode audio specific config failed",
       false},
      {"oversized", std::vector<uint8_t>(40961, 0x21), false,
       "hardware decode failed, invalid length: 40961", false},
      {"truncated", std::vector<uint8_t>(first.begin(), first.begin() + 3),
       false, nullptr, true},
      {"garbage", garbage, false, nullptr, true},
  };
  AACDecoderApple decoder;
  decoder.SetOutputChannels(2);
  AudioPacket out;
  decoder.Decode(AacConfigPacket(k48kStereo), &out);
  // Each of the six cases uses up one good unit in stream order, hence the size check above.
  size_t next = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ScopedLogRecorder log;
    // A bad unit starts as a copy of a real one, so that its metadata is right and the payload
    // alone differs.
    AudioPacket bad = c.config ? AacConfigPacket(c.payload) : units[0];
    bad.payload.SetData(c.payload.data(), c.payload.size());
    out = AudioPacket();
    // A one-byte marker: a failed decode must leave the caller's output as it was.
    out.payload.SetData("x", 1);
    const bool decoded = decoder.Decode(bad, &out);
    if (!c.may_decode) {
      EXPECT_FALSE(decoded);
    }
    if (!decoded) {
      EXPECT_EQ(out.payload.size(), 1u);
    }
    if (c.log) {
      EXPECT_TRUE(log.Has(c.log));
    }
    EXPECT_TRUE(decoder.has_converter());
    // The decoder carries on with no new configuration.
    ASSERT_TRUE(decoder.Decode(units[next++], &out));
  }
  EXPECT_FALSE(decoder.Decode(units[0], nullptr));
}

TEST(AACDecoderAppleTest, TakesUnitsUpTo40960Bytes) {
  mav_testing::ScopedLogRecorder log;
  AACDecoderApple decoder;
  AudioPacket out;
  decoder.Decode(AacConfigPacket(k48kStereo), &out);
  AudioPacket unit;
  std::vector<uint8_t> big(40960, 0);
  unit.payload.SetData(big.data(), big.size());
  // Zeros are no audio, but they reach the converter.
  const bool decoded = decoder.Decode(unit, &out);
  // Either outcome passes. What counts is that 40960 bytes get past the length check to the
  // converter, whose failure has its own message.
  EXPECT_TRUE(decoded || log.Has("Error decoding audio stream: "));
  EXPECT_FALSE(log.Has("invalid length"));
  big.push_back(0);
  unit.payload.SetData(big.data(), big.size());
  EXPECT_FALSE(decoder.Decode(unit, &out));
  EXPECT_TRUE(log.Has("hardware decode failed, invalid length: 40961"));
}

}  // namespace
}  // namespace audio
}  // namespace mavel
