#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

#include "gtest/gtest.h"

namespace vexa {
namespace {

TEST(MixedTranscodingConfigTest, TextFormNamesEveryField) {
  MixedTranscodingConfig c;
  c.mixed_mode = kMixedModePreset;
  c.app_id = 1;
  c.biz_id = 2;
  c.width = 640;
  c.height = 360;
  c.audio_codec = 2;
  c.stream_id = "out";
  MixedUserConfig u;
  u.user_id = "alice";
  u.user_type = kUserTypeLocal;
  u.input_type = kMixedInputTypePureAudio;
  u.stream_type = 7;
  c.users.push_back(u);
  EXPECT_EQ(c.ToString(),
            "{mixed_mode:preset appid:1 bizid:2 width640 height:360 "
            "video_bitrate:0 framerate:0 gop:0 color:0 background_image: "
            "sample_rate:0 audio_bitrate:0 channels:0 audio_codec:HE-AACv2 "
            "stream_id:out background_url: extra: users:{room_id: "
            "user_id:alice user_type:local layer:0 input_stream: "
            "is_pure_audio:0 input_type:pure_audio stream_type:SubStream x:0 "
            "y:0 width:0 height:0 sound_level:100 render_mode:0 image:}}");
  EXPECT_STREQ(MixedModeToString(9), "unknown");
  EXPECT_STREQ(MixedInputTypeToString(4), "water_mark");
  EXPECT_STREQ(UserTypeToString(3), "unknown");
  EXPECT_STREQ(AudioCodecToString(3), "Unknown");
}

}  // namespace
}  // namespace vexa
