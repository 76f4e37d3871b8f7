/*
 * Codes short streams with a compression session, feeds the samples to a decompression session and
 * checks what its callback hears. Encoded keeps the samples, Decoded keeps a copy of each picture,
 * and ffmpeg's decoding of the same stream gives the reference. Decoding is asynchronous, so the
 * tests wait for the session before they read the pictures without the lock. Both kinds of session
 * have process-wide fault hooks, which the fixture resets before each test.
 */
#include "shims/videotoolbox/vt_decompression_session.h"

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
namespace vt_decompression_session_test {
namespace {

// Shared by the encoder, the picture generator and the slicing of ffmpeg's raw output, which must
// agree on the picture size.
constexpr int kW = 160;
constexpr int kH = 96;

// The samples of a compression session, in the order it gave them out.
struct Encoded {
  std::mutex mu;
  std::vector<CMSampleBufferRef> samples;
  // Drops the references taken in OnOutput; the compression session must have ended by then.
  ~Encoded() {
    for (CMSampleBufferRef s : samples) {
      CFRelease(s);
    }
  }
  static void OnOutput(void* self,
                       void*,
                       OSStatus status,
                       VTEncodeInfoFlags,
                       CMSampleBufferRef sample) {
    auto* e = static_cast<Encoded*>(self);
    std::lock_guard<std::mutex> lock(e->mu);
    // Failed and dropped frames leave no entry, so tests check the number of samples before they
    // use them by index.
    if (status == noErr && sample) {
      e->samples.push_back(CFRetain(sample));
    }
  }
};

struct Picture {
  intptr_t frame;
  OSStatus status;
  std::string bytes;  // the I420 planes without padding; empty: no picture
  // In milliseconds, as the streams are made with a timescale of 1000; equal to the frame number
  // for samples from EncodeStream.
  int64_t pts;
  std::thread::id thread;
};

// Holds plain copies of the pixels, so there is nothing to release. Like Encoded, it must outlive
// the session that calls into it.
struct Decoded {
  std::mutex mu;
  std::vector<Picture> pictures;
  static void OnOutput(void* self,
                       void* frame,
                       OSStatus status,
                       VTDecodeInfoFlags,
                       CVPixelBufferRef image,
                       CMTime pts,
                       CMTime) {
    Picture p{reinterpret_cast<intptr_t>(frame), status, "", pts.value,
              std::this_thread::get_id()};
    // A frame that failed or gave no output has no image, and its `bytes` stay empty, which is how
    // the tests recognise it.
    if (image) {
      CVPixelBufferLockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
      for (size_t plane = 0; plane < 3; ++plane) {
        const auto* base = static_cast<const char*>(
            CVPixelBufferGetBaseAddressOfPlane(image, plane));
        const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(image, plane);
        // Copies only the visible width of each row, so the stride does not matter. At 160x96 the
        // planes give 15360 + 3840 + 3840 = 23040 bytes, the same layout and size as one of
        // ffmpeg's yuv420p pictures.
        for (size_t row = 0; row < CVPixelBufferGetHeightOfPlane(image, plane);
             ++row) {
          p.bytes.append(base + row * stride,
                         CVPixelBufferGetWidthOfPlane(image, plane));
        }
      }
      CVPixelBufferUnlockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
    }
    auto* d = static_cast<Decoded*>(self);
    // The lock covers only the append; the pixels were copied into a local before it.
    std::lock_guard<std::mutex> lock(d->mu);
    d->pictures.push_back(std::move(p));
  }
};

// A pattern that moves with `n`, so a picture given for the wrong frame does not match. Channels
// wrap at 256: x=100, y=10, n=2 gives blue 210, green 28 and red 124, and at y=0, n=1 green is
// 255. The caller releases the buffer.
CVPixelBufferRef MakeBgra(int n) {
  CVPixelBufferRef b = nullptr;
  EXPECT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, kW, kH, kCVPixelFormatType_32BGRA,
                                nullptr, &b));
  CVPixelBufferLockBaseAddress(b, 0);
  auto* p = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(b));
  const size_t stride = CVPixelBufferGetBytesPerRow(b);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* px = p + y * stride + x * 4;
      px[0] = uint8_t(x * 2 + n * 5);
      px[1] = uint8_t(y * 3 - n);
      px[2] = uint8_t((x + y) + n * 7);
      px[3] = 255;
    }
  }
  CVPixelBufferUnlockBaseAddress(b, 0);
  return b;
}

