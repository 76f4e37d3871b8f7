#include "video/mac/Decode/zyc_hardware_video_decoder.h"

#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "shims/videotoolbox/vt_decompression_session.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/test/annexb_access_units.h"
#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {
namespace zyc_hardware_video_decoder_test {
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

std::shared_ptr<ZyCVideoFrame> Encoded(const std::string& bytes,
                                       bool key,
                                       int64_t pts,
                                       bool hevc) {
  auto encoded = std::make_unique<video::VideoFrame>();
  encoded->data = CopyOnWriteBuffer(bytes);
  encoded->frame_type =
      key ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP;
  encoded->codec = hevc ? video::kVideoCodecH265 : video::kVideoCodecH264;
  encoded->pts = pts;
  encoded->dts = pts;
  return ZyCVideoFrame::initWithEncodedData(std::move(encoded));
}

// ---- The frame sorter ----

TEST(HardwareVideoFrameSorterTest, PutsDecodeOrderIntoPresentationOrder) {
  struct Push {
    uint32_t pts;
    bool key;
  };
  struct Case {
    const char* name;
    std::vector<Push> pushes;
    std::vector<uint32_t> popped;  // one pop after each push
    size_t waiting;
    size_t sorted;
  };
  const Case kCases[] = {
      {"B frames",
       {{0, true},
        {100, false},
        {33, false},
        {67, false},
        {167, false},
        {133, false},
        {267, false}},
       {0, 33, 67, 100},
       1,
       2},
      {"equal pts drops the second",
       {{0, true}, {33, false}, {33, false}},
       {0},
       1,
       0},
      {"key frame back in time empties both",
       {{100, false}, {200, false}, {300, false}, {50, true}},
       {100, 200, 50},
       0,
       0},
      {"key frame above the run releases it with itself",
       {{33, false}, {67, false}, {100, true}},
       {33, 67},
       0,
       1},
      {"key frame with nothing waiting is sorted in",
       {{33, false}, {67, false}, {100, true}, {50, true}, {200, true}},
       {33, 67, 50, 100},
       0,
       1},
      {"pts compare as unsigned numbers",
       {{0xfffffff0u, false}, {5, false}, {0xfffffff8u, false}},
       {5},
       1,
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyCHardwareVideoFrameSorter sorter;
    std::vector<uint32_t> popped;
    for (const Push& p : c.pushes) {
      sorter.pushFrameInfo(std::make_unique<ZyCDecodedVideoInfo>(
          p.pts, p.pts, p.key ? 0 : 1, nullptr));
      if (auto out = sorter.popSortedFrameInfo())
        popped.push_back(out->pts());
    }
    EXPECT_EQ(c.popped, popped);
    EXPECT_EQ(c.waiting, sorter.waitingCountForTesting());
    EXPECT_EQ(c.sorted, sorter.sortedCountForTesting());
  }
}

class LogCatcher : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::to_string(level) + " " + message);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST(HardwareVideoFrameSorterTest, LogsTheDroppedPicture) {
  auto catcher = std::make_shared<LogCatcher>();
  ZyCVideoLogger::sharedInstance()->setDelegate(catcher);
  {
    ZyCHardwareVideoFrameSorter sorter;
    sorter.pushFrameInfo(
        std::make_unique<ZyCDecodedVideoInfo>(40, 40, 1, nullptr));
    sorter.pushFrameInfo(
        std::make_unique<ZyCDecodedVideoInfo>(40, 41, 1, nullptr));
  }
  ZyCVideoLogger::sharedInstance()->setDelegate({});
  const std::vector<std::string> lines = catcher->lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("2 ZyCHardwareVideoFrameSorter init", lines[0]);
  EXPECT_EQ(
      "4 [VideoDecode]VideoFrameSorter error occur. current frame pts 40, "
      "last frame pts 40",
      lines[1]);
}

// ---- The decoder over the stand-in's session ----

class HardwareVideoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zy_shim::VTShimResetDecodeFaults();
    if (!RunShell("ffmpeg -version"))
      GTEST_SKIP() << "ffmpeg not installed";
  }
  void TearDown() override { zy_shim::VTShimResetDecodeFaults(); }

  struct Stream {
    std::vector<test::AccessUnit> units;  // decode order
    std::vector<int64_t> pts;             // ms, per unit
    std::vector<std::string> pictures;    // ffmpeg's, presentation order
  };

  // 30 pictures of 160x120 testsrc2 at 30/s coded by ffmpeg with `args`.
  Stream MakeStream(const std::string& name,
                    bool hevc,
                    const std::string& args,
                    const std::string& size = "160x120") {
    Stream s;
    const std::string base = tree_.root().value() + "/" + name;
    EXPECT_TRUE(RunShell("ffmpeg -v error -y -f lavfi -i testsrc2=size=" +
                         size + ":rate=30 -frames:v 30 -pix_fmt yuv420p " +
                         args + " " + base + ".mkv"));
    EXPECT_TRUE(RunShell("ffmpeg -v error -y -i " + base + ".mkv -c copy -f " +
                         (hevc ? "hevc " : "h264 ") + base + ".es"));
    EXPECT_EQ(0, system(("ffprobe -v error -select_streams v -show_entries "
                         "packet=pts -of csv=p=0 " +
                         base + ".mkv > " + base + ".pts")
                            .c_str()));
    EXPECT_TRUE(RunShell("ffmpeg -v error -y -i " + base +
                         ".mkv -fps_mode passthrough -f rawvideo -pix_fmt "
                         "yuv420p " +
                         base + ".yuv"));
    s.units = test::SplitAccessUnits(ReadAll(base + ".es"), hevc);
    std::istringstream pts(ReadAll(base + ".pts"));
    for (int64_t v; pts >> v;)
      s.pts.push_back(v);
    const std::string raw = ReadAll(base + ".yuv");
    const size_t picture = raw.size() / 30;
    for (size_t at = 0; picture && at + picture <= raw.size(); at += picture)
      s.pictures.push_back(raw.substr(at, picture));
    EXPECT_EQ(30u, s.units.size());
    EXPECT_EQ(30u, s.pts.size());
    EXPECT_EQ(30u, s.pictures.size());
    return s;
  }

  struct Output {
    std::mutex mu;
    std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
    std::vector<long> errors;
    std::map<int64_t, int> completions;  // per encoded pts
  };

  std::shared_ptr<ZyCHardwareVideoDecoder> Make(bool hevc,
                                                bool realtime = false) {
    auto config = std::make_shared<ZyCVideoDecodeConfig>();
    config->setIsRealtime(realtime);
    return std::make_shared<ZyCHardwareVideoDecoder>(queue_, hevc, config);
  }

  void Feed(ZyCHardwareVideoDecoder* decoder,
            const std::string& bytes,
            bool key,
            int64_t pts,
            Output* out) {
    decoder->processVideoFrame(
        Encoded(bytes, key, pts, decoder->usingHevc()),
        [out, pts](std::shared_ptr<ZyCVideoFrame> frame, ZyCErrorRef error) {
          std::lock_guard<std::mutex> lock(out->mu);
          ++out->completions[pts];
          if (error)
            out->errors.push_back(error->code);
          else if (frame)
            out->frames.push_back(frame);
        });
  }

  // Lets everything in flight finish: the reset waits for the session.
  void Finish(ZyCHardwareVideoDecoder* decoder) {
    std::promise<void> done;
    decoder->resetDecoderOnComplete([&done] { done.set_value(); });
    done.get_future().wait();
  }
  bool HasSession(ZyCHardwareVideoDecoder* decoder) {
    bool has = false;
    queue_->runSync([&] { has = decoder->hasSessionForTesting(); });
    return has;
  }

  mav_base::test::TempTree tree_;
  std::shared_ptr<ZyCDispatchQueue> queue_ =
      ZyCDispatchQueue::createDecodeQueue();
};

