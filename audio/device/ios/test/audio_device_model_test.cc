#include "audio/device/ios/audio_device_model.h"

#include <gtest/gtest.h>

#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace audio {
namespace {

TEST(AudioDeviceModelTest, ModelChecks) {
  struct Case {
    const char* id;
    const char* version;
    bool low;
    bool bad3a;
    bool ipad;
  } const kCases[] = {
      {"iPhone8,1", "17.0", true, false, false},
      {"iPad5,3", "17.0", true, false, true},
      {"iPhone9,1", "17.0", false, false, false},
      {"iPad6,3", "17.0", false, false, true},
      {"iPod9,1", "17.0", true, false, false},
      {"Watch5,1", "10.0", true, false, false},
      {"iPhone10,1", "17.0", false, false, false},
      {"iPhone12,1", "13.3", false, true, false},
      {"iPhone12,5", "13.3", false, true, false},
      {"iPhone12,1", "13.3.1", false, false, false},
      {"iPhone12,3", "13.3", false, false, false},
      {"iPad7,1", "17.0", false, true, true},
      {"iPad7,2", "12.0", false, true, true},
      {"iPad7,3", "17.0", false, false, true},
      {"x86_64", "17.0", false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.low, IsLowPerformanceModel(c.id));
    EXPECT_EQ(c.bad3a, IsBadHardware3AModel(c.id, c.version));
    EXPECT_EQ(c.ipad, IsIpadModel(c.id));
  }
}

TEST(AudioDeviceModelTest, CachedChecksAnswerThisHost) {
  // A Linux host is no phone; asking twice gives the same answer.
  EXPECT_EQ(IsLowPerformanceDevice(), IsLowPerformanceDevice());
  EXPECT_FALSE(IsIpad());
  EXPECT_FALSE(IsBadHardware3ADevice());
}

TEST(AudioDeviceModelTest, NumericStringOrder) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } const kCases[] = {
      {"iPhone10,1", "iPhone9,0", 1},
      {"iPhone8,9", "iPhone9,0", -1},
      {"iPhone9,0", "iPhone9,0", 0},
      {"14.5", "10.0", 1},
      {"9.3", "10.0", -1},
      {"14.4.2", "14.5", -1},
      {"14.5.1", "14.5", 1},
      {"iPad", "iPad6,0", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    const int r = NumericStringCompare(c.a, c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
}

TEST(AudioDeviceModelTest, CategoryOptionTexts) {
  struct Case {
    unsigned long options;
    const char* version;
    const char* text;
  } const kCases[] = {
      {0, "17.0", "0"},
      {8, "17.0", "DefaultToSpeaker"},
      {17, "17.0", "MixWithOthers|InterruptSpokenAudioAndMixWithOthers"},
      {4 | 8 | 32, "17.0",
       "AllowBluetooth|DefaultToSpeaker|AllowBluetoothA2DP"},
      {32, "9.3", "32"},
      {1 | 64, "9.3", "MixWithOthers"},
      {64 | 128, "14.4", "AllowAirPlay"},
      {64 | 128, "14.5", "AllowAirPlay|OverrideMutedMicrophoneInterruption"},
      {255, "17.0",
       "MixWithOthers|DuckOthers|AllowBluetooth|DefaultToSpeaker|"
       "InterruptSpokenAudioAndMixWithOthers|AllowBluetoothA2DP|AllowAirPlay|"
       "OverrideMutedMicrophoneInterruption"},
      {256, "17.0", "256"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.options << " " << c.version);
    EXPECT_EQ(c.text, CategoryOptionToNSString(c.options, c.version));
  }
}

TEST(AudioDeviceModelTest, CategoryOptionsFollowTheSessionVersion) {
  EXPECT_EQ("AllowBluetoothA2DP", CategoryOptionToNSString(32));
  zy_shim::SetAVAudioSessionSystemVersion("9.0");
  EXPECT_EQ("32", CategoryOptionToNSString(32));
  zy_shim::AVAudioSession::sharedInstance()->Reset();
  EXPECT_EQ("17.0", zy_shim::AVAudioSessionSystemVersion());
}

TEST(AudioDeviceModelTest, CategoryNames) {
  struct Case {
    int index;
    const char* name;
  } const kCases[] = {
      {0, "AVAudioSessionCategoryAmbient"},
      {1, "AVAudioSessionCategorySoloAmbient"},
      {2, "AVAudioSessionCategoryPlayback"},
      {3, "AVAudioSessionCategoryRecord"},
      {4, "AVAudioSessionCategoryPlayAndRecord"},
      {5, "AVAudioSessionCategoryAudioProcessing"},
      {6, "AVAudioSessionCategoryMultiRoute"},
      {7, ""},
      {-1, ""},
      {9999, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.name, CategoryIndexToNSString(c.index));
  }
}

TEST(AudioDeviceModelTest, PlayAndRecordFollowsTheSession) {
  zy_shim::AVAudioSession* session = zy_shim::AVAudioSession::sharedInstance();
  session->Reset();
  EXPECT_FALSE(IsAudioSessionCategoryPlayAndRecord());
  ASSERT_TRUE(session->setCategory(zy_shim::AVAudioSessionCategoryPlayAndRecord,
                                   zy_shim::AVAudioSessionModeVoiceChat, 8,
                                   nullptr));
  EXPECT_TRUE(IsAudioSessionCategoryPlayAndRecord());
  session->Reset();
}

}  // namespace
}  // namespace audio
}  // namespace mavel
