#include "shims/foundation/ns_bundle.h"

#include <mutex>
#include <utility>

namespace zy_shim {

namespace {

struct BundleInfo {
  std::mutex mutex;
  std::map<std::string, std::string> values;
};

BundleInfo& GetBundleInfo() {
  static BundleInfo* info = new BundleInfo;
  return *info;
}

}  // namespace

bool NSBundleMainBundleObjectForInfoDictionaryKey(const std::string& key,
                                                  std::string* value) {
  BundleInfo& info = GetBundleInfo();
  std::lock_guard<std::mutex> lock(info.mutex);
  auto it = info.values.find(key);
  if (it == info.values.end())
    return false;
  *value = it->second;
  return true;
}

void SetMainBundleInfoDictionary(std::map<std::string, std::string> info) {
  BundleInfo& bundle = GetBundleInfo();
  std::lock_guard<std::mutex> lock(bundle.mutex);
  bundle.values = std::move(info);
}

}  // namespace zy_shim
