/*
 * Checks which route a pixel transfer takes (GPU kernel, CPU or refusal), the colours it produces
 * and when its work runs. The fixture's session asks a test-controlled flag whether the app is
 * active, and each transfer leaves its route in lastOutcome for the test to read. Colours are
 * compared with hand-computed values and, where ffmpeg is installed, with its output for the same
 * frame. The last test uses a session on a shared Metal context, where transfers are only encoded
 * until the context's owner finishes them.
 */
#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session_metal_impl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/metal/metal.h"

namespace mavel {
namespace zyc_pixel_transfer_session_metal_impl_test {
namespace {

using namespace zy_shim;
using Path = ZyCPixelTransferSessionMetalImpl::Path;

constexpr OSType kBGRA = kCVPixelFormatType_32BGRA;
constexpr OSType k420v = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
constexpr OSType k420f = kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
constexpr OSType ky420 = kCVPixelFormatType_420YpCbCr8Planar;
constexpr OSType kf420 = kCVPixelFormatType_420YpCbCr8PlanarFullRange;

// A buffer shared with the GPU, every byte `fill`.
CVPixelBufferRef MakeBuffer(OSType type,
                            size_t width,
                            size_t height,
                            uint8_t fill,
                            bool ioSurface = true) {
  // Passing ioSurface as false turns off both attributes, which gives a buffer the GPU cannot
  // share; one test uses this to force a GPU failure.
  CVPixelBufferAttributes attributes;
  attributes.io_surface = ioSurface;
  attributes.metal_compatible = ioSurface;
  CVPixelBufferRef buffer = nullptr;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and need a
  // void function.
  EXPECT_EQ(
      CVPixelBufferCreate(nullptr, width, height, type, &attributes, &buffer),
      kCVReturnSuccess);
  CVPixelBufferLockBaseAddress(buffer, 0);
  // Zero planes means a packed format, which is then handled as a single block through the
  // whole-buffer accessors.
  const size_t planes = CVPixelBufferGetPlaneCount(buffer);
  for (size_t p = 0; p < (planes ? planes : 1); ++p) {
    uint8_t* base = static_cast<uint8_t*>(
        planes ? CVPixelBufferGetBaseAddressOfPlane(buffer, p)
               : CVPixelBufferGetBaseAddress(buffer));
    const size_t row = planes ? CVPixelBufferGetBytesPerRowOfPlane(buffer, p)
                              : CVPixelBufferGetBytesPerRow(buffer);
    const size_t rows = planes ? CVPixelBufferGetHeightOfPlane(buffer, p)
                               : CVPixelBufferGetHeight(buffer);
    // Padding is filled as well, since the length is bytes-per-row times rows.
    memset(base, fill, row * rows);
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  return buffer;
}

// Sets every BGRA pixel from `colour(x, y)` (B, G, R, A).
void PaintBgra(CVPixelBufferRef buffer,
               const std::function<void(size_t, size_t, uint8_t*)>& colour) {
  // Expects a packed format of 4 bytes per pixel; the callback gets a pointer to the pixel's first
  // byte and writes it in place.
  CVPixelBufferLockBaseAddress(buffer, 0);
  uint8_t* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  const size_t row = CVPixelBufferGetBytesPerRow(buffer);
  for (size_t y = 0; y < CVPixelBufferGetHeight(buffer); ++y) {
    for (size_t x = 0; x < CVPixelBufferGetWidth(buffer); ++x)
      colour(x, y, base + y * row + x * 4);
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
}

// The planes within their widths, rows concatenated; NV12 chroma is split
// into Cb and Cr so both layouts compare as three planes.
std::vector<std::vector<uint8_t>> YuvPlanes(CVPixelBufferRef buffer) {
  // The result has three entries for every format. A packed buffer reports no planes, so its three
  // vectors stay empty.
  std::vector<std::vector<uint8_t>> out(3);
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  const bool nv12 = CVPixelBufferGetPlaneCount(buffer) == 2;
  for (size_t p = 0; p < CVPixelBufferGetPlaneCount(buffer); ++p) {
    const uint8_t* base = static_cast<const uint8_t*>(
        CVPixelBufferGetBaseAddressOfPlane(buffer, p));
    const size_t row = CVPixelBufferGetBytesPerRowOfPlane(buffer, p);
    // For NV12 chroma this width counts pairs, not bytes, hence the 2 * x below. A buffer 5 wide
    // has 3 pairs per chroma row, giving 3 Cb and 3 Cr values.
    const size_t w = CVPixelBufferGetWidthOfPlane(buffer, p);
    for (size_t y = 0; y < CVPixelBufferGetHeightOfPlane(buffer, p); ++y) {
      for (size_t x = 0; x < w; ++x) {
        if (nv12 && p == 1) {
          out[1].push_back(base[y * row + 2 * x]);
          out[2].push_back(base[y * row + 2 * x + 1]);
        } else {
          out[p].push_back(base[y * row + x]);
        }
      }
    }
  }
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return out;
}

// Spells a format code as its four characters, high byte first, for readable failure traces.
std::string Fourcc(OSType t) {
  return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

// Gives each test a new session with a Metal context of its own and a switch for the app state.
class PixelTransferSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = ZyCPixelTransferSessionMetalImpl::create();
    ASSERT_TRUE(session_);
    // The lambda reads active_ when it is called, so a test can flip the flag between transfers
    // without registering a provider again.
    session_->setAppActiveProviderForTesting([this] { return active_; });
  }

  std::shared_ptr<ZyCPixelTransferSessionMetalImpl> session_;
  // Starts true, the state in which the GPU may be used.
  bool active_ = true;
};

TEST_F(PixelTransferSessionTest, ChoosesTheKernelBySourceDestinationAndState) {
  struct Case {
    OSType from, to;
    bool active;
    // kNone marks a refused pair: equal types, planar to NV12, and, while the app is inactive,
    // whatever has no CPU route. In this table just BGRA to the two planar types has one.
    Path path;
    const char* kernel;
  } const kCases[] = {
      {kBGRA, ky420, true, Path::kGpu, "kernelRGBToI420"},
      {kBGRA, kf420, true, Path::kGpu, "kernelRGBToI420"},
      {kBGRA, k420v, true, Path::kGpu, "kernelRGBToNV12"},
      {kBGRA, k420f, true, Path::kGpu, "kernelRGBToNV12"},
      {kBGRA, kBGRA, true, Path::kNone, ""},
      {k420v, ky420, true, Path::kGpu, "kernelNV12ToI420"},
      {k420f, kf420, true, Path::kGpu, "kernelNV12ToI420"},
      {ky420, kf420, true, Path::kGpu, "kernelI420ToI420"},
      {kf420, ky420, true, Path::kGpu, "kernelI420ToI420"},
      {k420v, k420v, true, Path::kNone, ""},
      {ky420, k420v, true, Path::kNone, ""},
      {kBGRA, ky420, false, Path::kCpu, ""},
      {kBGRA, kf420, false, Path::kCpu, ""},
      {kBGRA, k420v, false, Path::kNone, ""},
      {k420v, ky420, false, Path::kNone, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Fourcc(c.from) + " to " + Fourcc(c.to) +
                 (c.active ? " active" : " inactive"));
    active_ = c.active;
    // The fills 90 and 7 are far enough apart to show a write: grey 90 becomes luma 90 in full
    // range and about 93 in video range, never 7.
    CVPixelBufferRef from = MakeBuffer(c.from, 8, 4, 90);
    CVPixelBufferRef to = MakeBuffer(c.to, 8, 4, 7);
    const bool ok = session_->transferPixelBuffer(from, to);
    EXPECT_EQ(ok, c.path != Path::kNone);
    EXPECT_EQ(session_->lastOutcome().path, c.path);
    EXPECT_EQ(session_->lastOutcome().kernel, c.kernel);
    // Refused pairs leave the destination as it was.
    const bool untouched =
        YuvPlanes(to)[0] == std::vector<uint8_t>(c.to == kBGRA ? 0 : 32, 7);
    // The expected vector holds 8 x 4 = 32 luma bytes for planar and NV12 destinations. For BGRA
    // both sides are empty, as YuvPlanes finds no planes there.
    EXPECT_EQ(untouched, c.path == Path::kNone);
    CVPixelBufferRelease(from);
    CVPixelBufferRelease(to);
  }
}

// One session runs through the steps in order, so the record of one step is the starting point of
// the next.
TEST_F(PixelTransferSessionTest,
       RebuildsTheColourRecordOnARangeOrMatrixChange) {
  struct Step {
    OSType to;
    const char* matrix;  // the destination's tag, or none
    // Running total of builds, not builds per step. It stays at 1 when a 601 tag follows no tag,
    // because untagged destinations are treated as BT.601, and stays at 2 from full-range NV12 to
    // full-range planar, because the layout is not part of the record.
    int builds;
    // Offsets and scales are fractions of 255. Video range puts black at 16 / 255 and lets chroma
    // swing 112 steps either way; full range starts at 0 and swings by half.
    float Kr, yOffset, uvMulti;
  } const kSteps[] = {
      {k420v, nullptr, 1, 0.299f, 16.0f / 255, 112.0f / 255},
      {k420v, kCVImageBufferYCbCrMatrix_ITU_R_601_4, 1, 0.299f, 16.0f / 255,
       112.0f / 255},
      {k420f, nullptr, 2, 0.299f, 0, 0.5f},
      {kf420, nullptr, 2, 0.299f, 0, 0.5f},
      {k420f, kCVImageBufferYCbCrMatrix_ITU_R_709_2, 3, 0.2126f, 0, 0.5f},
      {ky420, kCVImageBufferYCbCrMatrix_ITU_R_709_2, 4, 0.2126f, 16.0f / 255,
       112.0f / 255},
  };
  CVPixelBufferRef from = MakeBuffer(kBGRA, 4, 4, 128);
  for (const Step& s : kSteps) {
    // A new destination per step, so a matrix tag set in one step cannot carry over to the next.
    CVPixelBufferRef to = MakeBuffer(s.to, 4, 4, 0);
    if (s.matrix) {
      CVBufferSetAttachment(to, kCVImageBufferYCbCrMatrixKey, s.matrix,
                            kCVAttachmentMode_ShouldPropagate);
    }
    ASSERT_TRUE(session_->transferPixelBuffer(from, to));
    EXPECT_EQ(session_->colorRecordBuilds(), s.builds) << Fourcc(s.to);
    const ZyCColorConversionRecord r = session_->colorRecord();
    EXPECT_FLOAT_EQ(r.Kr, s.Kr);
    EXPECT_FLOAT_EQ(r.yOffset, s.yOffset);
    EXPECT_FLOAT_EQ(r.uvMulti, s.uvMulti);
    CVPixelBufferRelease(to);
  }
  CVPixelBufferRelease(from);
}

TEST_F(PixelTransferSessionTest, GpuFailureFallsBackToTheCpuForI420Only) {
  // This source compiles no kernel of the names the session looks for, so GPU transfers fail from
  // here on.
  session_->setKernelSourceForTesting("kernel void broken() {}");
  CVPixelBufferRef from = MakeBuffer(kBGRA, 6, 4, 200);
  CVPixelBufferRef i420 = MakeBuffer(ky420, 6, 4, 0);
  // The transfer still reports success, because BGRA to planar is retried on the CPU.
  EXPECT_TRUE(session_->transferPixelBuffer(from, i420));
  EXPECT_EQ(session_->lastOutcome().path, Path::kCpu);
  EXPECT_NE(YuvPlanes(i420)[0], std::vector<uint8_t>(24, 0));
  CVPixelBufferRef nv12 = MakeBuffer(k420v, 6, 4, 0);
  // NV12 has no CPU route, so the same failure reaches the caller and the destination keeps its
  // zeros.
  EXPECT_FALSE(session_->transferPixelBuffer(from, nv12));
  EXPECT_EQ(session_->lastOutcome().path, Path::kNone);
  EXPECT_EQ(YuvPlanes(nv12)[0], std::vector<uint8_t>(24, 0));
  // A source the GPU cannot share fails the same way.
  session_->setKernelSourceForTesting(PixelTransferKernelSource());
  // The kernels are back in place by now; only the missing IOSurface makes this source fail on the
  // GPU.
  CVPixelBufferRef unshared = MakeBuffer(kBGRA, 6, 4, 200, false);
  EXPECT_TRUE(session_->transferPixelBuffer(unshared, i420));
  EXPECT_EQ(session_->lastOutcome().path, Path::kCpu);
  // A fallback is decided per transfer: with a shareable source the same session returns to the
  // GPU.
  EXPECT_TRUE(session_->transferPixelBuffer(from, i420));
  EXPECT_EQ(session_->lastOutcome().path, Path::kGpu);
  for (CVPixelBufferRef b : {from, i420, nv12, unshared})
    CVPixelBufferRelease(b);
}

TEST_F(PixelTransferSessionTest, NoColourBufferFailsTheGpuTransfer) {
  CVPixelBufferRef from = MakeBuffer(kBGRA, 4, 4, 200);
  CVPixelBufferRef nv12 = MakeBuffer(k420v, 4, 4, 0);
  // Makes the next Metal buffer allocation fail, the one for the colour record. The destination is
  // NV12 so that no CPU fallback can hide the failure.
  MTLShimFailNextBuffers(1);
  EXPECT_FALSE(session_->transferPixelBuffer(from, nv12));
  // The identical call must now succeed, which shows that the failed attempt left no half-made
  // record behind.
  EXPECT_TRUE(session_->transferPixelBuffer(from, nv12));
  CVPixelBufferRelease(from);
  CVPixelBufferRelease(nv12);
}

TEST_F(PixelTransferSessionTest, OddWidthConvertsTheLastColumnChromaFromEvens) {
  // 5 × 3: columns 0-3 red, column 4 blue; luma of the last column is the
  // blue one, chroma column 2 comes from x = 4 (clamped at the edge).
  CVPixelBufferRef from = MakeBuffer(kBGRA, 5, 3, 0);
  PaintBgra(from, [](size_t x, size_t, uint8_t* p) {
    // Bytes are B, G, R, A: blue in column 4, red elsewhere.
    p[0] = x == 4 ? 255 : 0;
    p[1] = 0;
    p[2] = x == 4 ? 0 : 255;
    p[3] = 255;
  });
  // YuvPlanes splits NV12 chroma, so the same indices serve both layouts.
  for (OSType to : {ky420, k420v}) {
    SCOPED_TRACE(Fourcc(to));
    CVPixelBufferRef dst = MakeBuffer(to, 5, 3, 0);
    ASSERT_TRUE(session_->transferPixelBuffer(from, dst));
    const auto planes = YuvPlanes(dst);
    ASSERT_EQ(planes[0].size(), 15u);
    // Chroma dimensions round up: (5 + 1) / 2 = 3 columns and (3 + 1) / 2 = 2 rows.
    ASSERT_EQ(planes[1].size(), 6u);  // 3 × 2
    // BT.601 video range: red Y 81, blue Y 41; blue Cb 240, red Cr 240.
    for (size_t y = 0; y < 3; ++y) {
      // Red has luma 16 + 0.299 x 219, about 81; blue has 16 + 0.114 x 219, about 41. The
      // tolerance of 1 leaves room for rounding.
      EXPECT_NEAR(planes[0][y * 5 + 0], 81, 1);
      EXPECT_NEAR(planes[0][y * 5 + 4], 41, 1);
    }
    EXPECT_NEAR(planes[2][0], 240, 1);
    // Index 2 is row 0, column 2, the chroma sample fed by the blue column alone. Index 5 is the
    // same column one row down, where the source has a single row left.
    EXPECT_NEAR(planes[1][2], 240, 1);
    EXPECT_NEAR(planes[1][5], 240, 1);  // the last row pair is clamped
    CVPixelBufferRelease(dst);
  }
  CVPixelBufferRelease(from);
}

// The planes are uniform, so whatever filter shrinks them must return the same values and exact
// comparison is possible. Cb 60 and Cr 190 differ, so swapped chroma would show.
TEST_F(PixelTransferSessionTest, ResamplesNv12AndI420IntoSmallerI420) {
  CVPixelBufferRef nv12 = MakeBuffer(k420v, 8, 8, 0);
  CVPixelBufferLockBaseAddress(nv12, 0);
  memset(CVPixelBufferGetBaseAddressOfPlane(nv12, 0), 100,
         CVPixelBufferGetBytesPerRowOfPlane(nv12, 0) * 8);
  uint8_t* uv =
      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(nv12, 1));
  // Covers the four chroma rows of an 8-row image, padding included, writing one Cb, Cr pair per
  // step.
  for (size_t i = 0; i < CVPixelBufferGetBytesPerRowOfPlane(nv12, 1) * 4;
       i += 2) {
    uv[i] = 60;
    uv[i + 1] = 190;
  }
  CVPixelBufferUnlockBaseAddress(nv12, 0);
  CVPixelBufferRef i420 = MakeBuffer(ky420, 4, 4, 0);
  ASSERT_TRUE(session_->transferPixelBuffer(nv12, i420));
  EXPECT_EQ(YuvPlanes(i420)[0], std::vector<uint8_t>(16, 100));
  EXPECT_EQ(YuvPlanes(i420)[1], std::vector<uint8_t>(4, 60));
  EXPECT_EQ(YuvPlanes(i420)[2], std::vector<uint8_t>(4, 190));
  CVPixelBufferRef small = MakeBuffer(kf420, 2, 2, 0);
  ASSERT_TRUE(session_->transferPixelBuffer(i420, small));
  // A 2 x 2 image has one chroma sample. Cr stays 190 although the source is video range and the
  // destination full range: this transfer does not rescale it.
  EXPECT_EQ(YuvPlanes(small)[2], std::vector<uint8_t>(1, 190));
  for (CVPixelBufferRef b : {nv12, i420, small})
    CVPixelBufferRelease(b);
}

// ffmpeg as the colour oracle: the same BGRA frame through swscale.
class PixelTransferOracleTest : public PixelTransferSessionTest {
 protected:
  void SetUp() override {
    // The check comes before the base set-up, so without ffmpeg neither a session nor a directory
    // is created.
    if (system("ffmpeg -version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "ffmpeg not installed";
    PixelTransferSessionTest::SetUp();
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char dir[] = "/tmp/pixtransfer_oracleXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    // gtest also calls TearDown after a skipped SetUp. The directory name is empty then, and the
    // guard keeps rm from being run without a path.
    if (!dir_.empty())
      system(("rm -rf " + dir_).c_str());
  }

  // The oracle's planes for `source` at `dst_w` × `dst_h`.
  std::vector<std::vector<uint8_t>> Oracle(CVPixelBufferRef source,
                                           const std::string& filter,
                                           const char* pixfmt,
                                           size_t dst_w,
                                           size_t dst_h) {
    const size_t w = CVPixelBufferGetWidth(source);
    const size_t h = CVPixelBufferGetHeight(source);
    // The names are reused on each call; the -y option lets ffmpeg overwrite the previous output.
    std::string in = dir_ + "/in.raw", out = dir_ + "/out.raw";
    FILE* f = fopen(in.c_str(), "wb");
    CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    const uint8_t* base =
        static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(source));
    // Writes only the w * 4 pixel bytes of each row, because rawvideo input has no notion of row
    // padding and would shift the following rows.
    for (size_t y = 0; y < h; ++y)
      fwrite(base + y * CVPixelBufferGetBytesPerRow(source), 1, w * 4, f);
    CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    fclose(f);
    const std::string cmd =
        "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(w) +
        "x" + std::to_string(h) + " -i " + in + " -vf " + filter +
        ",format=" + pixfmt + " -f rawvideo -pix_fmt " + pixfmt + " " + out;
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    // A 4:2:0 frame is luma plus two quarter-size chroma planes. This needs even dimensions: 64 x
    // 32 gives 2048 + 2 x 512 = 3072 bytes.
    std::vector<uint8_t> bytes(dst_w * dst_h * 3 / 2);
    f = fopen(out.c_str(), "rb");
    EXPECT_TRUE(f);
    if (f) {
      // A short read is reported and the rest of the vector stays zero, so the plane comparison
      // that follows would normally fail too.
      EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
      fclose(f);
    }
    const size_t luma = dst_w * dst_h, chroma = luma / 4;
    std::vector<std::vector<uint8_t>> planes(3);
    planes[0].assign(bytes.begin(), bytes.begin() + luma);
    // NV12 output alternates Cb and Cr after the luma; it is split here to match the three-plane
    // form that YuvPlanes returns.
    if (strcmp(pixfmt, "nv12") == 0) {
      for (size_t i = 0; i < chroma; ++i) {
        planes[1].push_back(bytes[luma + 2 * i]);
        planes[2].push_back(bytes[luma + 2 * i + 1]);
      }
    } else {
      planes[1].assign(bytes.begin() + luma, bytes.begin() + luma + chroma);
      planes[2].assign(bytes.begin() + luma + chroma, bytes.end());
    }
    return planes;
  }

  // Largest difference between bytes at the same index. Vectors of unequal length give 256, more
  // than two bytes can differ by, so a size mismatch fails whatever byte tolerance the caller
  // sets.
  static int MaxDiff(const std::vector<uint8_t>& a,
                     const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
      return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
      worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
  }

  // Stays empty until the temporary directory exists; TearDown relies on that.
  std::string dir_;
};

TEST_F(PixelTransferOracleTest, UniformBlocksMatchSwscale) {
  struct Case {
    OSType to;
    const char* matrix;
    // Matrix and range named in the filter must agree with the destination's tag and type, or the
    // two sides would convert differently. The size is kept as it is and sampling is
    // nearest-neighbour, which leaves colour conversion as the only thing compared.
    const char* filter;
    bool active;
  } const kCases[] = {
      {k420v, nullptr,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt601:out_range=tv", true},
      {ky420, nullptr,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt601:out_range=tv", true},
      {k420f, nullptr,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt601:out_range=pc", true},
      {kf420, nullptr,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt601:out_range=pc", true},
      {k420v, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt709:out_range=tv", true},
      {ky420, nullptr,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt601:out_range=tv", false},
      {kf420, nullptr,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt601:out_range=pc", false},
      {ky420, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
       "scale=iw:ih:flags=neighbor:out_color_matrix=bt709:out_range=tv", false},
  };
  // 2 × 2 blocks of one colour each, many colours.
  CVPixelBufferRef from = MakeBuffer(kBGRA, 64, 32, 0);
  // Each chroma sample covers one uniform block, so chroma position and filtering cannot cause
  // differences. The values wrap at 256: bx 10, by 1 gives B 381 - 256 = 125, G 223 and R 829 -
  // 768 = 61.
  PaintBgra(from, [](size_t x, size_t y, uint8_t* p) {
    const unsigned bx = x / 2, by = y / 2;
    p[0] = uint8_t(bx * 37 + by * 11);
    p[1] = uint8_t(bx * 13 + by * 53 + 40);
    p[2] = uint8_t(bx * 71 + by * 29 + 90);
    p[3] = 255;
  });
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.filter) + " " + Fourcc(c.to) +
                 (c.active ? "" : " cpu"));
    // An inactive app sends the last three cases through the CPU, which has to meet the same
    // tolerances as the GPU.
    active_ = c.active;
    CVPixelBufferRef to = MakeBuffer(c.to, 64, 32, 0);
    if (c.matrix) {
      // The tag sits on the destination: it is the output's matrix that selects the coefficients.
      CVBufferSetAttachment(to, kCVImageBufferYCbCrMatrixKey, c.matrix,
                            kCVAttachmentMode_ShouldPropagate);
    }
    ASSERT_TRUE(session_->transferPixelBuffer(from, to));
    // Confirms the intended route ran; otherwise a silent fallback could make a GPU case pass on
    // CPU output.
    EXPECT_EQ(session_->lastOutcome().path, c.active ? Path::kGpu : Path::kCpu);
    const bool nv12 = c.to == k420v || c.to == k420f;
    const auto want = Oracle(from, c.filter, nv12 ? "nv12" : "yuv420p", 64, 32);
    const auto got = YuvPlanes(to);
    EXPECT_LE(MaxDiff(got[0], want[0]), 1);
    // Chroma is allowed one step more than luma.
    EXPECT_LE(MaxDiff(got[1], want[1]), 2);
    EXPECT_LE(MaxDiff(got[2], want[2]), 2);
    CVPixelBufferRelease(to);
  }
  CVPixelBufferRelease(from);
}

TEST_F(PixelTransferOracleTest, HalfSizeMatchesBilinearSwscaleOnASmoothFrame) {
  CVPixelBufferRef from = MakeBuffer(kBGRA, 1280, 720, 0);
  PaintBgra(from, [](size_t x, size_t y, uint8_t* p) {
    // The divisors are the largest coordinates, 1279, 719 and their sum 1998, so each channel
    // climbs from 0 to 255 without wrapping. An abrupt jump would make small differences between
    // the two scalers' filters large.
    p[0] = uint8_t(x * 255 / 1279);
    p[1] = uint8_t(y * 255 / 719);
    p[2] = uint8_t((x + y) * 255 / 1998);
    p[3] = 255;
  });
  CVPixelBufferRef to = MakeBuffer(k420v, 640, 360, 0);
  ASSERT_TRUE(session_->transferPixelBuffer(from, to));
  const auto want = Oracle(
      from, "scale=640:360:flags=bilinear:out_color_matrix=bt601:out_range=tv",
      "nv12", 640, 360);
  const auto got = YuvPlanes(to);
  // Scaling adds rounding of its own, so luma gets 2 here instead of the 1 used at equal size.
  EXPECT_LE(MaxDiff(got[0], want[0]), 2);
  EXPECT_LE(MaxDiff(got[1], want[1]), 2);
  EXPECT_LE(MaxDiff(got[2], want[2]), 2);
  CVPixelBufferRelease(from);
  CVPixelBufferRelease(to);
}

}  // namespace
}  // namespace zyc_pixel_transfer_session_metal_impl_test
}  // namespace mavel

namespace mavel {
namespace zyc_pixel_transfer_session_metal_impl_test {
namespace {

TEST(PixelTransferSessionContextTest, TextureTransfersWaitForTheContextsOwner) {
  // The context is shared with the session and stays in the test's hands, since the test has to
  // decide when the encoded work runs.
  std::shared_ptr<ZyCMetalContext> context = ZyCMetalContext::create();
  std::shared_ptr<ZyCPixelTransferSessionMetalImpl> session =
      ZyCPixelTransferSessionMetalImpl::create(context);
  ASSERT_TRUE(session);
  std::unique_ptr<ZyCMetalTexture> red = context->newZyCMetalTexture(4, 4);
  ASSERT_TRUE(red);
  // Painting goes through the pixel buffer behind the texture, so the CPU writes are what the GPU
  // samples later.
  PaintBgra(red->pixelBuffer(), [](size_t, size_t, uint8_t* p) {
    p[0] = 0;
    p[1] = 0;
    p[2] = 255;
    p[3] = 255;
  });
  struct Case {
    OSType to;
    const char* kernel;
    // Red gives luma 81 in BT.601 video range. The blit copies BGRA unchanged, so its first byte
    // is red's blue channel, 0.
    uint8_t first;  // the first byte of plane 0 after the commit
  } const kCases[] = {
      {k420v, "kernelRGBToNV12", 81},
      {ky420, "kernelRGBToI420", 81},
      {kBGRA, "blit", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Fourcc(c.to));
    // The fill of 7 differs from both expected results by more than the tolerance of 1, so old and
    // new contents cannot be confused.
    CVPixelBufferRef to = MakeBuffer(c.to, 4, 4, 7);
    ASSERT_TRUE(session->transferMetalTexture(red->texture(), to));
    // The kernel name is recorded while encoding, so it can be read before the work has run.
    EXPECT_EQ(session->lastOutcome().kernel, c.kernel);
    // Nothing runs until the owner commits the shared buffer.
    CVPixelBufferLockBaseAddress(to, kCVPixelBufferLock_ReadOnly);
    // The pointer is read before and after finish, so the lock is held across both reads.
    const uint8_t* base = static_cast<const uint8_t*>(
        CVPixelBufferGetPlaneCount(to)
            ? CVPixelBufferGetBaseAddressOfPlane(to, 0)
            : CVPixelBufferGetBaseAddress(to));
    EXPECT_EQ(base[0], 7);
    // Runs what the transfer encoded; the destination may hold the result only after this.
    context->finish();
    EXPECT_NEAR(base[0], c.first, 1);
    CVPixelBufferUnlockBaseAddress(to, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferRelease(to);
  }
  // A session made without a context has no shared buffer to encode on.
  std::shared_ptr<ZyCPixelTransferSessionMetalImpl> own =
      ZyCPixelTransferSessionMetalImpl::create();
  CVPixelBufferRef nv12 = MakeBuffer(k420v, 4, 4, 7);
  // The types are ones the first session accepted, so the refusal comes from the missing shared
  // context alone.
  EXPECT_FALSE(own->transferMetalTexture(red->texture(), nv12));
  CVPixelBufferRelease(nv12);
}

}  // namespace
}  // namespace zyc_pixel_transfer_session_metal_impl_test
}  // namespace mavel
