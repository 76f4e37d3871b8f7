// Images through the C++ room face: snapshots handed to listeners as BGRA
// pixels, and the watermark's image from a file or encoded bytes.
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/vexa/cpp/vexa_cloud.h"
#include "sdk/vexa/cpp/vexa_cloud_converters.h"
#include "shims/uikit/cg_image.h"
#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace vexa_cloud_images_test {
namespace {

using zy_shim::UIImage;
using ImageHandle = std::shared_ptr<video::ObjcWrapper<UIImage>>;

// 2 x 1: red, then blue, both opaque.
std::shared_ptr<UIImage> RedBlue() {
  // Four bytes per pixel in red, green, blue, alpha order, so the listeners' BGRA output can't be
  // a plain copy of this array.
  const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  // 8 bits per component and 32 per pixel, so a row of 2 pixels takes 8 bytes with no padding.
  return UIImage::imageWithCGImage(zy_shim::CGImageCreate(
      2, 1, 8, 32, 8, zy_shim::CGColorSpaceCreateDeviceRGB(),
      zy_shim::kCGImageAlphaLast, px));
}

// Encodes one opaque pixel as PNG with libpng's simplified API, in two passes: the first only
// measures, the second writes into a buffer of that size.
std::vector<uint8_t> OnePixelPng() {
  const uint8_t rgba[4] = {1, 2, 3, 255};
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = 1;
  png.height = 1;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng stores the bytes needed in size and writes nothing. The row stride
  // of 0 lets it work out the stride from width and format.
  png_image_write_to_memory(&png, nullptr, &size, 0, rgba, 0, nullptr);
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba, 0,
                                        nullptr));
  return bytes;
}

// Keeps each snapshot report with a copy of its pixels.
class SnapshotPixels : public IVexaCloudCallback {
 public:
  void onSnapshotComplete(const char* user,
                          VexaVideoStreamType type,
                          char* data,
                          uint32_t length,
                          uint32_t width,
                          uint32_t height,
                          VexaVideoPixelFormat format) override {
    // The user must not be null, since a std::string is built from it. Enum values are logged as
    // numbers.
    events.push_back(
        std::string(user) + " type=" + std::to_string(type) +
        " length=" + std::to_string(length) + " size=" + std::to_string(width) +
        "x" + std::to_string(height) + " format=" + std::to_string(format));
    // Copies the bytes, because the test reads them after the callback has returned. With null
    // data both ends of the range are null, so the copy becomes empty and no offset is added to a
    // null pointer.
    pixels.assign(data, data ? data + length : data);
  }
  std::vector<std::string> events;
  std::vector<char> pixels;
};

// An image's pixels reach every listener as BGRA; an image without pixels
// reaches none.
TEST(VexaCloudImagesTest, SnapshotWithAnImageGivesItsPixels) {
  VexaCloud::VexaCloudPipelineClient client;
  SnapshotPixels first;
  SnapshotPixels second;
  client.AddCallback(&first);
  client.AddCallback(&second);
  // The events are checked right after this call with no wait, so the adapter has to deliver
  // before it returns.
  client.OnSnapshotComplete(
      "agent", VexaVideoStreamTypeSub,
      std::make_shared<video::ObjcWrapper<UIImage>>(RedBlue(), false));
  // The length is in bytes: 2 x 1 pixels x 4 bytes = 8.
  const std::vector<std::string> expected = {
      "agent type=2 length=8 size=2x1 format=3"};
  // Red 255,0,0,255 becomes 0,0,255,255 in BGRA, and blue 0,0,255,255 becomes 255,0,0,255. As
  // signed chars each 255 reads as -1.
  const std::vector<char> bgra = {0, 0, -1, -1, -1, 0, 0, -1};
  for (const SnapshotPixels* l : {&first, &second}) {
    EXPECT_EQ(l->events, expected);
    EXPECT_EQ(l->pixels, bgra);
  }

  // The handle and its UIImage both exist here and only the CGImage inside is null, so this covers
  // missing pixels and not a missing handle.
  client.OnSnapshotComplete(
      "agent", VexaVideoStreamTypeBig,
      std::make_shared<video::ObjcWrapper<UIImage>>(
          std::make_shared<UIImage>(nullptr, 1, zy_shim::UIImageOrientationUp),
          false));
  // Still the one event from the first snapshot.
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_EQ(second.events.size(), 1u);
}

// The watermark's image: none without a source, else a handle, holding the
// image when the file reads or the bytes decode.
TEST(VexaCloudImagesTest, WatermarkImageFromAFileOrBytes) {
  const std::vector<uint8_t> png = OnePixelPng();
  // The process id keeps test processes running side by side from sharing a file.
  const std::string path = ::testing::TempDir() + "vexa_cloud_images_" +
                           std::to_string(getpid()) + ".png";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
  const std::string missing = path + ".none";
  const char junk[4] = {7, 7, 7, 7};
  const char* bytes = reinterpret_cast<const char*>(png.data());
  const uint32_t length = static_cast<uint32_t>(png.size());
  // handle tells whether a wrapper is expected at all, and image whether that wrapper holds an
  // image. Type 0 reads source as a path, with the length left at 0; types 1 and 2 read it as
  // length encoded bytes.
  struct Case {
    const char* name;
    const char* source;
    uint32_t length;
    int32_t type;
    bool handle;
    bool image;
  } const kCases[] = {
      {"no source", nullptr, 8, 0, false, false},
      {"no source, bytes", nullptr, 8, 1, false, false},
      {"file", path.c_str(), 0, 0, true, true},
      {"missing file", missing.c_str(), 0, 0, true, false},
      {"encoded bytes", bytes, length, 1, true, true},
      {"encoded bytes, type 2", bytes, length, 2, true, true},
      {"bytes that do not decode", junk, 4, 1, true, false},
      {"bytes cut short", bytes, length / 2, 1, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ImageHandle handle = ToNativeImage(c.source, c.length, c.type, 5, 5);
    // A missing file or undecodable bytes still give a wrapper with a null image, so the two
    // levels are checked apart, and the image only when there is a wrapper to ask.
    ASSERT_EQ(handle != nullptr, c.handle);
    if (handle) {
      EXPECT_EQ(handle->get() != nullptr, c.image);
    }
  }
  unlink(path.c_str());
}

}  // namespace
}  // namespace vexa_cloud_images_test
}  // namespace mavel
