/*
 * Checks the two-byte parse against hand-made configurations, the fields that a refused or partly
 * unknown input leaves alone, and the log lines. Each check compares both the struct's fields and
 * the text caught by a log recorder.
 */
#include "common_audio/codec/aac/aac_audio_specific_config_codec.h"

#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace {

// The expected values follow from the bits. In 0x2B 0x92 the top five bits give type 5, the next
// four are 0111 = 7 for 22050 Hz, and the four after that are 0010 = 2 channels. The short inputs
// come last and expect every preset field unchanged.
TEST(AACAudioSpecificConfigCodecTest, ParsesTypeRateAndChannels) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    int object_type;
    int profile;
    int sample_rate;
    int channels;
  };
  // Fields start at 7/7/7 so that the ones left alone show.
  const Case kCases[] = {
      {{0x12, 0x10}, true, 2, 1, 44100, 2},
      {{0x11, 0x90}, true, 2, 1, 48000, 2},
      {{0x2B, 0x92, 0x08, 0x00}, true, 5, 2, 22050, 2},
      {{0xEB, 0x10}, true, 29, 3, 24000, 2},
      {{0x11, 0x88}, true, 2, 1, 48000, 1},
      // Index 13 and 14 have no rate; 15 (explicit) is not read.
      {{0x16, 0x90}, true, 2, 1, 0, 2},
      {{0x17, 0x90, 0x00, 0x00, 0x00}, true, 2, 1, 0, 2},
      // Channel configurations 13 (24) and 14, 15 (left as they were).
      {{0x11, 0xE8}, true, 2, 1, 48000, 24},
      {{0x11, 0xF0}, true, 2, 1, 48000, 7},
      {{0x11, 0xF8}, true, 2, 1, 48000, 7},
      {{0x12}, false, 0, 7, 7, 7},
      {{}, false, 0, 7, 7, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "bytes " << c.bytes.size() << " "
                                    << (c.bytes.empty() ? -1 : c.bytes[0]));
    // Made anew for each case, so the success line of an earlier case cannot satisfy or spoil the
    // check of a later one.
    mav_testing::ScopedLogRecorder log;
    AACAudioSpecificConfigCodec config;
    config.channels = 7;
    config.sample_rate = 7;
    config.profile = 7;
    // The empty vector may give a null pointer here; Decode refuses both null and a short length.
    EXPECT_EQ(config.Decode(c.bytes.data(), c.bytes.size()), c.ok);
    EXPECT_EQ(config.profile, c.profile);
    EXPECT_EQ(config.sample_rate, c.sample_rate);
    EXPECT_EQ(config.channels, c.channels);
    EXPECT_EQ(log.Has("Decode AACAudioSpecificConfig success."), c.ok);
    // A refused input has no object type to compare, so the 0 in those rows is only a filler.
    if (c.ok) {
      EXPECT_EQ(config.object_type, c.object_type);
      EXPECT_TRUE(
          log.Has("Decode AACAudioSpecificConfig success. audio_object_type:" +
                  std::to_string(c.object_type) +
                  " profile:" + std::to_string(c.profile) +
                  " sample_rate:" + std::to_string(c.sample_rate) +
                  " channels:" + std::to_string(c.channels)));
    }
  }
}

// All four bytes appear in the log, as upper-case hex without separators, although only two are
// parsed. Decoding first gives 2 channels, 22050 Hz and profile 2, so each check after Reset shows
// a real change.
TEST(AACAudioSpecificConfigCodecTest, LogsTheBytesAndResets) {
  mav_testing::ScopedLogRecorder log;
  AACAudioSpecificConfigCodec config;
  const uint8_t bytes[] = {0x2B, 0x92, 0x08, 0x00};
  ASSERT_TRUE(config.Decode(bytes, sizeof(bytes)));
  EXPECT_TRUE(log.Has("Decode data:2B920800"));
  config.Reset();
  EXPECT_EQ(config.channels, 0);
  EXPECT_EQ(config.sample_rate, 0);
  EXPECT_EQ(config.profile, 1);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
