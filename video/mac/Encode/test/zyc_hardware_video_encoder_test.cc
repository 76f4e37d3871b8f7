#include "video/mac/Encode/zyc_hardware_video_encoder.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/videotoolbox/vt_compression_session.h"
#include "testing/simple_test_tick_clock.h"
#include "video/common/video_frame.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_supervisor.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {
namespace {

using zy_shim::CVPixelBufferRef;

std::string RunCommand(const std::string& command) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  if (!p)
    return "popen failed";
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    text.append(buf, n);
  pclose(p);
  return text;
}

class ZyCHardwareVideoEncoderTest : public ::testing::Test {
 protected:
  ZyCHardwareVideoEncoderTest() {
    zy_shim::VTShimResetEncodeFaults();
    config_->setResolution(ZyCSize{160, 96});
    config_->setFrameRate(10);
    config_->setGop(3);
    config_->setBitrate(300);
    clock_.Advance(mav_base::TimeDelta::FromSeconds(100));
  }
  ~ZyCHardwareVideoEncoderTest() override {
    zy_shim::VTShimResetEncodeFaults();
    encoder_.reset();
    queue_->runSync([] {});
    zy_shim::SetAVAudioSessionSystemVersion("17.0");
  }
  void Make(bool hevc = false) {
    encoder_ = std::make_shared<ZyCHardwareVideoEncoder>(queue_, hevc, config_,
                                                         &clock_);
  }
  std::shared_ptr<ZyCVideoFrame> Picture(uint32_t pts, int n) {
    CVPixelBufferRef b = ZyCVideoUtils::createPixelBufferWithFormat(
        ZyEVideoFormatBGRA, {160, 96});
    zy_shim::CVPixelBufferLockBaseAddress(b, 0);
    auto* p = static_cast<uint8_t*>(zy_shim::CVPixelBufferGetBaseAddress(b));
    const size_t stride = zy_shim::CVPixelBufferGetBytesPerRow(b);
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 160; ++x) {
        uint8_t* px = p + y * stride + x * 4;
        px[0] = uint8_t(x * 2 + n * 5);
        px[1] = uint8_t(y * 3 + n);
        px[2] = uint8_t((x ^ y) + n * 7);
        px[3] = 255;
      }
    }
    zy_shim::CVPixelBufferUnlockBaseAddress(b, 0);
    auto frame = ZyCVideoFrame::initWithPixelBuffer(b, pts);
    zy_shim::CVPixelBufferRelease(b);
    return frame;
  }
  void Send(std::shared_ptr<ZyCVideoFrame> frame) {
    encoder_->processVideoFrame(
        std::move(frame),
        [this](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
          std::lock_guard<std::mutex> hold(outMutex_);
          if (e)
            errors_.push_back(e->code);
          else
            frames_.push_back(std::move(f));
        });
  }
  // Waits (up to 5 s) until `n` frames and errors came out in all.
  void WaitFor(size_t n) {
    for (int i = 0; i < 2500; ++i) {
      queue_->runSync([] {});
      {
        std::lock_guard<std::mutex> hold(outMutex_);
        if (frames_.size() + errors_.size() >= n)
          return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "outputs missing";
  }
  // Waits (up to 5 s) until an encode call blocks in a stuck session.
  static bool WaitForBlockedEncodeCall() {
    for (int i = 0; i < 2500; ++i) {
      if (zy_shim::VTShimBlockedEncodeCallCount() == 1)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Sends frame `n` in transcoding mode and waits for its output.
  void Step(uint32_t pts, int n) {
    size_t before;
    {
      std::lock_guard<std::mutex> hold(outMutex_);
      before = frames_.size() + errors_.size();
    }
    Send(Picture(pts, n));
    WaitFor(before + 1);
  }
  video::VideoFrame* Encoded(size_t i) { return frames_.at(i)->encodedData(); }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      ZyCDispatchQueue::createEncodeQueue();
  std::shared_ptr<ZyCVideoEncodeConfig> config_ =
      std::make_shared<ZyCVideoEncodeConfig>();
  mav_base::SimpleTestTickClock clock_;
  std::shared_ptr<ZyCHardwareVideoEncoder> encoder_;
  std::mutex outMutex_;
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames_;
  std::vector<long> errors_;
};

// The payload in Annex B form; fails the test when length prefixes do not
// walk to the end.
std::string AsAnnexB(const video::VideoFrame& f, bool annexB) {
  const uint8_t* p = f.data.data();
  const size_t n = f.data.size();
  if (annexB)
    return std::string(reinterpret_cast<const char*>(p), n);
  std::string out;
  size_t at = 0;
  while (at + 4 <= n) {
    const size_t len = (size_t(p[at]) << 24) | (size_t(p[at + 1]) << 16) |
                       (size_t(p[at + 2]) << 8) | p[at + 3];
    if (at + 4 + len > n)
      break;
    out.append("\0\0\0\1", 4);
    out.append(reinterpret_cast<const char*>(p + at + 4), len);
    at += 4 + len;
  }
  EXPECT_EQ(n, at);
  return out;
}

TEST_F(ZyCHardwareVideoEncoderTest, FfmpegDecodesEveryForm) {
  if (access("/usr/bin/ffmpeg", X_OK) != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    bool hevc;
    bool annexB;
    const char* profile;
  } const kCases[] = {
      {false, true, "High"},
      {false, false, "High"},
      {true, true, "Main"},
      {true, false, "Main"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "hevc " << c.hevc << " annexB " << c.annexB);
    frames_.clear();
    errors_.clear();
    config_->setIsAnnexB(c.annexB);
    config_->setEnablesTranscoding(true);
    Make(c.hevc);
    const int kFrames = 35;
    for (int n = 0; n < kFrames; ++n)
      Step(1000 + 100 * n, n);
    ASSERT_EQ(size_t(kFrames), frames_.size());
    EXPECT_TRUE(errors_.empty());
    std::string stream;
    for (int n = 0; n < kFrames; ++n) {
      const video::VideoFrame& f = *Encoded(n);
      // A key frame every gop (3 s at 10 fps).
      const bool key = n % 30 == 0;
      EXPECT_EQ(key ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP,
                f.frame_type)
          << n;
      EXPECT_EQ(1000 + 100 * n, f.pts);
      EXPECT_EQ(f.pts, f.dts);
      EXPECT_EQ(c.hevc ? 2 : 3, f.profile);
      EXPECT_EQ(c.hevc ? video::kVideoCodecH265 : video::kVideoCodecH264,
                f.codec);
      EXPECT_EQ(160u, f.width);
      EXPECT_EQ(96u, f.height);
      EXPECT_EQ(uint32_t(1000 + 100 * n), frames_[n]->pts());
      const std::string units = AsAnnexB(f, c.annexB);
      if (key) {
        // The parameter sets lead (VPS for HEVC, SPS for H.264).
        ASSERT_GT(units.size(), 5u);
        const int type =
            c.hevc ? (uint8_t(units[4]) >> 1) & 0x3f : uint8_t(units[4]) & 0x1f;
        EXPECT_EQ(c.hevc ? 32 : 7, type);
      }
      stream += units;
    }
    char dir[] = "/tmp/hw_encoderXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string fmt = c.hevc ? "hevc" : "h264";
    const std::string file = std::string(dir) + "/s." + fmt;
    std::ofstream(file, std::ios::binary) << stream;
    EXPECT_EQ("", RunCommand("ffmpeg -nostdin -v error -xerror -f " + fmt +
                             " -i " + file + " -f null - 2>&1"));
    EXPECT_EQ(
        std::string(c.profile) + "\n160\n96\n" + std::to_string(kFrames) + "\n",
        RunCommand("ffprobe -v error -f " + fmt +
                   " -count_frames -show_entries "
                   "stream=profile,width,height,nb_read_frames"
                   " -of default=nw=1:nk=1 " +
                   file + " 2>&1"));
    unlink(file.c_str());
    rmdir(dir);
    encoder_.reset();
    queue_->runSync([] {});
  }
  EXPECT_EQ(0, zy_shim::VTShimLiveSessionCount());
}

TEST_F(ZyCHardwareVideoEncoderTest, TimestampsRiseAndEncodedFramesPass) {
  config_->setEnablesTranscoding(true);
  Make();
  Step(100, 0);
  Step(100, 1);
  Step(100, 2);
  Step(50, 3);
  Step(500, 4);
  std::vector<uint32_t> pts;
  for (const auto& f : frames_)
    pts.push_back(f->pts());
  EXPECT_EQ((std::vector<uint32_t>{100, 101, 102, 103, 500}), pts);
  // An encoded frame comes back as it is, at once.
  auto encoded = frames_[0];
  Send(encoded);
  ASSERT_EQ(6u, frames_.size());
  EXPECT_EQ(encoded, frames_.back());
  EXPECT_EQ(1, zy_shim::VTShimLiveSessionCount());
}

TEST_F(ZyCHardwareVideoEncoderTest, KeyFrameRequestsAreSpacedByTheGop) {
  struct Case {
    double requestAfter;  // seconds after the key frame
    bool held;            // the request waits
    int keyAt;            // the frame (one per 0.5 s) that is a key frame
  } const kCases[] = {
      // Held until 2.5 s have passed, then forced once (frame 5 at 2.5 s).
      {1.0, true, 5},
      // Two frames a second where ten are configured: the periodic key
      // frame (frame 30) is far off, so the request is forced as soon as
      // the spacing allows.
      {2.5, true, 5},
  };
  config_->setEnablesTranscoding(true);
  config_->setGop(10);  // no periodic key frame within the test
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.requestAfter);
    config_->setGop(c.held ? 10 : 3);
    frames_.clear();
    Make();
    Step(0, 0);  // key frame at time t
    ASSERT_EQ(1u, frames_.size());
    int sent = 1;
    clock_.Advance(
        mav_base::TimeDelta::FromMilliseconds(int64_t(c.requestAfter * 1000)));
    encoder_->requestKeyFrame();
    queue_->runSync([] {});
    EXPECT_EQ(c.held, encoder_->nextKeyFrame());
    // Frames every 0.5 s from the key frame on, up to 3.5 s.
    const int start = int(c.requestAfter * 2);
    for (int n = start; n <= 7; ++n, ++sent) {
      clock_.Advance(
          mav_base::TimeDelta::FromMilliseconds(n == start ? 0 : 500));
      Step(500 * n, n);
    }
    ASSERT_EQ(size_t(sent), frames_.size());
    for (size_t i = 1; i < frames_.size(); ++i) {
      const int n = start + int(i) - 1;
      EXPECT_EQ(n == c.keyAt,
                Encoded(i)->frame_type == video::kVideoFrameTypeIDR)
          << "frame at " << n * 0.5 << " s";
    }
    EXPECT_FALSE(encoder_->nextKeyFrame());
    encoder_.reset();
    queue_->runSync([] {});
  }
}

// The session's period is gop seconds of frames at the expected rate; a
// source slower than that must not leave a receiver waiting for the
// periodic key frame when it asks for one.
TEST_F(ZyCHardwareVideoEncoderTest, KeyFrameRequestsGoByTheMeasuredRate) {
  struct Case {
    const char* name;
    int fedFps;
    bool forced;
  } const kCases[] = {
      // At 10 fps the periodic key frame (frame 30) comes 0.5 s after.
      {"fed at the configured rate: the periodic one answers", 10, false},
      // At 5 fps frame 30 would come 3.5 s after the request.
      {"fed slower: one is forced", 5, true},
  };
  constexpr int64_t kAskMs = 2500;
  config_->setEnablesTranscoding(true);
  config_->setUnlimitedGop(false);
  config_->setGop(3);
  config_->setFrameRate(10);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    frames_.clear();
    Make();
    const int64_t startMs = clock_.NowMs();
    const int64_t stepMs = 1000 / c.fedFps;
    bool asked = false;
    int n = 0;
    for (int64_t at = 0; at <= kAskMs + 500; at += stepMs, ++n) {
      if (!asked && at > kAskMs) {
        clock_.Advance(mav_base::TimeDelta::FromMilliseconds(
            startMs + kAskMs - clock_.NowMs()));
        encoder_->requestKeyFrame();
        queue_->runSync([] {});
        EXPECT_EQ(c.forced, encoder_->nextKeyFrame());
        asked = true;
      }
      clock_.Advance(
          mav_base::TimeDelta::FromMilliseconds(startMs + at - clock_.NowMs()));
      Step(static_cast<uint32_t>(1000 + at), n);
    }
    ASSERT_EQ(size_t(n), frames_.size());
    // A key frame after the request, within half a second of it.
    bool answered = false;
    for (size_t i = 1; i < frames_.size(); ++i) {
      const int64_t at = int64_t(frames_[i]->pts()) - 1000;
      if (at > kAskMs && Encoded(i)->frame_type == video::kVideoFrameTypeIDR) {
        answered = at <= kAskMs + 500;
        break;
      }
    }
    EXPECT_TRUE(answered);
    EXPECT_FALSE(encoder_->nextKeyFrame());
    encoder_.reset();
    queue_->runSync([] {});
  }
}

