#include "sdk/vexa/cpp/vexa_image_helpers.h"

#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shims/uikit/cg_image.h"

namespace mavel {
namespace vexa_image_helpers_test {
namespace {

using zy_shim::UIImage;

// 2 x 1: red, then blue, both opaque.
std::shared_ptr<UIImage> RedBlue() {
  const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  return UIImage::imageWithCGImage(zy_shim::CGImageCreate(
      2, 1, 8, 32, 8, zy_shim::CGColorSpaceCreateDeviceRGB(),
      zy_shim::kCGImageAlphaLast, px));
}

std::vector<uint8_t> PngOf(const uint8_t* rgba, uint32_t w, uint32_t h) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, rgba, 0, nullptr);
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba, 0,
                                        nullptr));
  return bytes;
}

TEST(VexaImageHelpersTest, ExternalImageIsBgraPixelsOrEmpty) {
  const vexa::internal::VexaImageBuffer out = ConvertToExternalImage(RedBlue());
  EXPECT_EQ(2u, out.width);
  EXPECT_EQ(1u, out.height);
  ASSERT_EQ(8u, out.buffer.size());
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 255, 255, 255, 0, 0, 255}),
            std::vector<uint8_t>(out.buffer.cdata(), out.buffer.cdata() + 8));

  // No image, and an image without a CGImage: the empty buffer.
  const std::shared_ptr<UIImage> kEmpty[] = {
      nullptr,
      std::make_shared<UIImage>(nullptr, 1, zy_shim::UIImageOrientationUp)};
  for (const auto& image : kEmpty) {
    const vexa::internal::VexaImageBuffer none = ConvertToExternalImage(image);
    EXPECT_EQ(0u, none.width);
    EXPECT_EQ(0u, none.height);
    EXPECT_TRUE(none.buffer.empty());
  }
}

TEST(VexaImageHelpersTest, InternalImagesAlwaysComeInAHandle) {
  const uint8_t px[4] = {1, 2, 3, 255};
  const std::vector<uint8_t> png = PngOf(px, 1, 1);
  const std::string path = ::testing::TempDir() + "vexa_image_helpers_" +
                           std::to_string(getpid()) + ".png";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
  const uint8_t junk[3] = {7, 7, 7};
  struct Case {
    const char* name;
    std::shared_ptr<video::ObjcWrapper<UIImage>> handle;
    bool has_image;
  };
  const Case kCases[] = {
      {"path", ConvertToInternalImageWithPath(path), true},
      {"missing path", ConvertToInternalImageWithPath(path + ".none"), false},
      {"bytes",
       ConvertToInternalImageWithData(png.data(),
                                      static_cast<int32_t>(png.size())),
       true},
      {"junk", ConvertToInternalImageWithData(junk, 3), false},
      {"no bytes", ConvertToInternalImageWithData(nullptr, 0), false},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(c.handle) << c.name;
    EXPECT_EQ(c.has_image, c.handle->get() != nullptr) << c.name;
  }
  remove(path.c_str());
}

}  // namespace
}  // namespace vexa_image_helpers_test
}  // namespace mavel
