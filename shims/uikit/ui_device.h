// Stand-in for UIDevice's system version on Linux: the VERSION_ID of
// /etc/os-release (the distribution's release, "12" on Debian 12), or the
// kernel release from uname where the file has none. Thread-safe.
#ifndef SHIMS_UIKIT_UI_DEVICE_H_
#define SHIMS_UIKIT_UI_DEVICE_H_

#include <string>

namespace zy_shim {

// [[UIDevice currentDevice] systemVersion].
std::string UIDeviceCurrentDeviceSystemVersion();

// The VERSION_ID value of an os-release text (quotes removed), or "".
std::string OsReleaseVersionId(const std::string& os_release);

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_DEVICE_H_
