/*
 * Checks that the device orientation starts as portrait and reads back exactly as set, even for
 * the cast value 9.
 */
#include <gtest/gtest.h>

#include "shims/uikit/ui_device.h"

namespace zy_shim {
namespace {

TEST(UIDeviceOrientationTest, HeldAsTheHostSetsIt) {
  EXPECT_EQ(UIDeviceOrientationPortrait, UIDeviceCurrentDeviceOrientation());
  for (UIDeviceOrientation o :
       {UIDeviceOrientationLandscapeLeft, UIDeviceOrientationFaceDown,
        UIDeviceOrientationUnknown, static_cast<UIDeviceOrientation>(9)}) {
    UIDeviceSetOrientation(o);
    EXPECT_EQ(o, UIDeviceCurrentDeviceOrientation());
  }
  // Restores the process-wide value that the first check expects.
  UIDeviceSetOrientation(UIDeviceOrientationPortrait);
}

}  // namespace
}  // namespace zy_shim
