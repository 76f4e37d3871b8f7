/*
 * Asks the default encoder factory for pairs of format and codec type, checks which give an
 * encoder and of what kind, and puts each one made to a short use. Unlike the decoder factory, it
 * serves both AAC formats. A software encoder has to turn a tone block into a packet; a hardware
 * one only has to start and report its frame length.
 */
#include <memory>

#include "common_audio/codec/audio_encoder.h"
#include "common_audio/codec/test/encoder_test_util.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

using test::TonePacket;

TEST(DefaultAudioEncoderFactoryTest, MakesAacForFormats2And10AndOpusFor11) {
  DefaultAudioEncoderFactory factory;
  struct Case {
    AudioCodecFormat format;
    int type;  // 0: the one-argument creator
    bool made;
    AudioCodecType made_type;
  };
  const Case kCases[] = {
      {kAudioCodecFormatOpus, 0, true, kAudioCodecTypeSoftware},
      {kAudioCodecFormatOpus, 2, true, kAudioCodecTypeSoftware},
      {kAudioCodecFormatOpus, 1, false},
      {kAudioCodecFormatOpus, 3, false},
      {kAudioCodecFormatAAC, 0, true, kAudioCodecTypeHardware},
      {kAudioCodecFormatAAC, 1, true, kAudioCodecTypeHardware},
      {kAudioCodecFormatAAC, 2, false},
      {kAudioCodecFormatAACAlt, 0, true, kAudioCodecTypeHardware},
      {kAudioCodecFormatAACAlt, 1, true, kAudioCodecTypeHardware},
      {kAudioCodecFormatAACAlt, 2, false},
      {kAudioCodecFormatAACAlt, 3, false},
      {kAudioCodecFormatPCM, 0, false},
      {kAudioCodecFormatPCM, 1, false},
      {static_cast<AudioCodecFormat>(12), 2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.format << "/" << c.type);
    std::unique_ptr<AudioEncoderInterface> encoder =
        c.type == 0 ? factory.CreateEncoder(c.format)
                    : factory.CreateEncoder(
                          c.format, static_cast<AudioCodecType>(c.type));
    ASSERT_EQ(encoder != nullptr, c.made);
    if (encoder) {
      EXPECT_EQ(encoder->GetCodecType(), c.made_type);
      // Default params have to be enough for both kinds, and to fit the 48 kHz mono block encoded
      // below.
      EXPECT_TRUE(encoder->Init(AudioEncodeParams()));
      if (c.made_type == kAudioCodecTypeSoftware) {
        EXPECT_TRUE(encoder->Encode(*TonePacket(48000, 1, 0)).has_value());
      } else {
        // 1024 samples of 16 bits, the usual AAC frame in mono; 20 ms would be 1920 bytes.
        EXPECT_EQ(encoder->GetFrameLengthInBytes(), 2048u);
      }
    }
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
