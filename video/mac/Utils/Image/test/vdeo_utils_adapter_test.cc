/*
 * Checks who keeps an image alive when it is passed around in a handle. Weak pointers serve as
 * probes: they show whether the image still exists without holding it.
 */
#include "video/mac/Utils/Image/vdeo_utils_adapter.h"

#include <stdint.h>

#include <gtest/gtest.h>

namespace mavel {
namespace video {
namespace {

using namespace zy_shim;

TEST(VdeoUtilsAdapterTest, CreateImageHoldsASolidImageStrongly) {
  auto handle = VdeoUtilsAdapter::CreateImage({0, 0, 0, 1}, 64, 48);
  ASSERT_TRUE(handle);
  // The handle is the image's only owner.
  std::weak_ptr<UIImage> watch = handle->get();
  std::shared_ptr<UIImage> image = handle->get();
  ASSERT_TRUE(image);
  EXPECT_EQ(64, image->size().width);
  EXPECT_EQ(48, image->size().height);
  uint8_t rgba[4];
  CGImageShimReadRGBA(image->CGImage(), 63, 47, rgba);
  // The channels are unsigned, so a sum of 0 proves that each one is 0.
  EXPECT_EQ(0, rgba[0] + rgba[1] + rgba[2]);
  EXPECT_EQ(255, rgba[3]);
  // Once the local pointer is gone only the handle can keep the image, so the probe must still be
  // live here and expire after the next reset.
  image.reset();
  EXPECT_FALSE(watch.expired());
  handle.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(VdeoUtilsAdapterTest, EmptySizeGivesAHandleAroundNoImage) {
  // Covers a zero in either dimension and a negative one. The handle itself must exist even then;
  // only its content is empty.
  for (auto [w, h] : {std::pair{0, 64}, std::pair{64, 0}, std::pair{-1, 2}}) {
    auto handle = VdeoUtilsAdapter::CreateImage({1, 1, 1, 1}, w, h);
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->get()) << w << "x" << h;
  }
}

TEST(ObjcWrapperTest, WeakHandleDoesNotKeepTheObject) {
  auto image = ZyCImageUtils::createImageWithColor({1, 0, 0, 1}, 2, 2);
  ObjcWrapper<UIImage> strong(image, false);
  ObjcWrapper<UIImage> weak(image, true);
  EXPECT_EQ(image, weak.get());
  std::weak_ptr<UIImage> watch = image;
  image.reset();
  EXPECT_TRUE(weak.get());  // the strong handle still holds it
  // Made from the pointer another handle returns; that temporary ends with this statement and adds
  // no lasting owner.
  ObjcWrapper<UIImage> only_weak(strong.get(), true);
  // Replacing the strong handle drops the last owner, so both weak handles must now read empty.
  strong = ObjcWrapper<UIImage>(nullptr, false);
  EXPECT_FALSE(weak.get());
  EXPECT_FALSE(only_weak.get());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace video
}  // namespace mavel