// `frames` samples of the stand-in's compression session (frame n has pts
// n ms), B frames when `reorder`.
void EncodeStream(CMVideoCodecType codec,
                  bool reorder,
                  int frames,
                  Encoded* out) {
  VTCompressionSessionRef s = nullptr;
  ASSERT_EQ(noErr,
            VTCompressionSessionCreate(nullptr, kW, kH, codec, nullptr, nullptr,
                                       nullptr, &Encoded::OnOutput, out, &s));
  ASSERT_EQ(
      noErr,
      VTSessionSetProperties(
          s,
          {{kVTCompressionPropertyKey_AllowFrameReordering, reorder},
           {kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration, int64_t(1)},
           {kVTCompressionPropertyKey_ExpectedFrameRate, int64_t(10)},
           {kVTCompressionPropertyKey_AverageBitRate, int64_t(400000)}}));
  for (int n = 0; n < frames; ++n) {
    CVPixelBufferRef b = MakeBgra(n);
    // The frame reference is null because Encoded ignores it; the timestamp alone tells which
    // frame a sample came from.
    ASSERT_EQ(noErr, VTCompressionSessionEncodeFrame(s, b, CMTimeMake(n, 1000),
                                                     kCMTimeInvalid, nullptr,
                                                     nullptr, nullptr));
    CVPixelBufferRelease(b);
  }
  // After this the samples have all been handed to `out`, so the session can be released and the
  // caller can read them.
  ASSERT_EQ(noErr, VTCompressionSessionCompleteFrames(s, kCMTimeInvalid));
  CFRelease(s);
}

// The samples as an Annex B stream, parameter sets before each key frame.
std::string AnnexB(const std::vector<CMSampleBufferRef>& samples, bool hevc) {
  static const char kStart[4] = {0, 0, 0, 1};
  std::string out;
  for (CMSampleBufferRef sample : samples) {
    auto* flags = CMSampleBufferGetSampleAttachmentsArray(sample, false);
    // Same rule as the decoder side relies on: a sample is a key frame unless NotSync is present
    // and true.
    const bool sync = !flags || flags->empty() ||
                      !flags->at(0).count(kCMSampleAttachmentKey_NotSync) ||
                      !flags->at(0).at(kCMSampleAttachmentKey_NotSync);
    if (sync) {
      auto get = hevc ? CMVideoFormatDescriptionGetHEVCParameterSetAtIndex
                      : CMVideoFormatDescriptionGetH264ParameterSetAtIndex;
      CMFormatDescriptionRef format =
          CMSampleBufferGetFormatDescription(sample);
      // The first call only fetches the number of parameter sets, and the loop then appends each
      // one behind a start code.
      size_t count = 0;
      get(format, 0, nullptr, nullptr, &count, nullptr);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* set = nullptr;
        size_t size = 0;
        get(format, i, &set, &size, nullptr, nullptr);
        out.append(kStart, 4);
        out.append(reinterpret_cast<const char*>(set), size);
      }
    }
    CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sample);
    // Copied into one string, so the walk below does not depend on how the block stores its bytes.
    std::string data(CMBlockBufferGetDataLength(block), '\0');
    CMBlockBufferCopyDataBytes(block, 0, data.size(), data.data());
    for (size_t at = 0; at + 4 <= data.size();) {
      const auto* p = reinterpret_cast<const uint8_t*>(data.data() + at);
      const size_t len = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) |
                         (size_t(p[2]) << 8) | p[3];
      out.append(kStart, 4);
      // The loop condition keeps at + 4 within the string, and append stops at its end, so a
      // length that is too large copies only what is there and then ends the loop.
      out.append(data, at + 4, len);
      at += 4 + len;
    }
  }
  return out;
}

