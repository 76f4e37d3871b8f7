#include <memory>

#include "common_audio/codec/audio_encoder.h"
#include "common_audio/codec/test/encoder_test_util.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

using test::TonePacket;

TEST(DefaultAudioEncoderFactoryTest, MakesOpusOnlyForFormat11) {
  DefaultAudioEncoderFactory factory;
  struct Case {
    AudioCodecFormat format;
    int type;  // 0: the one-argument creator
    bool made;
  };
  const Case kCases[] = {
      {kAudioCodecFormatOpus, 0, true},
      {kAudioCodecFormatOpus, 2, true},
      {kAudioCodecFormatOpus, 1, false},
      {kAudioCodecFormatOpus, 3, false},
      {kAudioCodecFormatAAC, 0, false},
      {kAudioCodecFormatAACAlt, 1, false},
      {kAudioCodecFormatPCM, 0, false},
      {static_cast<AudioCodecFormat>(12), 2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.format << "/" << c.type);
    std::unique_ptr<AudioEncoderInterface> encoder =
        c.type == 0 ? factory.CreateEncoder(c.format)
                    : factory.CreateEncoder(
                          c.format, static_cast<AudioCodecType>(c.type));
    ASSERT_EQ(encoder != nullptr, c.made);
    if (encoder) {
      EXPECT_EQ(encoder->GetCodecType(), kAudioCodecTypeSoftware);
      EXPECT_TRUE(encoder->Init(AudioEncodeParams()));
      EXPECT_TRUE(encoder->Encode(*TonePacket(48000, 1, 0)).has_value());
    }
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
