/*
 * Checks which creation parameters yield a native frame and what that frame then reports.
 * Parameters go through the factory, or through the free function it forwards to, and the result
 * is compared with the source bytes, texture name or pixel buffer. Several tests release their own
 * buffer reference early, so the later checks also depend on the frame or storage holding one. The
 * lock tests read the buffer's base address, which is null while nobody has it locked, to see
 * whether a lock is in force.
 */
#include "video/mac/Utils/Frame/native_pixel_frame_factory_mac.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/Frame/image_storage_cv.h"
#include "video/mac/Utils/Frame/image_storage_ns_data.h"

namespace mavel {
namespace video {
namespace native_pixel_frame_factory_mac_test {
namespace {

using zy_shim::CVPixelBufferRef;

// Returns a buffer the caller owns and must release. A failed creation is reported but does not
// stop the test, and the result is then whatever the create call left in the pointer, null at
// first.
CVPixelBufferRef NewBuffer(zy_shim::OSType type, size_t w, size_t h) {
  CVPixelBufferRef buffer = nullptr;
  EXPECT_EQ(zy_shim::CVPixelBufferCreate(nullptr, w, h, type, nullptr, &buffer),
            zy_shim::kCVReturnSuccess);
  return buffer;
}

// Byte buffers: the block is copied; without a length it is the picture's
// own layout, and the layout decides what is refused. Each case's source
// block is exactly `source_bytes` long on the heap, so a read past it is a
// fault the sanitizer reports.
TEST(NativePixelFrameFactoryMacTest, ByteBufferLengthsAndRefusals) {
  // A data_length of 0 asks the factory to work the length out. For refused rows buffer_length is
  // unused, because the loop moves on before reading it.
  struct Case {
    const char* name;
    int32_t format;
    int32_t width;
    int32_t height;
    uint32_t data_length;
    size_t source_bytes;
    bool made;
    uint32_t buffer_length;
  };
  const Case kCases[] = {
      {"NV12 4x4 no length", kPixelFormatNV12, 4, 4, 0, 24, true, 24},
      {"I420 640x480 no length", kPixelFormatI420, 640, 480, 0, 460800, true,
       460800},
      // Chroma planes of (w+1)/2 x (h+1)/2: the whole odd-sized block.
      {"I420 641x481 no length", kPixelFormatI420, 641, 481, 0, 463043, true,
       463043},
      // NV12 of odd width is refused, before its block is read.
      {"NV12 5x4 no length", kPixelFormatNV12, 5, 4, 0, 30, false, 0},
      {"BGRA 3x2 no length", kPixelFormatBGRA, 3, 2, 0, 24, true, 24},
      {"RGBA no length", kPixelFormatRGBA, 2, 2, 0, 16, false, 0},
      {"unknown no length", kPixelFormatUnknown, 2, 2, 0, 16, false, 0},
      // A given length is copied as given; short ones are refused.
      {"RGBA with length", kPixelFormatRGBA, 2, 2, 16, 16, true, 16},
      {"I420 one byte short", kPixelFormatI420, 4, 4, 23, 23, false, 0},
  };
  // One factory serves all the rows, which works because it keeps no state between calls.
  auto factory = CreateNativePixelFrameFactory();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_unique<uint8_t[]>(c.source_bytes);
    // The step of 7 is odd, so the pattern repeats only after 256 bytes and neighbouring bytes
    // differ. A copy shifted by one byte would fail the last-byte check.
    for (size_t i = 0; i < c.source_bytes; ++i)
      source[i] = static_cast<uint8_t>(i * 7);
    NativePixelFrameCreateParams params;
    params.buffer_type = kBufferTypeByteBuffer;
    params.pixel_format = c.format;
    params.width = c.width;
    params.height = c.height;
    params.data = source.get();
    params.data_length = c.data_length;
    params.pts = 1234;
    params.rotation = 270;
    std::shared_ptr<NativePixelFrame> frame = factory->Create(params);
    // A mismatch here ends the whole test, not just this row, since the checks below would
    // otherwise dereference a null frame.
    ASSERT_EQ(frame != nullptr, c.made);
    if (!frame)
      continue;
    EXPECT_EQ(frame->GetBufferType(), kBufferTypeByteBuffer);
    EXPECT_EQ(frame->GetBufferLength(), c.buffer_length);
    EXPECT_NE(frame->GetBufferAddress(), source.get());  // A copy.
    // Looking at the last byte shows that the copy reached the end of the block: for the 641x481
    // row that is index 463042. Rows that get here have a buffer_length of at least 16, so the
    // subtraction cannot wrap.
    EXPECT_EQ(frame->GetBufferAddress()[c.buffer_length - 1],
              source[c.buffer_length - 1]);
    EXPECT_EQ(frame->GetColorSpace(), kColorSpaceUnknown);
    EXPECT_EQ(frame->GetColorRange(), kColorRangeUnknown);
    EXPECT_EQ(frame->GetPts(), 1234);
    EXPECT_EQ(frame->GetCapturedFrameInfo().rotation, 270);
    // The rotation given at creation is stored with the captured-frame info; the frame's own
    // rotation is a separate value and stays 0.
    EXPECT_EQ(frame->GetRotation(), 0);
  }
}

TEST(NativePixelFrameFactoryMacTest, TexturesPixelBuffersAndOtherTypes) {
  auto factory = CreateNativePixelFrameFactory();
  NativePixelFrameCreateParams texture;
  texture.buffer_type = kBufferTypeTexture2D;
  texture.texture_id = 17;
  texture.width = 64;
  texture.height = 32;
  std::shared_ptr<NativePixelFrame> from_texture = factory->Create(texture);
  ASSERT_TRUE(from_texture);
  EXPECT_EQ(from_texture->GetBufferType(), kBufferTypeTexture2D);
  // The factory hands the texture wrapper just a name and a size, so this format comes from the
  // frame and not from the parameters.
  EXPECT_EQ(from_texture->GetPixelFormat(), kPixelFormatBGRA);
  EXPECT_EQ(from_texture->GetNativeTexture().texture_id, 17);
  EXPECT_EQ(from_texture->GetWidth(), 64);
  EXPECT_EQ(from_texture->GetBufferAddress(), nullptr);

  // The expected format, colour space and range are derived from the buffer's type alone, as the
  // parameters name none of them. The two NV12 rows differ only in range, and so do the two I420
  // rows.
  struct Case {
    zy_shim::OSType type;
    int32_t format;
    int32_t space;
    int32_t range;
  };
  const Case kCases[] = {
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
       kPixelFormatNV12, kColorSpaceBT601, kColorRangeFull},
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       kPixelFormatNV12, kColorSpaceBT601, kColorRangeVideo},
      {zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange, kPixelFormatI420,
       kColorSpaceBT601, kColorRangeFull},
      {zy_shim::kCVPixelFormatType_420YpCbCr8Planar, kPixelFormatI420,
       kColorSpaceBT601, kColorRangeVideo},
      {zy_shim::kCVPixelFormatType_32BGRA, kPixelFormatBGRA, kColorSpaceUnknown,
       kColorRangeUnknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    // Width and height are left out of the parameters, so the 6 and 4 checked below must have been
    // read from the buffer.
    CVPixelBufferRef buffer = NewBuffer(c.type, 6, 4);
    NativePixelFrameCreateParams params;
    params.buffer_type = kBufferTypePixelBuffer;
    params.data = buffer;
    std::shared_ptr<NativePixelFrame> frame = factory->Create(params);
    zy_shim::CVPixelBufferRelease(buffer);  // The storage retains it.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetBufferType(), kBufferTypePixelBuffer);
    EXPECT_EQ(frame->GetCVPixelBuffer(), buffer);
    EXPECT_EQ(frame->GetPixelFormat(), c.format);
    EXPECT_EQ(frame->GetWidth(), 6);
    EXPECT_EQ(frame->GetHeight(), 4);
    EXPECT_EQ(frame->GetColorSpace(), c.space);
    EXPECT_EQ(frame->GetColorRange(), c.range);
  }

