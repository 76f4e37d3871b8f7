/*
 * Runs compression sessions through their public calls and checks what reaches the output
 * callback. A test makes a session whose callback writes into a Collector, feeds it generated
 * pictures, waits with CompleteFrames, then reads the collected outputs on the test thread. The
 * callback runs on the session's thread, so reading without the lock relies on that wait or on the
 * session having ended. The fault hooks are process-wide, so the fixture resets them around each
 * test. One test also writes the samples as an Annex B stream and has ffmpeg and ffprobe judge it.
 */
#include "shims/videotoolbox/vt_compression_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zy_shim {
namespace vt_compression_session_test {
namespace {

struct Output {
  intptr_t frame;
  OSStatus status;
  VTEncodeInfoFlags flags;
  CMSampleBufferRef sample;  // retained, or null
};

// The session gets a bare pointer to this, so it must outlive the session: tests declare it before
// the session and release the session before it goes out of scope.
struct Collector {
  std::mutex mu;
  std::vector<Output> outputs;
  std::thread::id thread;
  // Gives up the references OnOutput took. It takes no lock, so no callback may still be running.
  ~Collector() {
    for (auto& o : outputs) {
      if (o.sample) {
        CFRelease(o.sample);
      }
    }
  }
  static void OnOutput(void* self,
                       void* frame,
                       OSStatus status,
                       VTEncodeInfoFlags flags,
                       CMSampleBufferRef sample) {
    auto* c = static_cast<Collector*>(self);
    std::lock_guard<std::mutex> lock(c->mu);
    // Overwritten by each call, so it ends up naming the thread of the last callback.
    c->thread = std::this_thread::get_id();
    // The sample is read long after the callback returns, so it needs a reference of its own.
    // Failed and dropped frames arrive with a null sample, which is stored as null.
    c->outputs.push_back(Output{reinterpret_cast<intptr_t>(frame), status,
                                flags, sample ? CFRetain(sample) : nullptr});
  }
};

// A picture whose pattern shifts with `n`, so successive frames differ. Channels wrap at 256:
// x=10, y=3, n=2 gives blue 18, green 8 and red (10^3)+6 = 15. The caller must release the buffer.
CVPixelBufferRef MakeBgra(int w, int h, int n) {
  CVPixelBufferRef b = nullptr;
  EXPECT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32BGRA,
                                nullptr, &b));
  CVPixelBufferLockBaseAddress(b, 0);
  auto* p = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(b));
  const size_t stride = CVPixelBufferGetBytesPerRow(b);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are found by the buffer's stride, which may be larger than w * 4.
      uint8_t* px = p + y * stride + x * 4;
      px[0] = uint8_t(x + n * 4);
      px[1] = uint8_t(y * 2 + n);
      px[2] = uint8_t((x ^ y) + n * 3);
      px[3] = 255;
    }
  }
  CVPixelBufferUnlockBaseAddress(b, 0);
  return b;
}

// A sample counts as a key frame unless its first attachment says NotSync is true; no attachments,
// an empty array and a missing key all mean sync.
bool IsSync(CMSampleBufferRef sample) {
  auto* flags = CMSampleBufferGetSampleAttachmentsArray(sample, false);
  if (!flags || flags->empty()) {
    return true;
  }
  auto it = flags->at(0).find(kCMSampleAttachmentKey_NotSync);
  return it == flags->at(0).end() || !it->second;
}

