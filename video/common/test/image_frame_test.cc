/*
 * Checks how a frame description is laid over caller-owned bytes, and how a storage object is cast
 * back to its concrete class. The layout tests run tables of formats and sizes through FillImage
 * and compare strides, plane offsets and total length, then cover coded formats and refused input.
 * The storage test uses two small fakes with different class ids to check both the match and the
 * ownership of the cast pointer.
 */
#include "video/common/image_frame.h"

#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace video {
namespace {

// Odd sizes round the chroma planes up. For I420 at 641x481 the chroma stride is 321 and there are
// 241 chroma rows, so a chroma plane takes 77361 bytes: the planes start at 0, 308321 and 385682,
// and the total is 463043. Packed rows have no padding, so RGB at width 641 has a stride of 1923.
TEST(FillImageTest, Layouts) {
  struct Case {
    const char* name;
    int32_t format;
    int32_t width;
    int32_t height;
    int planes;
    std::vector<int32_t> strides;
    // Offsets from the first byte, in plane index order. YV12 expects the same offsets as I420, so
    // the index follows the order in memory and does not tell which chroma plane it is.
    std::vector<size_t> starts;
    uint32_t length;
  };
  const Case kCases[] = {
      {"i420 640x480",
       kPixelFormatI420,
       640,
       480,
       3,
       {640, 320, 320},
       {0, 307200, 384000},
       460800},
      {"i420 641x481",
       kPixelFormatI420,
       641,
       481,
       3,
       {641, 321, 321},
       {0, 308321, 385682},
       463043},
      {"yv12 641x481",
       kPixelFormatYV12,
       641,
       481,
       3,
       {641, 321, 321},
       {0, 308321, 385682},
       463043},
      {"nv12 640x481",
       kPixelFormatNV12,
       640,
       481,
       2,
       {640, 640},
       {0, 307840},
       640 * (481 + 241)},
      {"nv21 640x480",
       kPixelFormatNV21,
       640,
       480,
       2,
       {640, 640},
       {0, 307200},
       460800},
      {"yuv422p 641x480",
       kPixelFormatYUV422P,
       641,
       480,
       3,
       {641, 321, 321},
       {0, 307680, 307680 + 480 * 321},
       307680 + 2 * 480 * 321},
      {"yuy2 640x480", kPixelFormatYUY2, 640, 480, 1, {1280}, {0}, 614400},
      {"uyvy 640x480", kPixelFormatUYVY, 640, 480, 1, {1280}, {0}, 614400},
      {"rgb 641x481", kPixelFormatRGB, 641, 481, 1, {1923}, {0}, 3 * 641 * 481},
      {"bgr 3x1", kPixelFormatBGR, 3, 1, 1, {9}, {0}, 9},
      {"argb 641x481",
       kPixelFormatARGB,
       641,
       481,
       1,
       {2564},
       {0},
       4 * 641 * 481},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Exactly the needed length, so the call below also proves that a buffer with no spare bytes
    // is accepted.
    std::vector<uint8_t> bytes(c.length);
    ImageFrame frame;
    ASSERT_TRUE(
        FillImage(&frame, c.format, c.width, c.height, bytes.data(), c.length));
    EXPECT_EQ(c.format, frame.pixel_format);
    EXPECT_EQ(1, frame.unit);
    EXPECT_EQ(c.width, frame.width);
    EXPECT_EQ(c.height, frame.height);
    EXPECT_EQ(c.length, frame.buffer_length);
    // Stops here on a mismatch, since the loop below indexes the expected vectors by this count.
    ASSERT_EQ(c.planes, frame.plane_count);
    for (int i = 0; i < c.planes; ++i) {
      EXPECT_EQ(c.strides[i], frame.strides[i]) << i;
      EXPECT_EQ(c.starts[i],
                static_cast<size_t>(frame.planes[i] - bytes.data()))
          << i;
    }
    // The layout alone, without bytes and without a size check.
    ImageFrame layout;
    ASSERT_TRUE(FillImage(&layout, c.format, c.width, c.height, nullptr, 0));
    EXPECT_EQ(c.length, layout.buffer_length);
    EXPECT_EQ(nullptr, layout.planes[0]);
    // One byte short.
    ImageFrame short_frame;
    EXPECT_FALSE(FillImage(&short_frame, c.format, c.width, c.height,
                           bytes.data(), c.length - 1));
    // A refused call leaves the frame without a format, so it cannot be taken for a filled one.
    EXPECT_EQ(kPixelFormatUnknown, short_frame.pixel_format);
  }
}

// Compressed data has no size that follows from its dimensions: 641x3 with 10 bytes is accepted
// and keeps a length of 10, with one plane and a stride of 0. The plane points at the caller's
// bytes, not at a copy.
TEST(FillImageTest, CodedFormatsTakeTheGivenLength) {
  uint8_t bytes[10] = {};
  for (int32_t format : {kPixelFormatJPG, kPixelFormatH264}) {
    ImageFrame frame;
    ASSERT_TRUE(FillImage(&frame, format, 641, 3, bytes, sizeof(bytes)));
    EXPECT_EQ(10u, frame.buffer_length);
    EXPECT_EQ(1, frame.plane_count);
    EXPECT_EQ(0, frame.strides[0]);
    EXPECT_EQ(bytes, frame.planes[0]);
  }
}

// Formats with interleaved chroma refuse an odd width, unlike I420, which rounds up. The RGBA row
// needs 65536 * 65536 * 4 = 17179869184 bytes, more than the 32-bit length can hold.
TEST(FillImageTest, Refusals) {
  struct Case {
    const char* name;
    int32_t format;
    int32_t width;
    int32_t height;
  };
  const Case kCases[] = {
      {"nv12 odd width", kPixelFormatNV12, 641, 480},
      {"nv21 odd width", kPixelFormatNV21, 641, 480},
      {"yuy2 odd width", kPixelFormatYUY2, 641, 480},
      {"yuyv odd width", kPixelFormatYUYV, 641, 480},
      {"unknown format", kPixelFormatUnknown, 640, 480},
      {"format past the table", 15, 640, 480},
      {"negative width", kPixelFormatI420, -2, 480},
      {"past 4 GiB", kPixelFormatRGBA, 65536, 65536},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageFrame frame;
    // Null bytes with length 0 ask for the layout alone, so a refusal here comes from the format
    // or the dimensions, not from a short buffer.
    EXPECT_FALSE(FillImage(&frame, c.format, c.width, c.height, nullptr, 0));
    EXPECT_EQ(0, frame.width);
  }
}

class FakeStorage : public ImageStorage {
 public:
  static constexpr int kClassId = kClassIdNSData;
  int32_t GetBufferType() const override { return kBufferTypeByteArray; }
  bool Lock() override { return true; }
  void Unlock() override {}
  // Writes out only on a match. The pointer passes through void*, so the caller must cast it back
  // to the class that the id stands for.
  bool TypeCast(int class_id, void** out) override {
    if (class_id != kClassId)
      return false;
    *out = this;
    return true;
  }
};

// Hides the class id with another one but inherits TypeCast, which still compares with the id of
// FakeStorage. A FakeStorage object therefore refuses a cast to this class.
class OtherStorage : public FakeStorage {
 public:
  static constexpr int kClassId = kClassIdPixelBuffer;
};

TEST(ImageStorageTest, CastsToItsOwnClassOnly) {
  auto storage = std::make_shared<FakeStorage>();
  std::shared_ptr<ImageStorage> base = storage;
  EXPECT_EQ(storage.get(), ImageStorage::AsPtr<FakeStorage>(base.get()));
  EXPECT_EQ(nullptr, ImageStorage::AsPtr<OtherStorage>(base.get()));
  EXPECT_EQ(nullptr, ImageStorage::AsPtr<FakeStorage>(nullptr));
  // The shared cast has to take part in ownership: once base and storage are reset below, this
  // pointer is the last owner, and the call through it needs a living object.
  std::shared_ptr<FakeStorage> shared =
      ImageStorage::AsShared<FakeStorage>(base);
  EXPECT_EQ(storage.get(), shared.get());
  base.reset();
  storage.reset();
  // The cast pointer keeps the storage alive.
  EXPECT_EQ(kBufferTypeByteArray, shared->GetBufferType());
}

}  // namespace
}  // namespace video
}  // namespace mavel