// ffmpeg's pictures of an Annex B stream, in presentation order.
std::vector<std::string> FfmpegPictures(const std::string& stream, bool hevc) {
  char dir[] = "/tmp/vt_decode_XXXXXX";
  // An empty result stands for a failure here or in ffmpeg below; the caller notices by the number
  // of pictures.
  if (!mkdtemp(dir)) {
    return {};
  }
  const std::string in = std::string(dir) + "/in";
  const std::string raw = std::string(dir) + "/out.yuv";
  // Closed at the end of the statement, so ffmpeg sees the complete stream.
  std::ofstream(in, std::ios::binary) << stream;
  // Passthrough keeps ffmpeg from repeating or dropping pictures to hold a frame rate, so picture
  // `i` of the output is frame `i` of the source.
  const std::string command =
      std::string("ffmpeg -nostdin -v error -f ") + (hevc ? "hevc" : "h264") +
      " -i " + in + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y " +
      raw;
  std::vector<std::string> pictures;
  if (system(command.c_str()) == 0) {
    std::ifstream f(raw, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)),
                    std::istreambuf_iterator<char>());
    // A full luma plane and two quarter-size chroma planes: 160 * 96 * 3 / 2 = 23040 bytes.
    const size_t size = size_t(kW) * kH * 3 / 2;
    for (size_t at = 0; at + size <= all.size(); at += size) {
      pictures.push_back(all.substr(at, size));
    }
  }
  // The directory can only be removed once both files are gone.
  unlink(in.c_str());
  unlink(raw.c_str());
  rmdir(dir);
  return pictures;
}

class DecompressionSessionTest : public testing::Test {
 protected:
  // The encode faults are reset too, because the streams under test come from a compression
  // session and a leftover fault would spoil them.
  void SetUp() override {
    VTShimResetDecodeFaults();
    VTShimResetEncodeFaults();
  }
  void TearDown() override { VTShimResetDecodeFaults(); }

  VTDecompressionSessionRef Make(CMFormatDescriptionRef format, Decoded* d) {
    const VTDecompressionOutputCallbackRecord record{&Decoded::OnOutput, d};
    VTDecompressionSessionRef s = nullptr;
    EXPECT_EQ(noErr, VTDecompressionSessionCreate(nullptr, format, nullptr,
                                                  nullptr, &record, &s));
    return s;
  }
  // With the asynchronous flag the call's status and the callback's status are separate results.
  // The callback may come after the return, so its result is read only after waiting for the
  // session.
  static OSStatus Decode(VTDecompressionSessionRef s,
                         CMSampleBufferRef sample,
                         intptr_t frame) {
    return VTDecompressionSessionDecodeFrame(
        s, sample, kVTDecodeFrame_EnableAsynchronousDecompression,
        reinterpret_cast<void*>(frame), nullptr);
  }
};

