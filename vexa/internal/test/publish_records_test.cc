#include "vexa/internal/publish_records.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(PublishRecordsTest, DefaultsAndSharedMixingConfig) {
  const StreamEncoderParam encoder;
  EXPECT_EQ(encoder.width, 640u);
  EXPECT_EQ(encoder.height, 368u);
  EXPECT_EQ(encoder.fps, 20u);
  EXPECT_EQ(encoder.gop, 3u);
  EXPECT_EQ(encoder.video_kbps, 600u);
  EXPECT_EQ(encoder.sample_rate, 48000u);
  EXPECT_EQ(encoder.channels, 1u);
  EXPECT_EQ(encoder.audio_kbps, 50u);
  EXPECT_EQ(encoder.audio_codec, 1u);
  EXPECT_EQ(VideoLayout().fixed_stream_type, kStreamTypeBigVideo);
  EXPECT_FALSE(PublishCdnUrl().is_internal_line);
  EXPECT_TRUE(PublishCdnUrl("rtmp://127.0.0.1/live", true).is_internal_line);

  internal::PublishMediaStreamParams params;
  EXPECT_EQ(params.type, internal::kPublishMediaStreamNone);
  EXPECT_FALSE(params.internal_request);
  EXPECT_EQ(params.mixing_config, nullptr);
  params.mixing_config = std::make_shared<StreamMixingConfig>();
  internal::PublishMediaStreamParams copy = params;
  copy.mixing_config->background_color = 0x112233;
  EXPECT_EQ(params.mixing_config->background_color, 0x112233u);
}

}  // namespace
}  // namespace vexa
