/*
 * Casts small integers to three enum types to check the names their text functions return, and
 * compares AudioEncodeParams objects that differ in at most one field. Both tests are table
 * driven: a loop walks the cases, and SCOPED_TRACE adds the current case to a failure message.
 * Nothing is shared between the two tests.
 */
#include "common_audio/base/audio_value_texts.h"

#include "common_audio/base/audio_types.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(AudioValueTextsTest, NamesEveryListedValueAndInvalidOtherwise) {
  struct Case {
    int32_t value;
    const char* scene;
    const char* quality;
    const char* volume_type;
  };
  // One number is cast to three unrelated enums, so a row can be valid for some and invalid for
  // others: 3 names a scene and a quality but no volume type, while 4 is past the end of all
  // three.
  const Case kCases[] = {
      {-2, "kInvalid", "kInvalid", "kInvalid"},
      {-1, "kInvalid", "kInvalid", "kInvalid"},
      {0, "kVideoCall", "kUnknown", "kAuto"},
      {1, "kLive", "kSpeech", "kMedia"},
      {2, "kAudioCall", "kDefault", "kVoip"},
      {3, "kVoiceChatRoom", "kMusic", "kInvalid"},
      {4, "kInvalid", "kInvalid", "kInvalid"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(AppSceneToString(static_cast<AppScene>(c.value)), c.scene);
    EXPECT_STREQ(AudioQualityToString(static_cast<AudioQuality>(c.value)),
                 c.quality);
    EXPECT_STREQ(
        VolumeTypeToString(static_cast<AudioDeviceSystemVolumeType>(c.value)),
        c.volume_type);
  }
}

TEST(AudioValueTextsTest, EncodeParamsCompareWithoutBitrateMode) {
  const AudioEncodeParams base;
  EXPECT_EQ(base.num_channels, 1);
  EXPECT_EQ(base.sample_rate, 48000);
  EXPECT_EQ(base.frame_length_ms, 20);
  EXPECT_EQ(base.bits_per_channel, 16);
  EXPECT_EQ(base.bitrate_bps, 51200);
  EXPECT_EQ(base.encode_mode, 0);
  EXPECT_EQ(base.bitrate_mode, 0);
  EXPECT_FALSE(base.inbandfec_enabled);

  struct Case {
    const char* name;
    void (*change)(AudioEncodeParams*);
    bool equal;
  };
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer in
  // Case.
  const Case kCases[] = {
      {"nothing", [](AudioEncodeParams*) {}, true},
      {"bitrate_mode", [](AudioEncodeParams* p) { p->bitrate_mode = 2; }, true},
      {"num_channels", [](AudioEncodeParams* p) { p->num_channels = 2; },
       false},
      {"sample_rate", [](AudioEncodeParams* p) { p->sample_rate = 16000; },
       false},
      {"frame_length_ms", [](AudioEncodeParams* p) { p->frame_length_ms = 40; },
       false},
      {"bits_per_channel",
       [](AudioEncodeParams* p) { p->bits_per_channel = 24; }, false},
      {"bitrate_bps", [](AudioEncodeParams* p) { p->bitrate_bps = 64000; },
       false},
      {"encode_mode", [](AudioEncodeParams* p) { p->encode_mode = 1; }, false},
      {"inbandfec_enabled",
       [](AudioEncodeParams* p) { p->inbandfec_enabled = true; }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh default object each round means only the field touched by this case can differ from
    // base.
    AudioEncodeParams changed;
    c.change(&changed);
    // Equality is checked in both operand orders and != must be its exact opposite, so a field
    // added to one operator but not the other shows up here.
    EXPECT_EQ(changed == base, c.equal);
    EXPECT_EQ(base == changed, c.equal);
    EXPECT_EQ(changed != base, !c.equal);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