TEST_F(ZyCHardwareVideoEncoderTest, DataRateLimitsFollowThePlatformVersion) {
  struct Case {
    const char* version;
    bool limited;
    double bytes;  // per second, for 300 kbit/s
  } const kCases[] = {
      {"15.2", true, 300 * 1024 / 6.0},
      {"15.3", true, 300 * 1024 * 1.2 * 0.125},
      {"16.4", false, 0},
      {"17.0", false, 0},
  };
  config_->setEnablesTranscoding(true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    zy_shim::SetAVAudioSessionSystemVersion(c.version);
    Make();
    Step(0, 0);
    queue_->runSync([&] {
      zy_shim::VTPropertyValue v;
      ASSERT_TRUE(zy_shim::VTShimGetSessionProperty(
          encoder_->session(),
          zy_shim::kVTCompressionPropertyKey_AverageBitRate, &v));
      EXPECT_EQ(300 * 1024, std::get<int64_t>(v));
      EXPECT_EQ(c.limited,
                zy_shim::VTShimGetSessionProperty(
                    encoder_->session(),
                    zy_shim::kVTCompressionPropertyKey_DataRateLimits, &v));
      if (c.limited) {
        EXPECT_EQ((std::vector<double>{c.bytes, 1.0}),
                  std::get<std::vector<double>>(v));
      }
    });
    encoder_.reset();
    queue_->runSync([] {});
  }
}