// The sample's units with start codes, parameter sets first on key frames;
// fails the test when the length prefixes do not walk to the end.
void AppendAnnexB(CMSampleBufferRef sample, bool hevc, std::string* out) {
  static const char kStart[4] = {0, 0, 0, 1};
  if (IsSync(sample)) {
    CMFormatDescriptionRef format = CMSampleBufferGetFormatDescription(sample);
    size_t count = 0;
    // Both getters have the same signature, so the code below serves either codec.
    auto get = hevc ? CMVideoFormatDescriptionGetHEVCParameterSetAtIndex
                    : CMVideoFormatDescriptionGetH264ParameterSetAtIndex;
    int header = 0;
    // Index 0 with null outputs only asks for the number of sets and the size of the length
    // prefix. The walk below assumes 4-byte prefixes.
    ASSERT_EQ(noErr, get(format, 0, nullptr, nullptr, &count, &header));
    EXPECT_EQ(4, header);
    // HEVC carries a VPS besides the SPS and PPS that H.264 has.
    EXPECT_EQ(hevc ? 3u : 2u, count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* set = nullptr;
      size_t size = 0;
      ASSERT_EQ(noErr, get(format, i, &set, &size, nullptr, nullptr));
      out->append(kStart, 4);
      out->append(reinterpret_cast<const char*>(set), size);
    }
  }
  CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sample);
  size_t total = 0;
  char* data = nullptr;
  ASSERT_EQ(noErr,
            CMBlockBufferGetDataPointer(block, 0, nullptr, &total, &data));
  size_t at = 0;
  // Each unit is a big-endian 4-byte length and that many bytes. A prefix of 0 0 1 2 means 258
  // bytes, so the next prefix is 262 bytes further on.
  while (at + 4 <= total) {
    const auto* p = reinterpret_cast<const uint8_t*>(data + at);
    size_t len = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) |
                 (size_t(p[2]) << 8) | p[3];
    // Checked before the append, so a wrong length never reads past the block. The assertion
    // leaves only this function; the calling test carries on with the failure recorded.
    ASSERT_LE(at + 4 + len, total);
    out->append(kStart, 4);
    out->append(data + at + 4, len);
    at += 4 + len;
  }
  // One to three stray bytes at the end stop the loop early and show up here.
  EXPECT_EQ(total, at);
}

// Returns what the command wrote to standard output; callers add 2>&1 to get its error text too.
// The exit status is not reported, so they judge by the text alone, and the popen message matches
// none of the texts they expect.
std::string RunCommand(const std::string& command) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    return "popen failed";
  }
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
    text.append(buf, n);
  }
  pclose(p);
  return text;
}

class CompressionSessionTest : public testing::Test {
 protected:
  void SetUp() override { VTShimResetEncodeFaults(); }
  void TearDown() override { VTShimResetEncodeFaults(); }

  VTCompressionSessionRef Make(CMVideoCodecType codec, Collector* c) {
    VTCompressionSessionRef s = nullptr;
    EXPECT_EQ(noErr, VTCompressionSessionCreate(nullptr, kW, kH, codec, nullptr,
                                                nullptr, nullptr,
                                                &Collector::OnOutput, c, &s));
    return s;
  }
  // Frame `n` is shown at n * 33 ms and carries `n` as its frame reference, so an output can be
  // matched to its input: frame 4 has pts 132/1000. The local reference to the picture is dropped
  // as soon as the call returns, whether or not the frame has been coded.
  OSStatus Encode(VTCompressionSessionRef s, int n, bool key = false) {
    CVPixelBufferRef b = MakeBgra(kW, kH, n);
    VTEncodeFrameOptions options;
    if (key) {
      options.emplace_back(kVTEncodeFrameOptionKey_ForceKeyFrame, true);
    }
    OSStatus status = VTCompressionSessionEncodeFrame(
        s, b, CMTimeMake(n * 33, 1000), kCMTimeInvalid, &options,
        reinterpret_cast<void*>(intptr_t(n)), nullptr);
    CVPixelBufferRelease(b);
    return status;
  }

  static constexpr int kW = 160;
  static constexpr int kH = 96;
};

