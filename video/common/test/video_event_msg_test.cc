/*
 * Compares the full text of video event messages, and which warning codes are to be reported, with
 * fixed expectations. The first test sends a table of codes through the error or the warning
 * lookup; the second builds property, render and device events and reads their text. The strings
 * are compared whole, so a change of wording, spacing or punctuation in a message has to be made
 * here as well.
 */
#include "video/common/video_event_msg.h"

#include <string>

#include "gtest/gtest.h"

namespace mavel {
namespace video {
namespace {

TEST(VideoEventMsgTest, ErrorAndWarningTexts) {
  struct Case {
    bool warning;
    // A code alone does not pick a text: 1108 gives an empty one as an error and a capture text as
    // a warning.
    int32_t code;
    const char* text;
    bool reported;
  };
  // An empty text does not mean unreported: warning 1105 has none and is still reported.
  const Case kCases[] = {
      {false, -102016, "Video: Screen shared occupied by others.", true},
      {false, -7001, "Video: Screen caputure has been stopped.", true},
      {false, -1301, "Video: Start camera failed.", true},
      {false, -1302, "", true},
      {false, 1108, "", true},
      {true, 1108, "Video: Capture fps is insfficient.", false},
      {true, 2101, "Video: Current video frame decode failed.", false},
      {true, 2110, "Video: Video render failed.", false},
      {true, 1103,
       "Video: Start hardware encoder failed, switch to software encoder.",
       true},
      {true, 2109, "Video: Start software decoder failed.", true},
      {true, 1105, "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.text, c.warning ? GetBaseMsgFromWarningCode(c.code)
                                : GetBaseMsgFromErrorCode(c.code));
    // In the error rows the reported column is not read.
    if (c.warning) {
      EXPECT_EQ(c.reported, IsNeedReportWarningEvent(c.code));
    }
  }
}

TEST(VideoEventMsgTest, PropertyAndEventTexts) {
  EncoderProperty encoder;
  encoder.type = kEncoderTypeHardware;
  encoder.codec = kVideoCodecH264;
  EXPECT_EQ("Video: " + VideoStreamTypeToString(kVideoStreamTypeSub) +
                ", Encoder property changed to (" +
                EncoderPropertyToString(encoder) + ").",
            GetEncodePropertyChangedBaseMsg(kVideoStreamTypeSub, encoder));
  // Left as constructed, so the expected text also fixes the defaults, software and H264.
  DecoderProperty decoder;
  EXPECT_EQ(
      "Video: Decoder property changed to (DecoderType:Software|VideoCodec:"
      "H264).",
      GetDecoderPropertyChangedBaseMsg(decoder));
  EXPECT_EQ("Video: Render freeze with 900ms.",
            MakeRenderFreezeEventMsg(900).ToString());
  EXPECT_EQ("Video: First frame has been rendered, width:640, height:360",
            MakeRenderFirstFrameEventMsg(640, 360).ToString());
  EXPECT_EQ(
      "Video: First frame has been rendered in view, width:640, height:360",
      MakeRenderFirstFrameInViewEventMsg(640, 360).message);
  EXPECT_EQ("Video: Resolution changed to (width:320|height:240).",
            MakeResolutionChangedEventMsg(320, 240).ToString());
  EXPECT_EQ("Video: Camera device state changed, device id: cam1, connected: 0",
            MakeCameraDeviceStateChangedEventMsg("cam1", false).ToString());
}

}  // namespace
}  // namespace video
}  // namespace mavel
