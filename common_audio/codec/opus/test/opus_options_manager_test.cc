/*
 * Checks as a table how encode settings turn into libopus options: each row gives channels, rate,
 * encode mode, in-band FEC and bitrate mode, then the options and the warning expected. Every row
 * builds its own params and calls the static ConfigEncodeOptions, so rows do not affect each
 * other. kUnset marks an option that gets no value.
 */
#include "common_audio/codec/opus/opus_options_manager.h"

#include <opus.h>

#include "common_audio/codec/test/encoder_test_util.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

constexpr int32_t kUnset = OpusOptionsManager::kUnset;

TEST(OpusOptionsManagerTest, OptionsFollowTheSettings) {
  struct Case {
    const char* name;
    int channels;
    int rate;
    int encode_mode;
    bool fec;
    int bitrate_mode;
    int32_t signal, application, max_bandwidth, force_channels, vbr,
        vbr_constraint;
    // True in the two stereo rows that ask for voice mode or FEC: the application stays
    // OPUS_APPLICATION_AUDIO there and a log line says so.
    bool warns;
  };
  // FEC outweighs the encode mode: "fec mono 48k" asks for mode 1 and still gets the options of
  // the mono default, not those of music. An unknown mode such as 7 leaves signal, application and
  // bandwidth unset, while channels and vbr are still filled in.
  const Case kCases[] = {
      {"stereo 48k default", 2, 48000, 0, false, 0, OPUS_SIGNAL_MUSIC,
       OPUS_APPLICATION_AUDIO, OPUS_BANDWIDTH_FULLBAND, kUnset, 0, kUnset,
       false},
      {"mono 48k default", 1, 48000, 0, false, 0, kUnset, OPUS_APPLICATION_VOIP,
       OPUS_BANDWIDTH_SUPERWIDEBAND, 1, 0, kUnset, false},
      {"mono 16k default", 1, 16000, 0, false, 0, kUnset, OPUS_APPLICATION_VOIP,
       kUnset, 1, 0, kUnset, false},
      {"stereo 44.1k voice", 2, 44100, 2, false, 0, OPUS_SIGNAL_VOICE,
       OPUS_APPLICATION_AUDIO, OPUS_BANDWIDTH_SUPERWIDEBAND, 2, 0, kUnset,
       true},
      {"mono 16k music", 1, 16000, 1, false, 0, OPUS_SIGNAL_MUSIC,
       OPUS_APPLICATION_AUDIO, OPUS_BANDWIDTH_FULLBAND, 1, 0, kUnset, false},
      {"unknown mode", 1, 48000, 7, false, 0, kUnset, kUnset, kUnset, 1, 0,
       kUnset, false},
      {"fec mono 48k", 1, 48000, 1, true, 0, kUnset, OPUS_APPLICATION_VOIP,
       OPUS_BANDWIDTH_SUPERWIDEBAND, 1, 0, kUnset, false},
      {"fec stereo 48k", 2, 48000, 0, true, 0, OPUS_SIGNAL_MUSIC,
       OPUS_APPLICATION_AUDIO, OPUS_BANDWIDTH_FULLBAND, kUnset, 0, kUnset,
       true},
      {"fec mono 24k", 1, 24000, 2, true, 0, kUnset, OPUS_APPLICATION_VOIP,
       kUnset, 1, 0, kUnset, false},
      {"variable bitrate", 1, 48000, 0, false, 2, kUnset, OPUS_APPLICATION_VOIP,
       OPUS_BANDWIDTH_SUPERWIDEBAND, 1, 1, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test::ScopedLogLines log;
    AudioEncodeParams params;
    params.num_channels = c.channels;
    params.sample_rate = c.rate;
    params.encode_mode = c.encode_mode;
    params.inbandfec_enabled = c.fec;
    params.bitrate_mode = c.bitrate_mode;
    const OpusOptionsManager::EncoderOptions o =
        OpusOptionsManager::ConfigEncodeOptions(params);
    EXPECT_EQ(o.signal, c.signal);
    EXPECT_EQ(o.application, c.application);
    EXPECT_EQ(o.max_bandwidth, c.max_bandwidth);
    EXPECT_EQ(o.force_channels, c.force_channels);
    EXPECT_EQ(o.vbr, c.vbr);
    EXPECT_EQ(o.vbr_constraint, c.vbr_constraint);
    EXPECT_EQ(o.complexity, 1);
    EXPECT_TRUE(o.params == params);
    // Compared with the flag, so a row without a warning fails if the line does appear.
    EXPECT_EQ(log.Has("set opus_application_type with OPUS_APPLICATION_AUDIO "
                      "instead of OPUS_APPLICATION_VOIP while channels == 2"),
              c.warns);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
