#include "shims/uikit/ui_device.h"

#include <sys/utsname.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace zy_shim {

namespace {

constexpr const char* kOsReleasePaths[] = {"/etc/os-release",
                                           "/usr/lib/os-release"};

std::string Trim(const std::string& s) {
  const char* kSpace = " \t\r\n";
  const size_t b = s.find_first_not_of(kSpace);
  if (b == std::string::npos)
    return std::string();
  const size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string OsReleaseVersionId(const std::string& os_release) {
  std::istringstream in(os_release);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    const std::string kKey = "VERSION_ID=";
    if (line.compare(0, kKey.size(), kKey) != 0)
      continue;
    std::string value = Trim(line.substr(kKey.size()));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::string();
}

std::string UIDeviceCurrentDeviceSystemVersion() {
  for (const char* path : kOsReleasePaths) {
    std::ifstream file(path);
    if (!file)
      continue;
    std::stringstream text;
    text << file.rdbuf();
    const std::string version = OsReleaseVersionId(text.str());
    if (!version.empty())
      return version;
    break;
  }
  struct utsname name;
  if (uname(&name) != 0)
    return std::string();
  return name.release;
}

namespace {
std::atomic<long> g_orientation{UIDeviceOrientationPortrait};
}  // namespace

UIDeviceOrientation UIDeviceCurrentDeviceOrientation() {
  return static_cast<UIDeviceOrientation>(
      g_orientation.load(std::memory_order_relaxed));
}

void UIDeviceSetOrientation(UIDeviceOrientation orientation) {
  g_orientation.store(orientation, std::memory_order_relaxed);
}

namespace {
std::atomic<long> g_interface_orientation{UIInterfaceOrientationPortrait};
}  // namespace

const char UIDeviceOrientationDidChangeNotification[] =
    "UIDeviceOrientationDidChangeNotification";
const char UIApplicationDidChangeStatusBarOrientationNotification[] =
    "UIApplicationDidChangeStatusBarOrientationNotification";

UIInterfaceOrientation UIApplicationStatusBarOrientation() {
  return static_cast<UIInterfaceOrientation>(g_interface_orientation.load());
}

void UIApplicationSetStatusBarOrientation(UIInterfaceOrientation orientation) {
  g_interface_orientation.store(orientation);
}

}  // namespace zy_shim
