/*
 * Checks how route, VOIP, recording, latency and A2DP factors, together with the device model and
 * system version, become a complete audio session configuration. It also checks the text a
 * configuration prints and the one read back from the live session. The version is set through the
 * shim before each derivation, and the fixture resets the shared session around each test.
 */
#include "audio/device/ios/zyc_audio_session_config.h"

#include <gtest/gtest.h>

#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace audio {
namespace zyc_audio_session_config_test {
namespace {

using zy_shim::AVAudioSession;

constexpr char kPlayAndRecord[] = "AVAudioSessionCategoryPlayAndRecord";
constexpr char kPlayback[] = "AVAudioSessionCategoryPlayback";
constexpr char kVoiceChat[] = "AVAudioSessionModeVoiceChat";
constexpr char kDefault[] = "AVAudioSessionModeDefault";
// A model of today and one of the low-performance ones.
constexpr char kModernModel[] = "iPhone14,2";
constexpr char kOldModel[] = "iPhone8,1";

class ZyCAudioSessionConfigTest : public ::testing::Test {
 protected:
  // A category or rate left behind in the shared session would show up in currentConfig, so the
  // reset is done on both sides of a test.
  void SetUp() override { AVAudioSession::sharedInstance()->Reset(); }
  void TearDown() override { AVAudioSession::sharedInstance()->Reset(); }
};

TEST_F(ZyCAudioSessionConfigTest, StartsAsAVoiceSessionAtFullRate) {
  const ZyCAudioSessionConfig config;
  EXPECT_EQ(kPlayAndRecord, config.category);
  EXPECT_EQ(4u, config.categoryOptions);
  EXPECT_EQ(kDefault, config.mode);
  EXPECT_EQ(48000.0, config.sampleRate);
  EXPECT_EQ(0.02, config.ioBufferDuration);
  EXPECT_EQ(1, config.inputNumberOfChannels);
  EXPECT_EQ(1, config.outputNumberOfChannels);
}

TEST_F(ZyCAudioSessionConfigTest, DerivesTheSessionFromFactors) {
  struct Case {
    const char* name;
    // In media rows without low latency, Bluetooth or the old model, the last value sets the
    // buffer in steps of 10 ms: 3 gives 0.03 and 1 gives 0.01. VOIP on the speaker expects 0.02
    // although its factor is 1.
    AudioSessionFactors factors;  // route, voip, record, low latency, a2dp,
                                  // factor
    const char* model;
    const char* version;
    // Play-and-record for the rows that record and also for the earpiece without recording; the
    // other playout-only rows get plain playback.
    const char* category;
    // A sum of option bits: 0x1 mixes with others, 0x4 allows Bluetooth, 0x8 defaults to the
    // speaker, 0x20 allows A2DP and 0x40 AirPlay. Together they make 0x6D. Media capture with A2DP
    // allowed drops 0x4 and gives 0x69, the Bluetooth and earpiece rows lack 0x8, and the 9.3 rows
    // lack 0x20 and 0x40, which leaves 0xD or 0x5.
    unsigned long options;
    const char* mode;
    // In seconds. Bluetooth with 0.006 beats the low-performance model with 0.04, which in turn
    // beats low latency with 0.005.
    double io;
    // One channel for VOIP and two for media, the same for input and output.
    int64_t channels;
  } const kCases[] = {
      {"voip on the speaker",
       {2, true, true, false, true, 1},
       kModernModel,
       "17.0",
       kPlayAndRecord,
       0x6D,
       kVoiceChat,
       0.02,
       1},
      {"media capture, a2dp allowed",
       {2, false, true, false, true, 3},
       kModernModel,
       "17.0",
       kPlayAndRecord,
       0x69,
       kDefault,
       0.03,
       2},
      {"media capture, no a2dp",
       {2, false, true, false, false, 1},
       kModernModel,
       "17.0",
       kPlayAndRecord,
       0x6D,
       kDefault,
       0.01,
       2},
      {"voip low latency",
       {2, true, true, true, false, 1},
       kModernModel,
       "17.0",
       kPlayAndRecord,
       0x6D,
       kVoiceChat,
       0.005,
       1},
      {"media low latency",
       {3, false, false, true, false, 4},
       kModernModel,
       "17.0",
       kPlayback,
       0x1,
       kDefault,
       0.005,
       2},
      {"bluetooth wins over voip",
       {4, true, true, true, false, 1},
       kModernModel,
       "17.0",
       kPlayAndRecord,
       0x65,
       kVoiceChat,
       0.006,
       1},
      {"bluetooth wins over the model",
       {4, false, false, false, false, 2},
       kOldModel,
       "17.0",
       kPlayback,
       0x1,
       kDefault,
       0.006,
       2},
      {"low-performance model",
       {2, true, true, true, false, 1},
       kOldModel,
       "17.0",
       kPlayAndRecord,
       0x6D,
       kVoiceChat,
       0.04,
       1},
      {"earpiece playout only",
       {1, false, false, false, true, 2},
       kModernModel,
       "17.0",
       kPlayAndRecord,
       0x61,
       kDefault,
       0.02,
       2},
      {"playback",
       {2, false, false, false, true, 2},
       kModernModel,
       "17.0",
       kPlayback,
       0x1,
       kDefault,
       0.02,
       2},
      {"before 10.0, a2dp allowed",
       {2, false, true, false, true, 1},
       kModernModel,
       "9.3",
       kPlayAndRecord,
       0xD,
       kDefault,
       0.01,
       2},
      {"before 10.0, earpiece",
       {1, true, true, false, false, 1},
       kModernModel,
       "9.3",
       kPlayAndRecord,
       0x5,
       kVoiceChat,
       0.02,
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    zy_shim::SetAVAudioSessionSystemVersion(c.version);
    const ZyCAudioSessionConfig config =
        ZyCAudioSessionConfig::configWithFactors(c.factors, c.model);
    EXPECT_EQ(c.category, config.category);
    EXPECT_EQ(c.options, config.categoryOptions);
    EXPECT_EQ(c.mode, config.mode);
    EXPECT_EQ(48000.0, config.sampleRate);
    // A duration computed from the factor may differ from the literal in its last bits, so exact
    // equality is not asked for.
    EXPECT_DOUBLE_EQ(c.io, config.ioBufferDuration);
    EXPECT_EQ(c.channels, config.inputNumberOfChannels);
    EXPECT_EQ(c.channels, config.outputNumberOfChannels);
  }
}

TEST_F(ZyCAudioSessionConfigTest, DescribesItselfAndTheLiveSession) {
  ZyCAudioSessionConfig config;
  config.mode = kVoiceChat;
  config.categoryOptions = 0x6D;
  const std::string text = config.description();
  // The object's address follows this prefix and changes from run to run, so the text is matched
  // in two pieces around it.
  EXPECT_EQ(0u, text.find("<ZyCAudioSessionConfig:0x")) << text;
  EXPECT_NE(std::string::npos,
            text.find("> category:AVAudioSessionCategoryPlayAndRecord "
                      "mode:AVAudioSessionModeVoiceChat option:109 "
                      "MixWithOthers|AllowBluetooth|DefaultToSpeaker|"
                      "AllowBluetoothA2DP|AllowAirPlay sampleRate:48000.000000 "
                      "ioBufferDuration:0.020000 inputChannels:1 "
                      "outputChannels:1"))
      << text;

  // The values set here differ from those of a new configuration, 44100 against 48000 and 0.01
  // against 0.02, so currentConfig cannot pass by returning its defaults.
  AVAudioSession* session = AVAudioSession::sharedInstance();
  session->setCategory(kPlayback, kDefault, 1, nullptr);
  session->setPreferredSampleRate(44100, nullptr);
  session->setPreferredIOBufferDuration(0.01, nullptr);
  session->setPreferredInputNumberOfChannels(2, nullptr);
  const ZyCAudioSessionConfig live = ZyCAudioSessionConfig::currentConfig();
  EXPECT_EQ(kPlayback, live.category);
  EXPECT_EQ(1u, live.categoryOptions);
  EXPECT_EQ(kDefault, live.mode);
  EXPECT_EQ(44100.0, live.sampleRate);
  EXPECT_EQ(0.01, live.ioBufferDuration);
  EXPECT_EQ(2, live.inputNumberOfChannels);
  EXPECT_EQ(2, live.outputNumberOfChannels);
}

}  // namespace
}  // namespace zyc_audio_session_config_test
}  // namespace audio
}  // namespace mavel