// From 16.4 a new bit rate cannot reach a running session: the next key
// frame is dropped with its session and the next frame builds a new one.
TEST_F(ZyCHardwareVideoEncoderTest, BitrateChangeRebuildsAtTheNextKeyFrame) {
  config_->setEnablesTranscoding(true);
  config_->setGop(1);  // a key frame every 10 frames
  Make();
  const int64_t created = zy_shim::VTShimCreatedSessionCount();
  for (int n = 0; n < 5; ++n)
    Step(100 * n, n);
  encoder_->setBitrate(500);
  queue_->runSync([] {});
  EXPECT_TRUE(encoder_->needsRestartEncoder());
  for (int n = 5; n < 10; ++n)
    Step(100 * n, n);
  // Frame 10, the key frame, is discarded.
  Send(Picture(1000, 10));
  bool released = false;
  for (int i = 0; i < 500 && !released; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    queue_->runSync([&] { released = !encoder_->session(); });
  }
  EXPECT_TRUE(released);
  EXPECT_EQ(10u, frames_.size());
  EXPECT_FALSE(encoder_->needsRestartEncoder());
  Step(1100, 11);
  ASSERT_EQ(11u, frames_.size());
  EXPECT_EQ(video::kVideoFrameTypeIDR, Encoded(10)->frame_type);
  EXPECT_EQ(1100u, frames_[10]->pts());
  EXPECT_EQ(created + 2, zy_shim::VTShimCreatedSessionCount());
  queue_->runSync([&] {
    zy_shim::VTPropertyValue v;
    ASSERT_TRUE(zy_shim::VTShimGetSessionProperty(
        encoder_->session(), zy_shim::kVTCompressionPropertyKey_AverageBitRate,
        &v));
    EXPECT_EQ(500 * 1024, std::get<int64_t>(v));
  });
}

