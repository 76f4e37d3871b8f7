#include "video/mac/graphics/gl/zyc_rgb_to_yuv_filter.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/zyc_video_render_error.h"

namespace mavel {
namespace zyc_rgb_to_yuv_filter_test {
namespace {

using testing_gl::GlTest;
using zy_shim::CVPixelBufferRef;

// Replaces the real session to show whether the filter reached the transfer step. It hands the
// work to the CPU copy and reports success whatever that does, so a missing completion cannot be
// blamed on the session.
class CountingSession : public ZyCPixelTransferSession {
 public:
  bool transferPixelBuffer(CVPixelBufferRef source,
                           CVPixelBufferRef destination) override {
    ++calls;
    ZyCVideoUtils::copyPixelBuffer(source, destination);
    return true;
  }
  std::atomic<int> calls{0};
};

// Tells apart three endings: no completion at all (0), a completion with a frame, and a completion
// with an error and no frame. Counting, rather than a flag, also catches a second call.
struct Outcome {
  int completions = 0;
  std::shared_ptr<ZyCVideoFrame> frame;
  ZyCErrorRef error;
};

class ZyCRgbToYuvFilterTest : public GlTest {
 protected:
  // Runs the frame through the filter on the GL queue, as the chain does,
  // the first `failed_allocations` buffers made there failing. (Armed on
  // that thread: failures are counted per thread.)
  Outcome Process(const std::shared_ptr<ZyCRgbToYuvFilter>& filter,
                  const std::shared_ptr<ZyCVideoFrame>& frame,
                  int failed_allocations = 0) {
    Outcome outcome;
    // The call is synchronous and the lambdas write to a local, so the filter has to complete
    // before the block ends; a later completion would write to an Outcome that is gone.
    queue_->runSync([&] {
      zy_shim::CVShimFailNextAllocations(failed_allocations);
      filter->processVideoFrame(
          frame, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
            ++outcome.completions;
            outcome.frame = std::move(f);
            outcome.error = std::move(e);
          });
      // Takes back the failures that were not used up, so they cannot hit an allocation of a later
      // test step.
      zy_shim::CVShimFailNextAllocations(0);
    });
    return outcome;
  }

  // A frame buffer of its own BGRA buffer (or of a plain texture) cleared
  // to one colour.
  std::shared_ptr<ZyCGlFrameBuffer> FilledFrameBuffer(double w,
                                                      double h,
                                                      bool share) {
    std::shared_ptr<ZyCGlFrameBuffer> fb;
    RunGl([&] {
      fb = std::make_shared<ZyCGlFrameBuffer>(context_);
      fb->setEnableShareTexToPixelBuffer(share);
      fb->setSize({w, h});
      fb->activate();
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      // The pixels may next be read through the pixel buffer and not through GL, so the clear has
      // to be submitted here.
      zy_shim::glFlush();
    });
    return fb;
  }

