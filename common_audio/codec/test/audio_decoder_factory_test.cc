/*
 * Asks the default decoder factory for pairs of format and codec type and checks which give a
 * decoder and of what kind. Type 0 goes through the one-argument creator, where the factory picks
 * the kind itself. A format it does not serve, or a type that does not fit the format, has to give
 * null.
 */
#include <memory>

#include "common_audio/codec/audio_decoder.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(DefaultAudioDecoderFactoryTest, MakesAacFor10AndOpusFor11) {
  DefaultAudioDecoderFactory factory;
  struct Case {
    AudioCodecFormat format;
    int type;  // 0: the one-argument creator
    bool made;
    // Left out, and so zero, in rows that expect no decoder; it is read only when one was made.
    AudioCodecType made_type;
  };
  const Case kCases[] = {
      {kAudioCodecFormatAACAlt, 0, true, kAudioCodecTypeHardware},
      {kAudioCodecFormatAACAlt, 1, true, kAudioCodecTypeHardware},
      {kAudioCodecFormatAACAlt, 2, false},
      {kAudioCodecFormatAAC, 0, false},
      {kAudioCodecFormatAAC, 1, false},
      {kAudioCodecFormatOpus, 0, true, kAudioCodecTypeSoftware},
      {kAudioCodecFormatOpus, 2, true, kAudioCodecTypeSoftware},
      {kAudioCodecFormatOpus, 1, false},
      {kAudioCodecFormatOpus, 3, false},
      {kAudioCodecFormatPCM, 0, false},
      {kAudioCodecFormatPCM, 2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.format << "/" << c.type);
    std::unique_ptr<AudioDecoderInterface> decoder =
        c.type == 0 ? factory.CreateAudioDecoder(c.format)
                    : factory.CreateAudioDecoder(
                          c.format, static_cast<AudioCodecType>(c.type));
    ASSERT_EQ(decoder != nullptr, c.made);
    if (decoder) {
      EXPECT_EQ(decoder->GetCodecType(), c.made_type);
      EXPECT_EQ(decoder->GetCacheSizeInMs(), 0);
    }
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