TEST_F(ZyCHardwareVideoEncoderTest, ColourMatrixIsSetOnlyWhenItChanges) {
  config_->setEnablesTranscoding(true);
  Make();
  const int64_t before = zy_shim::VTShimPropertySetCount(
      zy_shim::kVTCompressionPropertyKey_YCbCrMatrix);
  for (int n = 0; n < 3; ++n)
    Step(100 * n, n);
  EXPECT_EQ(before + 1, zy_shim::VTShimPropertySetCount(
                            zy_shim::kVTCompressionPropertyKey_YCbCrMatrix));
  auto frame = Picture(300, 3);
  zy_shim::CVBufferSetAttachment(frame->pixelBuffer(),
                                 zy_shim::kCVImageBufferYCbCrMatrixKey,
                                 zy_shim::kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                                 zy_shim::kCVAttachmentMode_ShouldPropagate);
  Send(frame);
  WaitFor(4);
  EXPECT_EQ(before + 2, zy_shim::VTShimPropertySetCount(
                            zy_shim::kVTCompressionPropertyKey_YCbCrMatrix));
  queue_->runSync([&] {
    zy_shim::VTPropertyValue v;
    ASSERT_TRUE(zy_shim::VTShimGetSessionProperty(
        encoder_->session(), zy_shim::kVTCompressionPropertyKey_YCbCrMatrix,
        &v));
    EXPECT_EQ(zy_shim::kCVImageBufferYCbCrMatrix_ITU_R_709_2,
              std::get<std::string>(v));
  });
}