  // Takes a pointer in order to clear the caller's own reference, and does so in a GL block
  // because the destructor may have GL objects to delete. After it the caller's pointer is null.
  void DropOnGl(std::shared_ptr<ZyCGlFrameBuffer>* fb) {
    RunGl([&] { fb->reset(); });
  }
};

// The size is rounded down to the alignment: 1279 becomes 1278 for 2 and 79 * 16 = 1264 for 16,
// while 720 fits both. A quarter turn swaps the sides, and a ratio of 1 cuts the longer side to
// 720. The timestamp has to pass through unchanged.
TEST_F(ZyCRgbToYuvFilterTest, OutputSizes) {
  struct Case {
    const char* name;
    double w, h;
    int64_t alignment;
    uint64_t rotation;
    // Without a value the input's own proportions are kept.
    std::optional<double> ratio;
    ZyCSize expected;
  } const kCases[] = {
      {"odd width, alignment 2", 1279, 720, 2, 0, std::nullopt, {1278, 720}},
      {"odd width, alignment 16", 1279, 720, 16, 0, std::nullopt, {1264, 720}},
      {"quarter turn", 1280, 720, 2, 1, std::nullopt, {720, 1280}},
      {"square ratio", 1280, 720, 2, 0, 1.0, {720, 720}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ZyCRgbToYuvFilter> filter =
        ZyCRgbToYuvFilter::initWithContext(context_, ZyEVideoFormatBGRA,
                                           c.alignment);
    ASSERT_TRUE(filter);
    filter->setOutputRatio(c.ratio);
    std::shared_ptr<ZyCGlFrameBuffer> fb = FilledFrameBuffer(c.w, c.h, true);
    std::shared_ptr<ZyCVideoFrame> frame =
        ZyCVideoFrame::initWithFrameBuffer(fb, 5);
    // Orientation 8 turns by a quarter (rotation 0 + 1).
    if (c.rotation == 1)
      frame->setOrientation(8);
    Outcome outcome = Process(filter, frame);
    ASSERT_EQ(1, outcome.completions);
    ASSERT_TRUE(outcome.frame);
    EXPECT_EQ(c.expected,
              ZyCVideoUtils::sizeOfPixelBuffer(outcome.frame->pixelBuffer()));
    EXPECT_EQ(5u, outcome.frame->pts());
    DropOnGl(&fb);
  }
  // The static helper also rounds down and drops the fraction: 101.7 becomes 100 and 3 becomes 2.
  EXPECT_EQ((ZyCSize{100, 2}), ZyCBaseFilter::alignSizeToEvenValue({101.7, 3}));
}

// The source has no pixel buffer of its own, so the BGRA result can only come from drawing its
// texture. The orientation has to be handed on to the new frame. Two opposite corners are read to
// show that the draw covers the whole 64 x 32 output.
TEST_F(ZyCRgbToYuvFilterTest, BgraOutputIsDrawnFromTheTexture) {
  std::shared_ptr<ZyCRgbToYuvFilter> filter =
      ZyCRgbToYuvFilter::initWithContext(context_, ZyEVideoFormatBGRA);
  std::shared_ptr<ZyCGlFrameBuffer> fb = FilledFrameBuffer(64, 32, false);
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithFrameBuffer(fb, 1);
  frame->setOrientation(3);
  Outcome outcome = Process(filter, frame);
  ASSERT_TRUE(outcome.frame);
  EXPECT_EQ(3u, outcome.frame->orientation());
  CVPixelBufferRef out = outcome.frame->pixelBuffer();
  zy_shim::CVPixelBufferLockBaseAddress(out,
                                        zy_shim::kCVPixelBufferLock_ReadOnly);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}),
            testing_gl::BgraAt(out, 0, 0));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}),
            testing_gl::BgraAt(out, 63, 31));
  zy_shim::CVPixelBufferUnlockBaseAddress(out,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
  DropOnGl(&fb);
}

// The GPU path of a YUV output without the input's own buffer used to
// report success, and an unwritten pool buffer went on as a frame.
TEST_F(ZyCRgbToYuvFilterTest, YuvOutputNeedsTheInputsRenderBuffer) {
  struct Case {
    const char* name;
    bool share;
    bool drop_frame_buffer;
    // Serves as the expected number of transfers as well: the session is called once when the
    // frame completes and not at all when it ends.
    int completions;
  } const kCases[] = {
      {"render buffer", true, false, 1},
      {"plain texture", false, false, 0},
      {"frame buffer gone", true, true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ZyCRgbToYuvFilter> filter =
        ZyCRgbToYuvFilter::initWithContext(context_,
                                           ZyEVideoFormatNV12VideoRange);
    auto session = std::make_shared<CountingSession>();
    filter->setPixelTransferSession(session);
    std::shared_ptr<ZyCGlFrameBuffer> fb = FilledFrameBuffer(32, 16, c.share);
    std::shared_ptr<ZyCVideoFrame> frame =
        ZyCVideoFrame::initWithFrameBuffer(fb, 1);
    // The frame was made from this frame buffer but must not keep it alive, otherwise the last
    // case would still find a render buffer and complete.
    if (c.drop_frame_buffer)
      DropOnGl(&fb);
    Outcome outcome = Process(filter, frame);
    // Zero means that the callback is not called at all, not even with an error, so a caller
    // cannot wait for it.
    EXPECT_EQ(c.completions, outcome.completions);
    EXPECT_EQ(c.completions, session->calls.load());
    if (outcome.frame) {
      EXPECT_EQ(
          ZyEVideoFormatNV12VideoRange,
          ZyCVideoUtils::formatOfPixelBuffer(outcome.frame->pixelBuffer()));
    }
    // Already null in the case that dropped it before the processing.
    if (fb)
      DropOnGl(&fb);
  }
}

// Without GL the filter can still scale a frame that carries a pixel buffer. Halving 32 x 16 to 16
// x 8 makes sure the buffer was resized and not just passed on.
TEST_F(ZyCRgbToYuvFilterTest, InTheBackgroundThePixelBufferIsResizedOnTheCpu) {
  std::shared_ptr<ZyCRgbToYuvFilter> filter =
      ZyCRgbToYuvFilter::initWithContext(context_, ZyEVideoFormatBGRA);
  filter->setOutputSize(ZyCSize{16, 8});
  CVPixelBufferRef input = testing_gl::MakeSolidBgra(32, 16, 0, 255, 0);
  std::shared_ptr<ZyCVideoFrame> pixel_frame =
      ZyCVideoFrame::initWithPixelBuffer(input, 9);
  std::shared_ptr<ZyCVideoFrame> texture_frame =
      ZyCVideoFrame::initWithTexture(1, 32, 16);
  // Sent to the background after the filter and the frames exist, so the change of state affects
  // the processing alone.
  testing_gl::SendAppToBackground();
  Outcome outcome = Process(filter, pixel_frame);
  ASSERT_EQ(1, outcome.completions);
  CVPixelBufferRef out = outcome.frame->pixelBuffer();
  EXPECT_EQ((ZyCSize{16, 8}), ZyCVideoUtils::sizeOfPixelBuffer(out));
  zy_shim::CVPixelBufferLockBaseAddress(out,
                                        zy_shim::kCVPixelBufferLock_ReadOnly);
  // A pixel from the middle of the output; the input is uniform green, so scaling must not change
  // the value.
  EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}),
            testing_gl::BgraAt(out, 8, 4));
  zy_shim::CVPixelBufferUnlockBaseAddress(out,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
  // No pixel buffer in the background: the frame ends.
  EXPECT_EQ(0, Process(filter, texture_frame).completions);
  testing_gl::MakeAppActive();
  // And a texture without GL objects of its own in the foreground goes on
  // the GPU path.
  EXPECT_EQ(1, Process(filter, texture_frame).completions);
  zy_shim::CVPixelBufferRelease(input);
}

