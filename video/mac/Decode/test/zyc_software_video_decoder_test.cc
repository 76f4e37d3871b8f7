#include "video/mac/Decode/zyc_software_video_decoder.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/test/annexb_access_units.h"
#include "video/mac/Decode/zyc_custom_video_decoder.h"
#include "video/mac/Decode/zyc_hardware_video_decoder.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Decode/zyc_video_decoder_factory.h"
#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/videotoolbox/vt_decompression_session.h"
#include "video/mac/Decode/zyc_video_decoder_supervisor.h"

namespace mavel {
namespace zyc_software_video_decoder_test {
namespace {

bool RunShell(const std::string& command) {
  return system((command + " > /dev/null 2>&1").c_str()) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::shared_ptr<ZyCVideoFrame> Encoded(const std::string& bytes,
                                       bool key,
                                       int64_t pts,
                                       int32_t codec = video::kVideoCodecH264) {
  auto encoded = std::make_unique<video::VideoFrame>();
  encoded->data = CopyOnWriteBuffer(bytes);
  encoded->frame_type =
      key ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP;
  encoded->codec = codec;
  encoded->pts = pts;
  encoded->dts = pts;
  return ZyCVideoFrame::initWithEncodedData(std::move(encoded));
}

// The bytes of an I420 pixel buffer, planes without padding.
std::string I420Bytes(zy_shim::CVPixelBufferRef buffer) {
  std::string out;
  zy_shim::CVPixelBufferLockBaseAddress(buffer, 0);
  for (size_t plane = 0; plane < 3; ++plane) {
    const auto* base = static_cast<const char*>(
        zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
    const size_t stride =
        zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, plane);
    const size_t width = zy_shim::CVPixelBufferGetWidthOfPlane(buffer, plane);
    const size_t rows = zy_shim::CVPixelBufferGetHeightOfPlane(buffer, plane);
    for (size_t row = 0; row < rows; ++row)
      out.append(base + row * stride, width);
  }
  zy_shim::CVPixelBufferUnlockBaseAddress(buffer, 0);
  return out;
}

class SoftwareDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunShell("ffmpeg -version"))
      GTEST_SKIP() << "ffmpeg not installed";
  }

  // A 30-frame 160x120 stream made by ffmpeg, and its reference decode.
  std::string MakeStream(const std::string& name, const std::string& args) {
    const std::string path = tree_.root().value() + "/" + name;
    EXPECT_TRUE(
        RunShell("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 "
                 "-frames:v 30 " +
                 args + " " + path));
    return path;
  }
  std::string Reference(const std::string& path,
                        const std::string& pixfmt = "yuv420p") {
    const std::string ref = path + ".yuv";
    EXPECT_TRUE(RunShell("ffmpeg -v error -y -i " + path +
                         " -f rawvideo -pix_fmt " + pixfmt + " " + ref));
    return ReadAll(ref);
  }

  struct Output {
    std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
    std::vector<long> errors;
  };
  Output DecodeAll(ZyIVideoDecoderInterface* decoder,
                   const std::vector<test::AccessUnit>& units,
                   int32_t codec = video::kVideoCodecH264) {
    Output out;
    int64_t pts = 0;
    for (const test::AccessUnit& unit : units) {
      decoder->processVideoFrame(
          Encoded(unit.bytes, unit.key, pts, codec),
          [&out](std::shared_ptr<ZyCVideoFrame> frame, ZyCErrorRef error) {
            if (error)
              out.errors.push_back(error->code);
            else if (frame)
              out.frames.push_back(frame);
          });
      pts += 33;
    }
    return out;
  }

  std::shared_ptr<ZyCSoftwareVideoDecoder> Make() {
    return std::make_shared<ZyCSoftwareVideoDecoder>(
        queue_, std::make_shared<ZyCVideoDecodeConfig>());
  }

