/*
 * Pins the text forms, default values and copy behaviour of the video records. The name functions
 * are run from one table of values and expected strings, and the composite records are printed
 * with fields unset and then filled in step by step. The last tests cover how planes are assigned
 * to a YUVFrame and how a copied VideoFrame shares its payload until one side writes. The exact
 * strings matter here, down to the trailing spaces.
 */
#include "video/common/video_defines.h"

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace video {
namespace {

TEST(VideoDefinesTest, TextNames) {
  struct Case {
    std::function<std::string(int32_t)> name;
    int32_t value;
    const char* expected;
  };
  // Many rows sit at the edge of a range, with the last known value beside the first unknown one.
  // The fallback differs between functions: codecs and encoder types append the number, as in
  // "Unknown:7", while source types and fill modes give a bare "Unknown".
  const Case kCases[] = {
      {VideoCodecToString, 0, "H264"},
      {VideoCodecToString, 3, "AV1"},
      {VideoCodecToString, 7, "Unknown:7"},
      {VideoCodecToString, -1, "Unknown:-1"},
      {VideoSourceTypeToString, 0, "None"},
      {VideoSourceTypeToString, 5, "kiOSAppScreenShare"},
      {VideoSourceTypeToString, 6, "Unknown"},
      {FillModeToString, 2, "ScaleFill"},
      {FillModeToString, 3, "Unknown"},
      {MirrorModeToString, 1, "Enable"},
      {MirrorModeToString, 3, "Unknown"},
      {GSensorModeToString, 2, "UIFixLayout"},
      {GSensorModeToString, 3, "Unknown"},
      {EncoderTypeToString, 1, "Hardware"},
      {EncoderTypeToString, 2, "Software"},
      {EncoderTypeToString, 0, "Unknown:0"},
      {HardwareEncoderTypeToString, 0, "kVideotoolbox"},
      {HardwareEncoderTypeToString, 5, "kLinuxUnknown"},
      {HardwareEncoderTypeToString, 6, "Unknown:6"},
      {DecoderTypeToString, 2, "Custom"},
      {DecoderTypeToString, 3, "Unknown"},
      {SnapshotVideoSourceTypeToString, 0, "Stream"},
      {SnapshotVideoSourceTypeToString, 1, "View"},
      {SnapshotVideoSourceTypeToString, 2, "Unknown"},
      {PixelFormatToString, -1, "Unknown"},
      {PixelFormatToString, 0, "I420"},
      {PixelFormatToString, 10, "YUV422P"},
      {PixelFormatToString, 14, "H264"},
      {PixelFormatToString, 15, "Unknown"},
      {PixelFormatToString, -2, "Unknown"},
      {BufferTypeToString, 4, "PixelBuffer"},
      {BufferTypeToString, 5, "TextureMetal"},
      {BufferTypeToString, 6, "Unknown"},
      {ProducerModeToString, 3, "Manual"},
      {ProducerModeToString, 4, "Unknown"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, c.name(c.value)) << c.value;
  }
}

TEST(VideoDefinesTest, CompositeTexts) {
  EXPECT_EQ("hevc:0|rps:0|svc:0", EncodeAbilityToString(0));
  EXPECT_EQ("hevc:1|rps:1|svc:1",
            EncodeAbilityToString(kEncodeAbilityHevc | kEncodeAbilityRps |
                                  kEncodeAbilitySvc));
  // The raw numbers pin the bit positions themselves, which the named constants above would not:
  // 256 must set hevc alone and 65536 svc alone.
  EXPECT_EQ("hevc:1|rps:0|svc:0", EncodeAbilityToString(256));
  EXPECT_EQ("hevc:0|rps:0|svc:1", EncodeAbilityToString(65536));

  EncoderProperty encoder;
  encoder.type = kEncoderTypeSoftware;
  encoder.reference_strategy = kReferenceStrategyRps;
  encoder.codec = kVideoCodecH265;
  encoder.hardware_encoder_type = kHardwareEncoderTypeNvenc;
  // The strategy's text is taken from its own function, so this line checks its place in the
  // string and not its wording.
  EXPECT_EQ("EncoderType:Software|ReferenceStrategy:" +
                ReferenceStrategyToString(kReferenceStrategyRps) +
                "|VideoCodec:H265|HardwareEncoderType:Nvenc",
            EncoderPropertyToString(encoder));

  DecoderProperty decoder;
  decoder.type = kDecoderTypeHardware;
  decoder.codec = kVideoCodecAV1;
  EXPECT_EQ("DecoderType:Hardware|VideoCodec:AV1",
            DecoderPropertyToString(decoder));

  RenderParams render;
  // An empty record prints the bare prefix. Each field set below adds "name=value" and a space.
  EXPECT_EQ("RenderParams: ", render.ToString());
  render.render_mode = kFillModeFit;
  render.rotation = 90;
  EXPECT_EQ("RenderParams: render_mode=Fit rotation=90 ", render.ToString());
  // Set last but printed between the other two: the order in the text is fixed and does not follow
  // the order of assignment.
  render.mirror_mode = kMirrorModeDisable;
  EXPECT_EQ("RenderParams: render_mode=Fit mirror_mode=Disable rotation=90 ",
            render.ToString());
}

// Gives a fixed answer to IsEmpty, which is what decides the "has bitmap" flag when an image is
// present.
class StillImage : public VideoStillImage {
 public:
  explicit StillImage(bool empty) : empty_(empty) {}
  bool IsEmpty() const override { return empty_; }

 private:
  const bool empty_;
};

TEST(VideoDefinesTest, CaptureParamsText) {
  VideoCaptureParams params;
  // Unset numbers print as null, but an unset mode is left out of the text altogether.
  EXPECT_EQ(
      "CaptureParams: source=Camera has bitmap:0 framerate=null width=null "
      "height=null is_front=null ",
      params.ToString());
  params.source = kVideoSourceTypeVirtualCamera;
  params.image = std::shared_ptr<VideoStillImage>(new StillImage(false));
  params.mode = kProducerModeManual;
  params.framerate = 15;
  params.height = 720;
  params.is_front = false;
  EXPECT_EQ(
      "CaptureParams: source=VirtualCamera has bitmap:1 mode=3 framerate=15 "
      "width=null height=720 is_front=0 ",
      params.ToString());
  // An image that is present but empty counts as no bitmap, so the flag goes back to 0.
  params.image = std::shared_ptr<VideoStillImage>(new StillImage(true));
  params.is_front = true;
  EXPECT_EQ(
      "CaptureParams: source=VirtualCamera has bitmap:0 mode=3 framerate=15 "
      "width=null height=720 is_front=1 ",
      params.ToString());

  // Copies are deep: the copy's device stays when the source's changes.
  params.device = VideoDeviceInfo();
  params.device->device_id = "front";
  VideoCaptureParams copy = params;
  params.device->device_id = "back";
  EXPECT_EQ("front", copy.device->device_id);
}

TEST(VideoDefinesTest, RecordDefaults) {
  // A const object without an initializer compiles just while the type gives its members defaults,
  // so the values checked here come from the type itself.
  const DecoderCapability capability;
  EXPECT_EQ(std::set<int32_t>({kVideoCodecH264}), capability.codecs);
  const VideoEncodeParams params;
  EXPECT_EQ(720, params.width);
  EXPECT_EQ(1280, params.height);
  EXPECT_EQ(15u, params.fps);
  EXPECT_EQ(1500u, params.bitrate);
  EXPECT_EQ(51u, params.max_qp);
  EXPECT_TRUE(params.annexb);
  EXPECT_EQ(20u, params.base_frame_index);
  EXPECT_EQ(2u, params.base_gop_index);
  EXPECT_EQ(2, params.complexity);
  EXPECT_EQ(1, params.thread_number);
  EXPECT_TRUE(IsHardwareEncoderType(kEncoderTypeHardware));
  EXPECT_FALSE(IsHardwareEncoderType(kEncoderTypeSoftware));
}

TEST(VideoDefinesTest, YUVFrameSetsPlanesOfPlanarFormatsOnly) {
  uint8_t bytes[3] = {};
  YUVFrame frame;
  frame.pixel_format = kPixelFormatI420;
  frame.SetPlaneFromSrc(0, &bytes[0], 64);
  frame.SetPlaneFromSrc(1, &bytes[1], 32);
  // Index 7 is beyond the three planes and lands in the last one, so pointer and stride are
  // expected in slot 2.
  frame.SetPlaneFromSrc(7, &bytes[2], 33);
  EXPECT_EQ(&bytes[0], frame.planes[0]);
  EXPECT_EQ(&bytes[1], frame.planes[1]);
  EXPECT_EQ(&bytes[2], frame.planes[2]);
  EXPECT_EQ(33, frame.strides[2]);

  // The recorder has to exist before the call whose message it is to catch.
  mav_testing::ScopedLogRecorder log;
  YUVFrame rgba;
  rgba.pixel_format = kPixelFormatRGBA;
  rgba.SetPlaneFromSrc(0, &bytes[0], 64);
  // RGBA is not planar: the call is refused, the plane stays null and a log line is the one trace
  // of it.
  EXPECT_EQ(nullptr, rgba.planes[0]);
  EXPECT_TRUE(log.Has("CopyPlaneFromSrc of PixelFormat: 5not support."));
}

TEST(VideoFrameTest, CopySharesPayloadUntilWritten) {
  VideoFrame frame;
  const uint8_t bytes[] = {1, 2, 3};
  frame.data = mavel::CopyOnWriteBuffer(bytes, sizeof(bytes));
  frame.reserved_0 = 9;
  frame.producer_chain_timestamp = ProducerChainTimestamp{1, 2, 3, 4};
  VideoFrame copy = frame;
  // Equal pointers show that the copy took no new buffer; reading through cdata() does not
  // separate the two.
  EXPECT_EQ(frame.data.cdata(), copy.data.cdata());
  // Asking for writable access through data() gives the copy its own bytes first, so the 7 lands
  // there and the source frame keeps its 1.
  copy.data.data()[0] = 7;
  EXPECT_EQ(1, frame.data.cdata()[0]);
  EXPECT_EQ(7, copy.data.cdata()[0]);
  EXPECT_EQ(9u, copy.reserved_0);
  EXPECT_EQ(4u, copy.producer_chain_timestamp->encode_output_time);
  // A timestamp record that was not set in the source must stay unset in the copy and not turn
  // into one filled with zeros.
  EXPECT_FALSE(copy.consumer_chain_timestamp.has_value());
}

}  // namespace
}  // namespace video
}  // namespace mavel