// An alignment of 0 is refused at creation with a null filter. Running out of buffers is different
// from a missing input: the callback does run, with an error and without a frame.
TEST_F(ZyCRgbToYuvFilterTest, NoPoolBufferAndBadAlignment) {
  EXPECT_FALSE(
      ZyCRgbToYuvFilter::initWithContext(context_, ZyEVideoFormatBGRA, 0));
  std::shared_ptr<ZyCRgbToYuvFilter> filter =
      ZyCRgbToYuvFilter::initWithContext(context_,
                                         ZyEVideoFormatI420VideoRange);
  filter->setOutputFormat(ZyEVideoFormatBGRA);
  // Changing the output format has to reach the pool too, or it would go on handing out I420
  // buffers.
  EXPECT_EQ(ZyEVideoFormatBGRA, filter->bufferPool()->format());
  // The pool's buffer and the single buffer it falls back to.
  Outcome outcome =
      Process(filter, ZyCVideoFrame::initWithTexture(1, 32, 16), 2);
  EXPECT_EQ(1, outcome.completions);
  EXPECT_FALSE(outcome.frame);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(ZyCVideoRenderError::kDomain, outcome.error->domain);
  EXPECT_EQ(0, outcome.error->code);
}

}  // namespace
}  // namespace zyc_rgb_to_yuv_filter_test
}  // namespace mavel