// Every frame hears back once, in decode order, from the session's thread,
// with ffmpeg's picture of that frame.
TEST_F(DecompressionSessionTest, GivesFfmpegsPicturesInDecodeOrder) {
  struct Case {
    CMVideoCodecType codec;
    bool reorder;
  } const kCases[] = {
      {kCMVideoCodecType_H264, false},
      {kCMVideoCodecType_H264, true},
      {kCMVideoCodecType_HEVC, true},
  };
  if (access("/usr/bin/ffmpeg", X_OK) != 0) {
    GTEST_SKIP() << "ffmpeg not installed";
  }
  for (const auto& c : kCases) {
    const bool hevc = c.codec == kCMVideoCodecType_HEVC;
    SCOPED_TRACE(testing::Message() << "hevc=" << hevc << " b=" << c.reorder);
    if (!VTShimHasEncoder(c.codec) || !VTIsHardwareDecodeSupported(c.codec)) {
      ADD_FAILURE() << "library codec missing";
      continue;
    }
    Encoded encoded;
    EncodeStream(c.codec, c.reorder, 24, &encoded);
    ASSERT_EQ(24u, encoded.samples.size());
    const std::vector<std::string> reference =
        FfmpegPictures(AnnexB(encoded.samples, hevc), hevc);
    ASSERT_EQ(24u, reference.size());

    Decoded decoded;
    // The first sample is a key frame, and its format description holds the parameter sets the
    // decoder is set up with.
    VTDecompressionSessionRef s =
        Make(CMSampleBufferGetFormatDescription(encoded.samples[0]), &decoded);
    ASSERT_TRUE(s);
    std::vector<intptr_t> sent;
    for (CMSampleBufferRef sample : encoded.samples) {
      // The timestamp value is the source frame number, so it serves both as frame reference and
      // as index into ffmpeg's pictures.
      const intptr_t frame =
          CMSampleBufferGetPresentationTimeStamp(sample).value;
      sent.push_back(frame);
      ASSERT_EQ(noErr, Decode(s, sample, frame));
    }
    // Waits before invalidating, since a session that is invalidated first would not decode what
    // is still queued.
    ASSERT_EQ(noErr, VTDecompressionSessionWaitForAsynchronousFrames(s));
    VTDecompressionSessionInvalidate(s);
    CFRelease(s);

    ASSERT_EQ(sent.size(), decoded.pictures.size());
    bool reordered = false;
    for (size_t i = 0; i < sent.size(); ++i) {
      const Picture& p = decoded.pictures[i];
      // Pictures come back in the order the samples were sent, not in display order; putting them
      // in display order is left to the caller.
      EXPECT_EQ(sent[i], p.frame);
      EXPECT_EQ(p.frame, p.pts);
      EXPECT_EQ(noErr, p.status);
      EXPECT_NE(std::this_thread::get_id(), p.thread);
      // Compared with == inside EXPECT_TRUE, so a mismatch does not print thousands of raw bytes.
      EXPECT_TRUE(p.bytes == reference[size_t(p.frame)])
          << "picture of frame " << p.frame;
      reordered |= p.frame != intptr_t(i);
    }
    // Shows that the reordered cases really contained samples out of display order; without that
    // the order check above would prove little.
    EXPECT_EQ(c.reorder, reordered);
  }
}