  // A buffer of another layout still makes a frame, without an image.
  CVPixelBufferRef argb = NewBuffer(zy_shim::kCVPixelFormatType_32ARGB, 2, 2);
  NativePixelFrameCreateParams params;
  params.buffer_type = kBufferTypePixelBuffer;
  params.data = argb;
  std::shared_ptr<NativePixelFrame> frame = factory->Create(params);
  ASSERT_TRUE(frame);
  // With no image behind it the frame cannot give the buffer back, even though one was passed in.
  EXPECT_EQ(frame->GetCVPixelBuffer(), nullptr);
  EXPECT_EQ(frame->LockImageFrame(), nullptr);
  zy_shim::CVPixelBufferRelease(argb);

  // These types end in the default branch of the factory's switch, so they are refused by type
  // alone, before any data or size is looked at.
  for (int32_t type :
       std::vector<int32_t>{kBufferTypeTextureExternalOES, kBufferTypeByteArray,
                            kBufferTypeTextureMetal, 42}) {
    NativePixelFrameCreateParams other;
    other.buffer_type = type;
    EXPECT_EQ(factory->Create(other), nullptr) << type;
  }
}

// A pixel-buffer image is readable while its lock is held: planes and
// strides come from the locked buffer; the last holder unlocks it.
TEST(NativePixelFrameFactoryMacTest, LockImageFrameOfAPixelBuffer) {
  // Each row pairs a layout with its plane count: two for NV12 (luma and interleaved chroma),
  // three for I420, one for packed BGRA.
  struct Case {
    zy_shim::OSType type;
    int32_t planes;
  };
  const Case kCases[] = {
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 2},
      {zy_shim::kCVPixelFormatType_420YpCbCr8Planar, 3},
      {zy_shim::kCVPixelFormatType_32BGRA, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    CVPixelBufferRef buffer = NewBuffer(c.type, 10, 6);
    NativePixelFrameCreateParams params;
    params.buffer_type = kBufferTypePixelBuffer;
    params.data = buffer;
    std::shared_ptr<NativePixelFrame> frame = CreateNativePixelFrame(params);
    ASSERT_TRUE(frame);
    std::shared_ptr<const ImageFrame> image = frame->LockImageFrame();
    ASSERT_TRUE(image);
    // The locked image carries no storage reference, so code that gets one should use its plane
    // pointers while holding the image and not reach for the storage.
    EXPECT_EQ(image->storage, nullptr);
    EXPECT_EQ(image->plane_count, c.planes);
    // The test takes a lock of its own so that it can ask the buffer for the addresses it compares
    // with. It is nested inside the one the image holds.
    zy_shim::CVPixelBufferLockBaseAddress(buffer,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
    for (int p = 0; p < c.planes; ++p) {
      // BGRA is not a planar layout, so its address and stride come from the whole-buffer getters
      // instead of the per-plane ones.
      const bool planar = c.planes > 1;
      EXPECT_EQ(image->planes[p],
                planar ? zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, p)
                       : zy_shim::CVPixelBufferGetBaseAddress(buffer));
      // The stride is compared with the buffer's own bytes per row, not with a value computed from
      // the width, because rows may be padded.
      EXPECT_EQ(static_cast<size_t>(image->strides[p]),
                planar ? zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, p)
                       : zy_shim::CVPixelBufferGetBytesPerRow(buffer));
      EXPECT_NE(image->planes[p], nullptr);
    }
    // The test's lock has to go before the image does; left in place it would keep the buffer
    // locked and spoil the null-address checks below.
    zy_shim::CVPixelBufferUnlockBaseAddress(
        buffer, zy_shim::kCVPixelBufferLock_ReadOnly);
    // The frame is still alive here, so it is the end of the image, and not of the frame, that
    // must undo the lock.
    image.reset();
    // Unlocked again: the buffer shows no address to an unlocked reader.
    EXPECT_EQ(zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, 0), nullptr);
    EXPECT_EQ(zy_shim::CVPixelBufferGetBaseAddress(buffer), nullptr);
    zy_shim::CVPixelBufferRelease(buffer);
  }
}