TEST_F(CompressionSessionTest, FfmpegDecodesTheStreamAndReadsTheProfile) {
  struct Case {
    CMVideoCodecType codec;
    bool reorder;
    const char* matrix;
    const char* profile;
    const char* color_space;
  } const kCases[] = {
      {kCMVideoCodecType_H264, false, kCVImageBufferYCbCrMatrix_ITU_R_601_4,
       "High", "smpte170m"},
      {kCMVideoCodecType_H264, true, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
       "High", "bt709"},
      {kCMVideoCodecType_HEVC, false, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
       "Main", "bt709"},
  };
  if (access("/usr/bin/ffmpeg", X_OK) != 0) {
    GTEST_SKIP() << "ffmpeg not installed";
  }
  for (const auto& c : kCases) {
    const bool hevc = c.codec == kCMVideoCodecType_HEVC;
    // A missing encoder fails the test instead of skipping it, and the remaining codecs are still
    // tried.
    if (!VTShimHasEncoder(c.codec)) {
      ADD_FAILURE() << "no library encoder for hevc=" << hevc;
      continue;
    }
    SCOPED_TRACE(testing::Message() << "hevc=" << hevc << " b=" << c.reorder);
    Collector out;
    VTCompressionSessionRef s = Make(c.codec, &out);
    // The data rate limit is a pair of bytes and seconds: 300000 * 1.2 / 8 allows 45000 bytes in
    // one second, a fifth above the average bit rate.
    const VTPropertyList props = {
        {kVTCompressionPropertyKey_RealTime, false},
        {kVTCompressionPropertyKey_AllowFrameReordering, c.reorder},
        {kVTCompressionPropertyKey_ProfileLevel,
         std::string(hevc ? kVTProfileLevel_HEVC_Main_AutoLevel
                          : kVTProfileLevel_H264_High_AutoLevel)},
        {kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration, int64_t(1)},
        {kVTCompressionPropertyKey_ExpectedFrameRate, int64_t(10)},
        {kVTCompressionPropertyKey_AverageBitRate, int64_t(300000)},
        {kVTCompressionPropertyKey_DataRateLimits,
         std::vector<double>{300000 * 1.2 / 8, 1.0}},
        {kVTCompressionPropertyKey_YCbCrMatrix, std::string(c.matrix)},
    };
    ASSERT_EQ(noErr, VTSessionSetProperties(s, props));
    ASSERT_EQ(noErr, VTCompressionSessionPrepareToEncodeFrames(s));
    const int kFrames = 25;
    for (int n = 0; n < kFrames; ++n) {
      ASSERT_EQ(noErr, Encode(s, n, n == 4));
    }
    // Must come before the invalidation: a worker that is invalidated hands its unrun jobs back
    // instead of coding them, and the sample checks below would fail.
    ASSERT_EQ(noErr, VTCompressionSessionCompleteFrames(s, kCMTimeInvalid));
    VTCompressionSessionInvalidate(s);
    CFRelease(s);

    ASSERT_EQ(size_t(kFrames), out.outputs.size());
    EXPECT_NE(std::this_thread::get_id(), out.thread);
    std::string stream;
    std::vector<int64_t> pts;
    bool decode_order_differs = false;
    for (size_t i = 0; i < out.outputs.size(); ++i) {
      const Output& o = out.outputs[i];
      ASSERT_EQ(noErr, o.status);
      ASSERT_TRUE(o.sample);
      CMTime t = CMSampleBufferGetPresentationTimeStamp(o.sample);
      // The reference and the timestamp must still belong together when samples come out in
      // another order than the frames went in.
      EXPECT_EQ(o.frame * 33, t.value);
      decode_order_differs |= o.frame != intptr_t(i);
      // The first frame, the forced one and each second's are key frames.
      const bool key =
          o.frame == 0 || o.frame == 4 || o.frame == 14 || o.frame == 24;
      // The interval is one second at an expected 10 frames per second, so 10 frames, though the
      // timestamps of all 25 frames span less than a second. The forced key at 4 restarts the
      // count, which puts the next ones at 14 and 24 and not at 10 and 20.
      EXPECT_EQ(key, IsSync(o.sample)) << "frame " << o.frame;
      AppendAnnexB(o.sample, hevc, &stream);
    }
    // Checks both ways: reordering has to happen when allowed and must not happen otherwise.
    EXPECT_EQ(c.reorder, decode_order_differs);

    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/vt_session_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string file = std::string(dir) + "/s." + (hevc ? "265" : "264");
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // ffmpeg opens it.
    std::ofstream(file, std::ios::binary) << stream;
    const std::string fmt = hevc ? "hevc" : "h264";
    // At this log level ffmpeg prints only errors, so empty text means the whole stream decoded
    // without one.
    EXPECT_EQ("", RunCommand("ffmpeg -nostdin -v error -xerror -f " + fmt +
                             " -i " + file + " -f null - 2>&1"));
    // ffprobe prints bare values, one to a line, as in "High" and then "smpte170m" for the 601
    // matrix.
    EXPECT_EQ(
        std::string(c.profile) + "\n" + c.color_space + "\n",
        RunCommand("ffprobe -v error -f " + fmt +
                   " -select_streams v -show_entries stream=profile,color_space"
                   " -of default=nw=1:nk=1 " +
                   file + " 2>&1"));
    EXPECT_EQ(std::to_string(kFrames) + "\n",
              RunCommand("ffprobe -v error -f " + fmt +
                         " -count_frames -show_entries stream=nb_read_frames"
                         " -of default=nw=1:nk=1 " +
                         file + " 2>&1"));
    unlink(file.c_str());
    rmdir(dir);
  }
  EXPECT_EQ(0, VTShimLiveSessionCount());
}