TEST_F(DecompressionSessionTest, FaultsReachTheCallerAsTheSessionWould) {
  struct Case {
    const char* name;
    VTShimDecodeFaults faults;
    OSStatus call_status;        // of the decode call of frame 3
    bool callback;               // frame 3 hears back
    OSStatus callback_status;    // with this status and no picture
    OSStatus later_call_status;  // decode calls after frame 3
    bool later_pictures;         // later frames give pictures
  };
  // A frame number of -1 matches no frame and so turns that fault off.
  auto faults = [](int64_t status_frame, OSStatus status,
                   int64_t no_output_frame) {
    VTShimDecodeFaults f;
    f.decode_status_frame = status_frame;
    f.decode_status = status;
    f.no_output_frame = no_output_frame;
    return f;
  };
  // Bad data is reported twice, by the call and by the callback, and later frames still decode. An
  // invalid session gives no callback and refuses the rest. A malfunction fails just its own call.
  // With no output the calls succeed, but frame 3 and those after it come back without pictures.
  const Case kCases[] = {
      {"bad data", faults(3, codecBadDataErr, -1), codecBadDataErr, true,
       codecBadDataErr, noErr, true},
      {"invalid session", faults(3, kVTInvalidSessionErr, -1),
       kVTInvalidSessionErr, false, noErr, kVTInvalidSessionErr, false},
      {"malfunction", faults(3, kVTVideoDecoderMalfunctionErr, -1),
       kVTVideoDecoderMalfunctionErr, false, noErr, noErr, true},
      {"no output", faults(-1, noErr, 3), noErr, true, noErr, noErr, false},
  };
  Encoded encoded;
  // Coded without reordering, so sample `n` is frame `n` and one stream serves all the cases.
  EncodeStream(kCMVideoCodecType_H264, false, 8, &encoded);
  ASSERT_EQ(8u, encoded.samples.size());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded decoded;
    // Each case sets its faults afresh, which restarts the frame count, so frame 3 is the fourth
    // decode call of the new session.
    VTShimSetDecodeFaults(c.faults);
    VTDecompressionSessionRef s =
        Make(CMSampleBufferGetFormatDescription(encoded.samples[0]), &decoded);
    ASSERT_TRUE(s);
    for (intptr_t n = 0; n < 8; ++n) {
      const OSStatus status = Decode(s, encoded.samples[size_t(n)], n);
      EXPECT_EQ(n < 3    ? noErr
                : n == 3 ? c.call_status
                         : c.later_call_status,
                status)
          << "frame " << n;
    }
    // Its status is not compared; the wait is there so that the callbacks are in before they are
    // listed.
    VTDecompressionSessionWaitForAsynchronousFrames(s);
    CFRelease(s);
    std::vector<intptr_t> heard;
    for (const Picture& p : decoded.pictures) {
      heard.push_back(p.frame);
      if (p.frame < 3) {
        EXPECT_FALSE(p.bytes.empty());
      } else if (p.frame == 3) {
        EXPECT_EQ(c.callback_status, p.status);
        EXPECT_TRUE(p.bytes.empty());
      } else {
        EXPECT_EQ(c.later_pictures, !p.bytes.empty()) << "frame " << p.frame;
      }
    }
    // Built from the case: the invalid session hears 0 to 2, the malfunction hears 0 to 2 and 4 to
    // 7, and the other two hear all eight frames.
    std::vector<intptr_t> expected = {0, 1, 2};
    if (c.callback) {
      expected.push_back(3);
    }
    if (c.later_call_status == noErr) {
      for (intptr_t n = 4; n < 8; ++n) {
        expected.push_back(n);
      }
    }
    EXPECT_EQ(expected, heard);
  }
  VTShimResetDecodeFaults();
}

TEST_F(DecompressionSessionTest, CreationFailsAsToldOrOnUnreadableSets) {
  Encoded encoded;
  EncodeStream(kCMVideoCodecType_H264, false, 1, &encoded);
  ASSERT_EQ(1u, encoded.samples.size());
  CMFormatDescriptionRef format =
      CMSampleBufferGetFormatDescription(encoded.samples[0]);
  // No sample is decoded in this test, so the callback never runs and needs no target.
  const VTDecompressionOutputCallbackRecord record{&Decoded::OnOutput, nullptr};
  struct Case {
    int fail_count;
    std::vector<OSStatus> statuses;
  } const kCases[] = {
      {2,
       {kVTCouldNotFindVideoDecoderErr, kVTCouldNotFindVideoDecoderErr, noErr}},
      {-1,
       {kVTCouldNotFindVideoDecoderErr, kVTCouldNotFindVideoDecoderErr,
        kVTCouldNotFindVideoDecoderErr}},
  };
  for (const auto& c : kCases) {
    VTShimDecodeFaults f;
    f.create_fail_count = c.fail_count;
    VTShimSetDecodeFaults(f);
    // The count is process-wide and only grows, so the check below uses the difference.
    const int64_t before = VTShimCreatedDecompressionSessionCount();
    std::vector<OSStatus> statuses;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      VTDecompressionSessionRef s = nullptr;
      statuses.push_back(VTDecompressionSessionCreate(nullptr, format, nullptr,
                                                      nullptr, &record, &s));
      EXPECT_EQ(statuses.back() == noErr, s != nullptr);
      CFRelease(s);
    }
    EXPECT_EQ(c.statuses, statuses);
    // Refused creations are not counted: a count of 2 lets the third attempt through, which makes
    // one, while -1 lets none through.
    EXPECT_EQ(c.fail_count > 0 ? 1 : 0,
              VTShimCreatedDecompressionSessionCount() - before);
  }
  // Needed before the next part: the last case left a fault that fails every creation, which would
  // hide the status expected for unreadable parameter sets.
  VTShimResetDecodeFaults();

  // Parameter sets that are not ones: no session.
  const uint8_t garbage_sps[] = {0x67, 0xff, 0xff, 0xff};
  const uint8_t garbage_pps[] = {0x68, 0xff};
  const uint8_t* sets[] = {garbage_sps, garbage_pps};
  const size_t sizes[] = {sizeof garbage_sps, sizeof garbage_pps};
  CMFormatDescriptionRef bad = nullptr;
  // Building the format description succeeds with these bytes; it is the session creation below
  // that has to refuse them.
  ASSERT_EQ(noErr, CMVideoFormatDescriptionCreateFromH264ParameterSets(
                       nullptr, 2, sets, sizes, 4, &bad));
  VTDecompressionSessionRef s = nullptr;
  EXPECT_EQ(kVTVideoDecoderBadDataErr,
            VTDecompressionSessionCreate(nullptr, bad, nullptr, nullptr,
                                         &record, &s));
  EXPECT_EQ(nullptr, s);
  CFRelease(bad);
  EXPECT_EQ(0, VTShimLiveDecompressionSessionCount());
}