// Without a supervisor the completion hears every error.
TEST_F(ZyCHardwareVideoEncoderTest, SessionFaultsBecomeEncodeErrors) {
  struct Case {
    const char* name;
    zy_shim::VTShimEncodeFaults faults;
    std::vector<long> errors;
    size_t frames;
    int64_t sessions;  // made for the two frames
  };
  auto faults = [](auto set) {
    zy_shim::VTShimEncodeFaults f;
    set(f);
    return f;
  };
  const Case kCases[] = {
      {"creation fails once",
       faults([](auto& f) { f.create_fail_count = 1; }),
       {ZyCVideoEncodeError::kHwEncoderCreateFailed},
       1,
       1},
      // Three failed calls: three re-creations, the third re-submit codes.
      {"three encode failures",
       faults([](auto& f) {
         f.encode_status_frame = 0;
         f.encode_status_count = 3;
       }),
       {},
       2,
       4},
      {"four encode failures",
       faults([](auto& f) {
         f.encode_status_frame = 0;
         f.encode_status_count = 4;
       }),
       {ZyCVideoEncodeError::kEncodeFailed},
       1,
       4},
      {"output error",
       faults([](auto& f) { f.output_error_frame = 1; }),
       {ZyCVideoEncodeError::kEncodeFailed},
       1,
       1},
      {"no sample",
       faults([](auto& f) { f.no_sample_frame = 0; }),
       {ZyCVideoEncodeError::kEncodeFailed},
       1,
       1},
      {"dropped output",
       faults([](auto& f) { f.dropped_frame = 0; }),
       {},
       1,
       1},
  };
  config_->setEnablesTranscoding(true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    frames_.clear();
    errors_.clear();
    zy_shim::VTShimSetEncodeFaults(c.faults);
    const int64_t created = zy_shim::VTShimCreatedSessionCount();
    Make();
    Send(Picture(0, 0));
    Send(Picture(100, 1));
    WaitFor(c.frames + c.errors.size());
    EXPECT_EQ(c.errors, errors_);
    EXPECT_EQ(c.frames, frames_.size());
    EXPECT_EQ(c.sessions, zy_shim::VTShimCreatedSessionCount() - created);
    encoder_.reset();
    queue_->runSync([] {});
  }
}

// A session that stops coding: every new frame replaces the waiting one;
// more than 90 % of a 3 s window's frames dropped reports it stuck.
TEST_F(ZyCHardwareVideoEncoderTest, StuckSessionIsReported) {
  zy_shim::VTShimEncodeFaults f;
  f.stuck_frame = 1;
  f.stuck_timeout_ms = 50;
  zy_shim::VTShimSetEncodeFaults(f);
  Make();
  Send(Picture(0, 0));
  WaitFor(1);
  zy_shim::VTCompressionSessionRef session = nullptr;
  queue_->runSync([&] { session = zy_shim::CFRetain(encoder_->session()); });
  // Frame 1 blocks the encode queue (waited for: a queue that runs late
  // would otherwise see only drops until it takes the last frame, and the
  // frame after that would find nothing waiting).
  Send(Picture(100, 1));
  ASSERT_TRUE(WaitForBlockedEncodeCall());
  // Of the later ones one waits, the rest are dropped (the first drop runs
  // the test: 1 drop).
  for (int n = 2; n < 32; ++n)
    Send(Picture(100 * n, n));
  {
    std::lock_guard<std::mutex> hold(outMutex_);
    EXPECT_TRUE(errors_.empty());
  }
  // 29 more drops in the window: more than 0.9 x 3 s x 10 fps.
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(3100));
  Send(Picture(3200, 32));
  {
    std::lock_guard<std::mutex> hold(outMutex_);
    EXPECT_EQ(std::vector<long>{ZyCVideoEncodeError::kHwEncoderStucked},
              errors_);
  }
  zy_shim::VTShimResetEncodeFaults();
  zy_shim::VTCompressionSessionInvalidate(session);
  zy_shim::CFRelease(session);
  encoder_.reset();
  queue_->runSync([] {});
}

