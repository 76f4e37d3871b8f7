// Stand-in for UIDevice on Linux: the system version is the VERSION_ID of
// /etc/os-release (the distribution's release, "12" on Debian 12), or the
// kernel release from uname where the file has none. The orientation is
// what the host (or a test) sets, portrait until then: a Linux host has no
// sensor. Thread-safe.
#ifndef SHIMS_UIKIT_UI_DEVICE_H_
#define SHIMS_UIKIT_UI_DEVICE_H_

#include <string>

namespace zy_shim {

// [[UIDevice currentDevice] systemVersion].
std::string UIDeviceCurrentDeviceSystemVersion();

// The VERSION_ID value of an os-release text (quotes removed), or "".
std::string OsReleaseVersionId(const std::string& os_release);

// The platform's numbers.
enum UIDeviceOrientation : long {
  UIDeviceOrientationUnknown = 0,
  UIDeviceOrientationPortrait = 1,
  UIDeviceOrientationPortraitUpsideDown = 2,
  UIDeviceOrientationLandscapeLeft = 3,
  UIDeviceOrientationLandscapeRight = 4,
  UIDeviceOrientationFaceUp = 5,
  UIDeviceOrientationFaceDown = 6,
};

// [[UIDevice currentDevice] orientation].
UIDeviceOrientation UIDeviceCurrentDeviceOrientation();
// Linux only: the orientation the device is held in (any value is kept, as
// a test may give one the platform does not know).
void UIDeviceSetOrientation(UIDeviceOrientation orientation);

// The interface (status-bar) orientation: 1 portrait, 2 upside down, 3 and
// 4 the two landscape positions.
enum UIInterfaceOrientation : long {
  UIInterfaceOrientationUnknown = 0,
  UIInterfaceOrientationPortrait = 1,
  UIInterfaceOrientationPortraitUpsideDown = 2,
  UIInterfaceOrientationLandscapeLeft = 4,
  UIInterfaceOrientationLandscapeRight = 3,
};
extern const char UIDeviceOrientationDidChangeNotification[];
extern const char UIApplicationDidChangeStatusBarOrientationNotification[];
// [[UIApplication sharedApplication] statusBarOrientation].
UIInterfaceOrientation UIApplicationStatusBarOrientation();
// Linux only: the interface orientation the app shows (any value is kept).
void UIApplicationSetStatusBarOrientation(UIInterfaceOrientation orientation);

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_DEVICE_H_