// A sample whose lengths run past its end, or libavcodec refusing the
// units, ends that frame with bad data; the stream goes on.
TEST_F(DecompressionSessionTest, GarbageEndsItsFrameWithBadData) {
  Encoded encoded;
  EncodeStream(kCMVideoCodecType_H264, false, 3, &encoded);
  ASSERT_EQ(3u, encoded.samples.size());
  CMFormatDescriptionRef format =
      CMSampleBufferGetFormatDescription(encoded.samples[0]);
  Decoded decoded;
  VTDecompressionSessionRef s = Make(format, &decoded);
  ASSERT_TRUE(s);
  // The first four bytes announce a unit of 40 bytes, but only four bytes follow.
  const uint8_t junk[] = {0, 0, 0, 40, 0x41, 0x9a, 1, 2};
  // Heap memory and not the local array, as the block buffer is given the pointer and the test
  // does not free it itself.
  void* block_data = malloc(sizeof junk);
  memcpy(block_data, junk, sizeof junk);
  CMBlockBufferRef block = nullptr;
  ASSERT_EQ(noErr, CMBlockBufferCreateWithMemoryBlock(
                       nullptr, block_data, sizeof junk, nullptr, nullptr, 0,
                       sizeof junk, 0, &block));
  // Only the presentation time is set; duration and decode time are left invalid.
  CMSampleTimingInfo timing{kCMTimeInvalid, CMTimeMake(7, 1000),
                            kCMTimeInvalid};
  const size_t size = sizeof junk;
  CMSampleBufferRef garbage = nullptr;
  ASSERT_EQ(noErr,
            CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr, format,
                                 1, 1, &timing, 1, &size, &garbage));
  CFRelease(block);
  EXPECT_EQ(noErr, Decode(s, encoded.samples[0], 0));
  // The call accepts the sample, and the bad lengths are reported only through the callback. The
  // references count the calls, so the garbage is 1 and the stream's second sample is 2.
  EXPECT_EQ(noErr, Decode(s, garbage, 1));
  EXPECT_EQ(noErr, Decode(s, encoded.samples[1], 2));
  EXPECT_EQ(noErr, VTDecompressionSessionWaitForAsynchronousFrames(s));
  VTDecompressionSessionInvalidate(s);
  // Refused by the call without a callback, which is why only three results are expected below.
  EXPECT_EQ(kVTInvalidSessionErr, Decode(s, encoded.samples[2], 3));
  CFRelease(s);
  CFRelease(garbage);
  ASSERT_EQ(3u, decoded.pictures.size());
  EXPECT_FALSE(decoded.pictures[0].bytes.empty());
  EXPECT_EQ(codecBadDataErr, decoded.pictures[1].status);
  EXPECT_TRUE(decoded.pictures[1].bytes.empty());
  // The frame after the garbage must still end without an error, on the same session and without a
  // new key frame.
  EXPECT_EQ(noErr, decoded.pictures[2].status);
}

}  // namespace
}  // namespace vt_decompression_session_test
}  // namespace zy_shim
