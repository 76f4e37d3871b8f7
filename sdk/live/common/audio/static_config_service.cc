/*
 * Keeps configuration values in one map per type and answers lookups from them. A key that was not
 * set, or was set under another type, gives nullopt, so a caller can tell it from a stored zero or
 * false. SetFromText picks the map by key, not by the look of the value.
 */
#include "sdk/live/common/audio/static_config_service.h"

#include <stdlib.h>

#include "sdk/live/common/audio/live_audio_config.h"

namespace mavel {
namespace live {

StaticConfigService::StaticConfigService() {
  // Reports stay off: these runs are no playback to report.
  SetBool(kDatareportEnable, false);
}

StaticConfigService::~StaticConfigService() = default;

bool StaticConfigService::SetFromText(const std::string& assignment) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos)
    return false;
  TopLevelKey key;
  if (!LookupLiveAudioConfigKey(assignment.substr(0, eq), &key))
    return false;
  const std::string value = assignment.substr(eq + 1);
  switch (key) {
    case kTarnAudioJitterbufferForceUpdateCacheTime:
      if (value != "true" && value != "false")
        return false;
      SetBool(key, value == "true");
      return true;
    case kTarnAudioJitterbufferNormalAccelerateFactor:
    case kTarnAudioJitterbufferFastAccelerateFactor: {
      char* end = nullptr;
      const double d = strtod(value.c_str(), &end);
      // An empty text leaves end on the terminator just as a full parse does, so it needs its own
      // test; "1.5x" stops at the x.
      if (value.empty() || *end)
        return false;
      SetDouble(key, d);
      return true;
    }
    // Keys not listed above are taken as unsigned integers, so a new bool or double key needs its
    // own case.
    default: {
      char* end = nullptr;
      const unsigned long u = strtoul(value.c_str(), &end, 10);
      // strtoul accepts a minus sign and wraps the value, and a 64-bit result of 4294967296 would
      // be cut to 0 by the cast.
      if (value.empty() || *end || value[0] == '-' || u > UINT32_MAX)
        return false;
      SetUint32(key, static_cast<uint32_t>(u));
      return true;
    }
  }
}

std::shared_ptr<IIriselConfigService> StaticConfigService::QueryInterface() {
  return nullptr;
}

void StaticConfigService::Initialize() {}

mav_base::Optional<bool> StaticConfigService::GetBool(TopLevelKey key) {
  auto it = bools_.find(key);
  if (it == bools_.end())
    return mav_base::nullopt;
  return it->second;
}

mav_base::Optional<double> StaticConfigService::GetDouble(TopLevelKey key) {
  auto it = doubles_.find(key);
  if (it == doubles_.end())
    return mav_base::nullopt;
  return it->second;
}

mav_base::Optional<uint32_t> StaticConfigService::GetUint32(TopLevelKey key) {
  auto it = uints_.find(key);
  if (it == uints_.end())
    return mav_base::nullopt;
  return it->second;
}

std::vector<std::string> StaticConfigService::GetStringInfoList(
    TopLevelKey /*key*/) {
  return {};
}

}  // namespace live
}  // namespace mavel