namespace mavel {
namespace zyc_rgb_to_yuv_filter_test {
namespace {

// The bytes of a uniform BGRA frame through ffmpeg's swscale, planes
// concatenated as the pixel format lays them out.
std::vector<uint8_t> SwscaleOfUniform(const uint8_t bgra[4],
                                      int w,
                                      int h,
                                      const char* range,
                                      const char* pixfmt) {
  // A writable array, because mkdtemp replaces the X characters in place with the name it has
  // created.
  char dir[] = "/tmp/rgb2yuv_oracleXXXXXX";
  if (!mkdtemp(dir))
    return {};
  const std::string in = std::string(dir) + "/in.raw";
  const std::string out = std::string(dir) + "/out.raw";
  FILE* f = fopen(in.c_str(), "wb");
  for (int i = 0; i < w * h; ++i)
    fwrite(bgra, 1, 4, f);
  fclose(f);
  const std::string cmd =
      "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(w) +
      "x" + std::to_string(h) + " -i " + in +
      " -vf scale=iw:ih:flags=neighbor:out_color_matrix=bt601:out_range=" +
      range + ",format=" + pixfmt + " -f rawvideo " + out;
  // 4:2:0 holds a full luma plane and two chroma planes of a quarter each, so 32 x 16 gives 512 +
  // 256 = 768 bytes.
  std::vector<uint8_t> bytes(w * h * 3 / 2);
  if (system(cmd.c_str()) == 0 && (f = fopen(out.c_str(), "rb"))) {
    // A short read counts as a failure, so a partly filled vector is not taken for a result.
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
      bytes.clear();
    fclose(f);
  } else {
    bytes.clear();
  }
  // Reached on success and on failure of the conversion, so the directory goes away either way.
  system(("rm -rf " + std::string(dir)).c_str());
  return bytes;
}

// Compares all four YUV formats with swscale on a uniform red frame. Uniform colour leaves out
// differences in chroma siting and scaling filters, so what remains is the arithmetic of matrix
// and range.
TEST_F(ZyCRgbToYuvFilterTest, YuvOutputsOfTheSessionMatchSwscale) {
  if (system("ffmpeg -version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    int format;
    const char* range;
    const char* pixfmt;
  } const kCases[] = {
      {ZyEVideoFormatNV12VideoRange, "tv", "nv12"},
      {ZyEVideoFormatNV12FullRange, "pc", "nv12"},
      {ZyEVideoFormatI420VideoRange, "tv", "yuv420p"},
      {ZyEVideoFormatI420FullRange, "pc", "yuv420p"},
  };
  const uint8_t kRed[4] = {0, 0, 255, 255};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pixfmt + std::string(" ") + c.range);
    std::shared_ptr<ZyCRgbToYuvFilter> filter =
        ZyCRgbToYuvFilter::initWithContext(context_, c.format);
    std::shared_ptr<ZyCPixelTransferSession> session =
        ZyCPixelTransferSessionFactory::createSession();
    ASSERT_TRUE(session);
    filter->setPixelTransferSession(session);
    // Sharing has to be on: the session reads the frame buffer's pixel buffer, and without one the
    // filter would not complete.
    std::shared_ptr<ZyCGlFrameBuffer> fb = FilledFrameBuffer(32, 16, true);
    Outcome outcome =
        Process(filter, ZyCVideoFrame::initWithFrameBuffer(fb, 1));
    ASSERT_TRUE(outcome.frame);
    const std::vector<uint8_t> want =
        SwscaleOfUniform(kRed, 32, 16, c.range, c.pixfmt);
    // Checked before the comparison, as it also catches the empty vector of a failed ffmpeg run.
    ASSERT_EQ(want.size(), 32u * 16 * 3 / 2);
    CVPixelBufferRef out = outcome.frame->pixelBuffer();
    zy_shim::CVPixelBufferLockBaseAddress(out,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
    // Collects the visible bytes of each row without the padding, plane after plane, to match the
    // tightly packed file from ffmpeg.
    std::vector<uint8_t> got;
    for (size_t p = 0; p < zy_shim::CVPixelBufferGetPlaneCount(out); ++p) {
      const uint8_t* base = static_cast<const uint8_t*>(
          zy_shim::CVPixelBufferGetBaseAddressOfPlane(out, p));
      const size_t row = zy_shim::CVPixelBufferGetBytesPerRowOfPlane(out, p);
      // The plane's width counts samples, and the second NV12 plane has two bytes in each: 16
      // samples are 32 bytes. The first letter of the pixel format name tells NV12 from I420,
      // whose chroma rows have 16 bytes.
      const size_t bytes = zy_shim::CVPixelBufferGetWidthOfPlane(out, p) *
                           (p == 1 && c.pixfmt[0] == 'n' ? 2 : 1);
      for (size_t y = 0; y < zy_shim::CVPixelBufferGetHeightOfPlane(out, p);
           ++y)
        got.insert(got.end(), base + y * row, base + y * row + bytes);
    }
    zy_shim::CVPixelBufferUnlockBaseAddress(
        out, zy_shim::kCVPixelBufferLock_ReadOnly);
    ASSERT_EQ(got.size(), want.size());
    int luma = 0, chroma = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      // The first 32 * 16 = 512 bytes are luma and the remaining 256 are chroma. The largest
      // deviation of either is kept, because they have different limits: 1 for luma and 2 for
      // chroma, which leaves room for different rounding in the two converters.
      int& worst = i < 32u * 16 ? luma : chroma;
      worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    }
    EXPECT_LE(luma, 1);
    EXPECT_LE(chroma, 2);
    DropOnGl(&fb);
  }
}

}  // namespace
}  // namespace zyc_rgb_to_yuv_filter_test
}  // namespace mavel