TEST_F(CompressionSessionTest, PropertiesAreCheckedAndCounted) {
  Collector out;
  VTCompressionSessionRef s = Make(kCMVideoCodecType_H264, &out);
  EXPECT_EQ(kVTPropertyNotSupportedErr,
            VTSessionSetProperty(s, "NoSuchKey", true));
  // The count covers the whole process, so only the difference is compared.
  const int64_t before =
      VTShimPropertySetCount(kVTCompressionPropertyKey_YCbCrMatrix);
  EXPECT_EQ(noErr, VTSessionSetProperty(
                       s, kVTCompressionPropertyKey_YCbCrMatrix,
                       std::string(kCVImageBufferYCbCrMatrix_ITU_R_709_2)));
  EXPECT_EQ(before + 1,
            VTShimPropertySetCount(kVTCompressionPropertyKey_YCbCrMatrix));
  VTPropertyValue v;
  ASSERT_TRUE(
      VTShimGetSessionProperty(s, kVTCompressionPropertyKey_YCbCrMatrix, &v));
  EXPECT_EQ(kCVImageBufferYCbCrMatrix_ITU_R_709_2, std::get<std::string>(v));
  // This key was never set on the session, so there is no value to read back.
  EXPECT_FALSE(VTShimGetSessionProperty(
      s, kVTCompressionPropertyKey_AverageBitRate, &v));
  CFRelease(s);
  // Odd sizes and other codecs make no session.
  VTCompressionSessionRef bad = nullptr;
  EXPECT_EQ(kVTParameterErr,
            VTCompressionSessionCreate(nullptr, 161, 96, kCMVideoCodecType_H264,
                                       nullptr, nullptr, nullptr,
                                       &Collector::OnOutput, &out, &bad));
  EXPECT_EQ(kVTCouldNotFindVideoEncoderErr,
            VTCompressionSessionCreate(nullptr, 160, 96, CVFourCC("mp4v"),
                                       nullptr, nullptr, nullptr,
                                       &Collector::OnOutput, &out, &bad));
  EXPECT_FALSE(bad);
}

TEST_F(CompressionSessionTest, CreationFaults) {
  struct Case {
    int fail_count;
    int failures_seen;  // of 5 attempts
  } const kCases[] = {{0, 0}, {2, 2}, {-1, 5}};
  // A positive count is used up one creation at a time: with 2, attempts one and two fail and the
  // other three succeed. Zero fails none, and a negative count is never lowered, so all five fail.
  for (const auto& c : kCases) {
    VTShimEncodeFaults f;
    f.create_fail_count = c.fail_count;
    VTShimSetEncodeFaults(f);
    int failures = 0;
    for (int i = 0; i < 5; ++i) {
      Collector out;
      VTCompressionSessionRef s = nullptr;
      OSStatus status = VTCompressionSessionCreate(
          nullptr, kW, kH, kCMVideoCodecType_H264, nullptr, nullptr, nullptr,
          &Collector::OnOutput, &out, &s);
      if (status != noErr) {
        EXPECT_EQ(kVTCouldNotFindVideoEncoderErr, status);
        EXPECT_FALSE(s);
        ++failures;
      } else {
        CFRelease(s);
      }
    }
    EXPECT_EQ(c.failures_seen, failures) << "fail_count " << c.fail_count;
  }
}