  mav_base::test::TempTree tree_;
  std::shared_ptr<ZyCDispatchQueue> queue_ =
      ZyCDispatchQueue::createDecodeQueue();
};

TEST_F(SoftwareDecoderTest, PicturesEqualTheReferenceDecode) {
  struct Case {
    const char* name;
    const char* args;
    const char* pixfmt;
    zy_shim::OSType format;
  };
  const Case kCases[] = {
      {"plain.h264", "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p", "yuv420p",
       zy_shim::kCVPixelFormatType_420YpCbCr8Planar},
      {"full.h264", "-c:v libx264 -bf 0 -g 10 -pix_fmt yuvj420p", "yuvj420p",
       zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeStream(c.name, c.args);
    const std::string ref = Reference(path, c.pixfmt);
    auto units = test::SplitAccessUnits(ReadAll(path), false);
    ASSERT_EQ(units.size(), 30u);
    auto decoder = Make();
    Output out = DecodeAll(decoder.get(), units);
    EXPECT_TRUE(out.errors.empty());
    ASSERT_EQ(out.frames.size(), 30u);
    std::string all;
    for (size_t i = 0; i < out.frames.size(); ++i) {
      EXPECT_EQ(out.frames[i]->pts(), 33u * i);
      EXPECT_EQ(zy_shim::CVPixelBufferGetPixelFormatType(
                    out.frames[i]->pixelBuffer()),
                c.format);
      all += I420Bytes(out.frames[i]->pixelBuffer());
    }
    EXPECT_TRUE(all == ref)
        << "decoded " << all.size() << " bytes, ffmpeg " << ref.size();
  }
}

// With B-frames the pictures leave in presentation order; the codec holds
// its last ones back until more input comes.
TEST_F(SoftwareDecoderTest, ReorderedStreamLeavesInPresentationOrder) {
  const std::string path =
      MakeStream("b.h264", "-c:v libx264 -bf 2 -g 30 -pix_fmt yuv420p");
  const std::string ref = Reference(path);
  auto units = test::SplitAccessUnits(ReadAll(path), false);
  auto decoder = Make();
  Output out = DecodeAll(decoder.get(), units);
  ASSERT_GE(out.frames.size(), 26u);
  std::string all;
  for (const auto& frame : out.frames)
    all += I420Bytes(frame->pixelBuffer());
  ASSERT_LE(all.size(), ref.size());
  EXPECT_TRUE(all == ref.substr(0, all.size()));
}

TEST_F(SoftwareDecoderTest, DeltasBeforeTheFirstKeyFrameAreDropped) {
  const std::string path =
      MakeStream("cut.h264", "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p");
  auto units = test::SplitAccessUnits(ReadAll(path), false);
  ASSERT_EQ(units.size(), 30u);
  // Start on a delta frame: frames 3 to 29.
  std::vector<test::AccessUnit> cut(units.begin() + 3, units.end());
  int made = 0;
  auto decoder = Make();
  decoder->setCodecMakerForTesting([&made] {
    ++made;
    return std::make_unique<video::FFMpegVideoDecoder>();
  });
  Output out = DecodeAll(decoder.get(), cut);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(made, 1);
  // Frames 10 to 29.
  EXPECT_EQ(out.frames.size(), 20u);
}

// Outside data: nothing crashes, the decoder stays usable.
TEST_F(SoftwareDecoderTest, BadPayloadsEndInAPictureOrNothing) {
  const std::string path =
      MakeStream("bad.h264", "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p");
  auto units = test::SplitAccessUnits(ReadAll(path), false);
  std::vector<test::AccessUnit> feed;
  feed.push_back({"", true});
  feed.push_back({units[0].bytes.substr(0, units[0].bytes.size() / 3), true});
  std::string noise(4000, '\0');
  uint32_t seed = 7;
  for (char& ch : noise) {
    seed = seed * 1103515245u + 12345u;
    ch = static_cast<char>(seed >> 24);
  }
  feed.push_back({noise, true});
  feed.push_back({noise, false});
  for (size_t i = 0; i < units.size(); ++i)
    feed.push_back(units[i]);
  auto decoder = Make();
  Output out = DecodeAll(decoder.get(), feed);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_GE(out.frames.size(), 25u);
}

// A codec that cannot be made: the supervisor's answer reaches the chain.
TEST_F(SoftwareDecoderTest, CodecCreationFailureIsTranslated) {
  struct Delegate : ZyIVideoDecodeSupervisorDelegate {
    void decodeSupervisorOnNotifyRecreate(ZyCVideoDecoderSupervisor*) override {
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto supervisor =
      std::make_shared<ZyCVideoDecoderSupervisor>(delegate, "sw", queue_);
  supervisor->setStrategy(3);
  supervisor->processVideoFrame(
      Encoded("x", true, 0),
      [](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) {});
  queue_->runSync([] {});
  auto decoder = Make();
  decoder->setSupervisor(supervisor);
  // VP8 has no software decoder here.
  std::vector<test::AccessUnit> units = {{"abc", true}};
  Output out = DecodeAll(decoder.get(), units, video::kVideoCodecVP8);
  EXPECT_EQ(out.errors,
            std::vector<long>{ZyEVideoDecodeErrorSwDecoderCreateFailed});
  EXPECT_TRUE(out.frames.empty());
}

TEST_F(SoftwareDecoderTest, ResetReleasesTheCodecOnTheQueue) {
  const std::string path =
      MakeStream("reset.h264", "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p");
  auto units = test::SplitAccessUnits(ReadAll(path), false);
  auto decoder = Make();
  int made = 0;
  decoder->setCodecMakerForTesting([&made] {
    ++made;
    return std::make_unique<video::FFMpegVideoDecoder>();
  });
  DecodeAll(decoder.get(), {units[0], units[1]});
  bool ranOnQueue = false;
  decoder->resetDecoderOnComplete([&] { ranOnQueue = queue_->isInQueue(); });
  queue_->runSync([] {});
  EXPECT_TRUE(ranOnQueue);
  // A delta after the reset is dropped; the next key frame makes a codec.
  Output out = DecodeAll(decoder.get(), {units[2], units[10]});
  EXPECT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(made, 2);
}

TEST(VideoDecoderFactoryTest, KindByChoice) {
  auto queue = ZyCDispatchQueue::createDecodeQueue();
  auto config = std::make_shared<ZyCVideoDecodeConfig>();
  auto hw =
      ZyCVideoDecoderFactory::decoderWithHardware(true, false, queue, config);
  EXPECT_NE(dynamic_cast<ZyCHardwareVideoDecoder*>(hw.get()), nullptr);
  auto hwHevc =
      ZyCVideoDecoderFactory::decoderWithHardware(true, true, queue, config);
  ASSERT_NE(dynamic_cast<ZyCHardwareVideoDecoder*>(hwHevc.get()), nullptr);
  EXPECT_TRUE(static_cast<ZyCHardwareVideoDecoder*>(hwHevc.get())->usingHevc());
  auto custom =
      ZyCVideoDecoderFactory::decoderWithHardware(false, true, queue, config);
  EXPECT_NE(dynamic_cast<ZyCCustomVideoDecoder*>(custom.get()), nullptr);
  auto sw =
      ZyCVideoDecoderFactory::decoderWithHardware(false, false, queue, config);
  EXPECT_NE(dynamic_cast<ZyCSoftwareVideoDecoder*>(sw.get()), nullptr);
  // Hardware HEVC where the decompression session has it.
  EXPECT_EQ(ZyCVideoDecoderSupervisor::supportsHevc(),
            zy_shim::VTIsHardwareDecodeSupported(
                zy_shim::kCMVideoCodecType_HEVC));
  EXPECT_TRUE(ZyCVideoDecoderSupervisor::supportsSoftwareCodec());
  EXPECT_TRUE(ZyCSoftwareVideoDecoder::isSupported());
}

}  // namespace
}  // namespace zyc_software_video_decoder_test
}  // namespace mavel