// B frames leave in presentation order with ffmpeg's pictures, up to those
// the sorter still holds; in real time they leave in decode order, all of
// them.
TEST_F(HardwareVideoDecoderTest, PicturesFollowTheSorterOrRealTime) {
  struct Case {
    const char* name;
    bool hevc;
    const char* args;
    bool realtime;
  };
  const Case kCases[] = {
      {"h264", false, "-c:v libx264 -bf 2 -g 10", false},
      {"h264-rt", false, "-c:v libx264 -bf 2 -g 10", true},
      {"hevc", true,
       "-c:v libx265 -x265-params "
       "log-level=error:bframes=2:keyint=10:open-gop=0",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Stream s = MakeStream(c.name, c.hevc, c.args);
    ASSERT_EQ(30u, s.units.size());
    auto decoder = Make(c.hevc, c.realtime);
    Output out;
    const int64_t sessions = ZyCHardwareVideoDecoder::sessionCreationCount();
    for (size_t i = 0; i < s.units.size(); ++i)
      Feed(decoder.get(), s.units[i].bytes, s.units[i].key, s.pts[i], &out);
    Finish(decoder.get());
    // The parameter sets repeat unchanged before every key frame.
    EXPECT_EQ(1, ZyCHardwareVideoDecoder::sessionCreationCount() - sessions);
    EXPECT_TRUE(out.errors.empty());
    std::vector<int64_t> got;
    for (const auto& frame : out.frames) {
      got.push_back(frame->pts());
      const size_t index =
          static_cast<size_t>((frame->pts() * 30 + 500) / 1000);
      ASSERT_LT(index, s.pictures.size());
      EXPECT_TRUE(I420Bytes(frame->pixelBuffer()) == s.pictures[index])
          << "picture at " << frame->pts();
    }
    for (const auto& [pts, count] : out.completions)
      EXPECT_EQ(1, count) << "frame " << pts;
    if (c.realtime) {
      EXPECT_EQ(s.pts, got);
    } else {
      // In order and without gaps, the last few still held.
      ASSERT_GE(got.size(), 25u);
      EXPECT_LT(got.size(), 30u);
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ((i * 1000 + 15) / 30, static_cast<size_t>(got[i]));
    }
  }
}

// A new HEVC SPS alone (the VPS and PPS stored) makes a new session.
TEST_F(HardwareVideoDecoderTest, ANewSpsAloneRebuildsTheSession) {
  const char* args =
      "-c:v libx265 -x265-params log-level=error:bframes=0:keyint=10";
  const Stream a = MakeStream("a", true, args);
  const Stream b = MakeStream("b", true, args, "192x96");
  ASSERT_FALSE(a.units.empty());
  ASSERT_FALSE(b.units.empty());
  std::string sps;
  for (const ZyCNalu& unit : ZyCCodecUtils::annexBNalusFrom(
           reinterpret_cast<const uint8_t*>(b.units[0].bytes.data()),
           b.units[0].bytes.size())) {
    if (!unit.empty() &&
        ZyCCodecUtils::h265NalTypeFromValue(unit[0]) == ZyENalKindSps)
      sps = std::string("\0\0\0\1", 4) + std::string(unit.begin(), unit.end());
  }
  ASSERT_FALSE(sps.empty());
  auto decoder = Make(true);
  Output out;
  const int64_t sessions = ZyCHardwareVideoDecoder::sessionCreationCount();
  for (size_t i = 0; i < 5; ++i)
    Feed(decoder.get(), a.units[i].bytes, a.units[i].key, a.pts[i], &out);
  EXPECT_TRUE(HasSession(decoder.get()));
  EXPECT_EQ(1, ZyCHardwareVideoDecoder::sessionCreationCount() - sessions);
  Feed(decoder.get(), sps, false, 1000, &out);
  EXPECT_TRUE(HasSession(decoder.get()));
  EXPECT_EQ(2, ZyCHardwareVideoDecoder::sessionCreationCount() - sessions);
  Finish(decoder.get());
}

// Faults of the session reach the frame once each: a failed creation, a
// decode call with bad data (whose late callback completes nothing), an
// invalid session (the parameter sets are forgotten until the stream
// repeats them).
TEST_F(HardwareVideoDecoderTest, SessionFaultsCompleteTheFrameOnce) {
  struct Case {
    const char* name;
    zy_shim::VTShimDecodeFaults faults;
    std::vector<long> errors;
    int rebuilt;  // sessions made after the first
  };
  auto at3 = [](zy_shim::OSStatus status) {
    zy_shim::VTShimDecodeFaults f;
    f.decode_status_frame = 3;
    f.decode_status = status;
    return f;
  };
  zy_shim::VTShimDecodeFaults createFail;
  createFail.create_fail_count = -1;
  const Case kCases[] = {
      // The key frames fail creation, the frames between them find none.
      {"creation fails",
       createFail,
       {ZyEVideoDecodeErrorDecoderCreateFailed,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete},
       -1},
      {"bad data",
       at3(zy_shim::codecBadDataErr),
       {zy_shim::codecBadDataErr},
       0},
      {"invalid session",
       at3(zy_shim::kVTInvalidSessionErr),
       {zy_shim::kVTInvalidSessionErr,
        ZyEVideoDecodeErrorParameterSetIncomplete,
        ZyEVideoDecodeErrorParameterSetIncomplete},
       1},
      {"malfunction",
       at3(zy_shim::kVTVideoDecoderMalfunctionErr),
       {zy_shim::kVTVideoDecoderMalfunctionErr},
       0},
  };
  const Stream s = MakeStream("faults", false, "-c:v libx264 -bf 0 -g 6");
  ASSERT_GE(s.units.size(), 12u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    zy_shim::VTShimSetDecodeFaults(c.faults);
    auto decoder = Make(false, true);
    Output out;
    const int64_t sessions = ZyCHardwareVideoDecoder::sessionCreationCount();
    for (size_t i = 0; i < 12; ++i)
      Feed(decoder.get(), s.units[i].bytes, s.units[i].key, s.pts[i], &out);
    Finish(decoder.get());
    zy_shim::VTShimResetDecodeFaults();
    EXPECT_EQ(c.errors, out.errors);
    for (const auto& [pts, count] : out.completions)
      EXPECT_EQ(1, count) << "frame " << pts;
    EXPECT_EQ(c.rebuilt + 1,
              ZyCHardwareVideoDecoder::sessionCreationCount() - sessions);
  }
}

// Outside data: incomplete parameter sets ask for a key frame, garbage
// ends its own frame at most once, and the stream goes on.
TEST_F(HardwareVideoDecoderTest, BadInputEndsOnlyItsFrame) {
  const Stream s = MakeStream("bad", false, "-c:v libx264 -bf 0 -g 30");
  ASSERT_GE(s.units.size(), 4u);
  std::string spsOnly;
  for (const ZyCNalu& unit : ZyCCodecUtils::annexBNalusFrom(
           reinterpret_cast<const uint8_t*>(s.units[0].bytes.data()),
           s.units[0].bytes.size())) {
    if (!unit.empty() &&
        ZyCCodecUtils::h264NalTypeFromValue(unit[0]) == ZyENalKindSps)
      spsOnly =
          std::string("\0\0\0\1", 4) + std::string(unit.begin(), unit.end());
  }
  auto decoder = Make(false, true);
  Output out;
  Feed(decoder.get(), spsOnly, true, 1, &out);
  Feed(decoder.get(), std::string("\0\0\0\1\x41\xff\xff\x10", 8), false, 2,
       &out);
  for (size_t i = 0; i < 2; ++i)
    Feed(decoder.get(), s.units[i].bytes, s.units[i].key, 100 + s.pts[i], &out);
  std::string garbage = "\0\0\0\1";
  for (int i = 0; i < 300; ++i)
    garbage += static_cast<char>((i * 73 + 11) & 0xff);
  Feed(decoder.get(), garbage, false, 3, &out);
  Feed(decoder.get(), std::string("\0\0\0\1", 4), false, 4, &out);
  for (size_t i = 2; i < 4; ++i)
    Feed(decoder.get(), s.units[i].bytes, s.units[i].key, 100 + s.pts[i], &out);
  Finish(decoder.get());
  ASSERT_GE(out.errors.size(), 2u);
  EXPECT_EQ(ZyEVideoDecodeErrorParameterSetIncomplete, out.errors[0]);
  EXPECT_EQ(ZyEVideoDecodeErrorParameterSetIncomplete, out.errors[1]);
  for (size_t i = 2; i < out.errors.size(); ++i)
    EXPECT_EQ(ZyEVideoDecodeErrorDecodeFailed, out.errors[i]);
  for (const auto& [pts, count] : out.completions)
    EXPECT_EQ(1, count) << "frame " << pts;
  EXPECT_GE(out.frames.size(), 3u);
}

}  // namespace
}  // namespace zyc_hardware_video_decoder_test
}  // namespace mavel