// Each accepted frame hears back exactly once: a sample, an error, no
// sample, or the dropped flag.
TEST_F(CompressionSessionTest, FrameFaults) {
  // Frames 2 and 3 are refused by the encode call itself. Frames 5, 6 and 7 are accepted and get
  // their fault through the callback.
  VTShimEncodeFaults f;
  f.encode_status_frame = 2;
  f.encode_status_count = 2;
  f.encode_status = -12345;
  f.output_error_frame = 5;
  f.no_sample_frame = 6;
  f.dropped_frame = 7;
  // Setting the faults also restarts the frame count, so the numbers above match the `n` of the
  // loop below.
  VTShimSetEncodeFaults(f);
  Collector out;
  VTCompressionSessionRef s = Make(kCMVideoCodecType_H264, &out);
  std::vector<OSStatus> calls;
  for (int n = 0; n < 10; ++n) {
    calls.push_back(Encode(s, n));
  }
  ASSERT_EQ(noErr, VTCompressionSessionCompleteFrames(s, kCMTimeInvalid));
  CFRelease(s);
  EXPECT_EQ((std::vector<OSStatus>{0, 0, -12345, -12345, 0, 0, 0, 0, 0, 0}),
            calls);
  std::vector<intptr_t> frames;
  for (const Output& o : out.outputs) {
    frames.push_back(o.frame);
    SCOPED_TRACE(o.frame);
    switch (o.frame) {
      case 5:
        EXPECT_EQ(kVTVideoEncoderMalfunctionErr, o.status);
        EXPECT_FALSE(o.sample);
        break;
      case 6:
        EXPECT_EQ(noErr, o.status);
        EXPECT_FALSE(o.sample);
        EXPECT_EQ(0u, o.flags);
        break;
      case 7:
        EXPECT_EQ(kVTEncodeInfo_FrameDropped, o.flags);
        EXPECT_FALSE(o.sample);
        break;
      default:
        EXPECT_EQ(noErr, o.status);
        EXPECT_TRUE(o.sample);
    }
  }
  // Refused frames 2 and 3 never reach the callback; the caller already has their status and must
  // clean up for them itself.
  EXPECT_EQ((std::vector<intptr_t>{0, 1, 4, 5, 6, 7, 8, 9}), frames);
}

TEST_F(CompressionSessionTest, StuckSessionBlocksUntilInvalidated) {
  VTShimEncodeFaults f;
  f.stuck_frame = 1;
  f.stuck_timeout_ms = 100;
  VTShimSetEncodeFaults(f);
  Collector out;
  VTCompressionSessionRef s = Make(kCMVideoCodecType_H264, &out);
  ASSERT_EQ(noErr, Encode(s, 0));
  // Neither success nor the expected error, so a value the thread never wrote would be noticed.
  OSStatus blocked = 1;
  EXPECT_EQ(0, VTShimBlockedEncodeCallCount());
  // Needs its own thread, as this call does not return until the session is invalidated below.
  std::thread encoder([&] { blocked = Encode(s, 1); });
  // Until the encode call waits in the stuck session.
  for (int i = 0; i < 5000 && VTShimBlockedEncodeCallCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above gives up after 5000 sleeps of 1 ms, so a call that never blocks fails here
  // instead of hanging the test.
  EXPECT_EQ(1, VTShimBlockedEncodeCallCount());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kVTVideoEncoderNotAvailableNowErr,
            VTCompressionSessionCompleteFrames(s, kCMTimeInvalid));
  // The wait should last the 100 ms set above; 10 ms of slack allow for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(90));
  VTCompressionSessionInvalidate(s);
  // Not blocked any more once invalidated, though the woken thread may
  // not have returned yet: a caller waiting for that encoder's queue must
  // not take it for stuck.
  EXPECT_EQ(0, VTShimBlockedEncodeCallCount());
  // Comes after the invalidation, which is what lets the thread finish, and before `blocked` is
  // read and the session released, as the thread uses both.
  encoder.join();
  EXPECT_EQ(0, VTShimBlockedEncodeCallCount());
  EXPECT_EQ(kVTInvalidSessionErr, blocked);
  // The handle is still held, so the call is valid to make and reports the ended session.
  EXPECT_EQ(kVTInvalidSessionErr, Encode(s, 2));
  CFRelease(s);
  // The first frame was coded or handed back as dropped, once.
  ASSERT_EQ(1u, out.outputs.size());
  EXPECT_EQ(0, out.outputs[0].frame);
}

}  // namespace
}  // namespace vt_compression_session_test
}  // namespace zy_shim