TEST(NativePixelFrameFactoryMacTest, NativeImageOfPixelBufferFramesOnly) {
  CVPixelBufferRef buffer =
      NewBuffer(zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 8, 4);
  NativePixelFrameCreateParams params;
  params.buffer_type = kBufferTypePixelBuffer;
  params.data = buffer;
  std::shared_ptr<NativePixelFrame> frame = CreateNativePixelFrame(params);
  // From here the frame holds the buffer, so the native image is made after the creator has let
  // go.
  zy_shim::CVPixelBufferRelease(buffer);
  // The cast is unchecked: it relies on a pixel-buffer frame handing out a UIImage.
  std::shared_ptr<zy_shim::UIImage> image =
      std::static_pointer_cast<zy_shim::UIImage>(frame->GetNativeImage());
  ASSERT_TRUE(image);
  EXPECT_EQ(zy_shim::CGImageGetWidth(image->CGImage()), 8u);
  EXPECT_EQ(zy_shim::CGImageGetHeight(image->CGImage()), 4u);

  // Exactly one 2x2 BGRA picture: 2 * 2 * 4 = 16 bytes. Fewer would make the factory return null,
  // and the call on its result below would crash.
  std::vector<uint8_t> bytes(16, 0);
  NativePixelFrameCreateParams byte_params;
  byte_params.pixel_format = kPixelFormatBGRA;
  byte_params.width = 2;
  byte_params.height = 2;
  byte_params.data = bytes.data();
  EXPECT_EQ(CreateNativePixelFrame(byte_params)->GetNativeImage(), nullptr);
  NativePixelFrameCreateParams texture;
  texture.buffer_type = kBufferTypeTexture2D;
  EXPECT_EQ(CreateNativePixelFrame(texture)->GetNativeImage(), nullptr);
}