// Hears the supervisor's switches.
class SwitchRecorder : public ZyCVideoEncoderSupervisorDelegate {
 public:
  void supervisorOnChangeToHardware(ZyCVideoEncoderSupervisor*,
                                    bool hardware,
                                    bool) override {
    std::lock_guard<std::mutex> hold(mutex_);
    switches_.push_back(hardware);
    changed_.notify_all();
  }
  bool WaitForSoftware() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] {
      return !switches_.empty() && !switches_.back();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> switches_;
};

// The supervisor answers a stuck report by moving the stream to software:
// the encode call blocked in the stuck session must then give up, or it
// holds the encoder and its queue for good.
TEST_F(ZyCHardwareVideoEncoderTest, StuckSessionLeftForSoftwareIsLetGo) {
  auto recorder = std::make_shared<SwitchRecorder>();
  auto controllerQueue = std::make_shared<ZyCDispatchQueue>("controller");
  auto supervisor = std::make_shared<ZyCVideoEncoderSupervisor>(
      controllerQueue, true, false, video::kVideoStreamTypeHigh, config_,
      recorder);
  zy_shim::VTShimEncodeFaults f;
  f.stuck_frame = 1;
  f.stuck_timeout_ms = 50;
  zy_shim::VTShimSetEncodeFaults(f);
  Make();
  encoder_->setSupervisor(supervisor);
  Send(Picture(0, 0));
  WaitFor(1);
  zy_shim::VTCompressionSessionRef session = nullptr;
  queue_->runSync([&] { session = zy_shim::CFRetain(encoder_->session()); });
  Send(Picture(100, 1));
  ASSERT_TRUE(WaitForBlockedEncodeCall());
  // One frame waits, the rest are dropped; after 3 s of drops the session
  // is stuck (as in StuckSessionIsReported).
  for (int n = 2; n < 32; ++n)
    Send(Picture(100 * n, n));
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(3100));
  Send(Picture(3200, 32));
  ASSERT_TRUE(recorder->WaitForSoftware());
  controllerQueue->runSync([] {});

  auto drained =
      std::async(std::launch::async, [this] { queue_->runSync([] {}); });
  const bool freed =
      drained.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(freed) << "the encode queue is still held by the stuck call";
  if (!freed) {
    // Lets the test end: no stuck session again, the blocked call woken.
    zy_shim::VTShimResetEncodeFaults();
    zy_shim::VTCompressionSessionInvalidate(session);
  }
  drained.wait();
  EXPECT_EQ(0, zy_shim::VTShimBlockedEncodeCallCount());
  {
    // The fallback took the error over; nothing more came out.
    std::lock_guard<std::mutex> hold(outMutex_);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(1u, frames_.size());
  }
  std::weak_ptr<ZyCHardwareVideoEncoder> weak = encoder_;
  encoder_.reset();
  queue_->runSync([] {});
  EXPECT_TRUE(weak.expired());
  zy_shim::CFRelease(session);
}

TEST_F(ZyCHardwareVideoEncoderTest, FrameRateChangeStartsANewStuckWindow) {
  struct Case {
    bool newFrameRate;
    std::vector<long> errors;
  } const kCases[] = {
      {false, {ZyCVideoEncodeError::kHwEncoderStucked}},
      {true, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.newFrameRate);
    errors_.clear();
    frames_.clear();
    Make();
    Send(Picture(0, 0));
    WaitFor(1);
    // A slow queue: frames wait behind a blocked task.
    auto block = [&](std::promise<void>* release) {
      std::shared_future<void> go = release->get_future().share();
      queue_->runOnQueueOrAsync([go] { go.wait(); });
    };
    std::promise<void> first;
    block(&first);
    for (int n = 1; n < 31; ++n)
      Send(Picture(100 * n, n));  // one waits, 29 drops
    first.set_value();
    WaitFor(2);
    if (c.newFrameRate) {
      encoder_->setFrameRate(12);
      queue_->runSync([] {});
    }
    std::promise<void> second;
    block(&second);
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(3100));
    Send(Picture(3200, 31));  // waits
    Send(Picture(3300, 32));  // drops it
    {
      std::lock_guard<std::mutex> hold(outMutex_);
      EXPECT_EQ(c.errors, errors_);
    }
    second.set_value();
    WaitFor(3 + c.errors.size());
    encoder_.reset();
    queue_->runSync([] {});
  }
}

}  // namespace
}  // namespace mavel