TEST(PlatformImageStorageTest, TypeCastAnswersOnlyItsOwnClass) {
  CVPixelBufferRef buffer = NewBuffer(zy_shim::kCVPixelFormatType_32BGRA, 2, 2);
  auto cv = std::make_shared<ImageStorageCV>(buffer);
  zy_shim::CVPixelBufferRelease(buffer);
  // The content is irrelevant here: four bytes of value 1 merely give the storage something to
  // hold.
  auto bytes = std::make_shared<ImageStorageNSData>(
      std::make_shared<const std::vector<uint8_t>>(4u, 1));
  void* out = nullptr;
  EXPECT_TRUE(cv->TypeCast(ImageStorage::kClassIdPixelBuffer, &out));
  // The cast writes the address of the storage object itself, not that of the pixel buffer it
  // wraps.
  EXPECT_EQ(out, cv.get());
  EXPECT_FALSE(cv->TypeCast(ImageStorage::kClassIdNSData, &out));
  // AsPtr turns a class mismatch into a null pointer, so callers can test the result instead of
  // asking for the class first.
  EXPECT_EQ(ImageStorage::AsPtr<ImageStorageNSData>(cv.get()), nullptr);
  EXPECT_EQ(ImageStorage::AsPtr<ImageStorageNSData>(bytes.get()), bytes.get());
  EXPECT_EQ(cv->GetBufferType(), kBufferTypePixelBuffer);
  EXPECT_EQ(bytes->GetBufferType(), kBufferTypeByteBuffer);
  EXPECT_EQ(cv->GetCVPixelBuffer(), buffer);

  // Locked once, however often asked; unlocked only while locked.
  EXPECT_TRUE(cv->Lock());
  // The second call must return true without locking the platform buffer again.
  EXPECT_TRUE(cv->Lock());
  EXPECT_NE(zy_shim::CVPixelBufferGetBaseAddress(buffer), nullptr);
  // One Unlock has to be enough after two Locks. If the second Lock had reached the platform, the
  // buffer would still be locked and show an address.
  cv->Unlock();
  EXPECT_EQ(zy_shim::CVPixelBufferGetBaseAddress(buffer), nullptr);
  // With the flag already clear this returns early, as does the Unlock that the destructor makes
  // later.
  cv->Unlock();
}

}  // namespace
}  // namespace native_pixel_frame_factory_mac_test
}  // namespace video
}  // namespace mavel
