/*
 * Holds the host's information values and localized texts in one process-wide record, with a
 * single mutex over both. Setters replace a whole map at a time and lookups copy the text out
 * under the lock, so a caller never keeps a reference into a map that may be replaced.
 */
#include "shims/foundation/ns_bundle.h"

#include <mutex>
#include <utility>

namespace zy_shim {

namespace {

struct BundleInfo {
  std::mutex mutex;
  std::map<std::string, std::string> values;
  // Table name to key to text.
  std::map<std::string, std::map<std::string, std::string>> tables;
};

BundleInfo& GetBundleInfo() {
  // Never deleted, so calls made during process exit still find a live mutex and maps.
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

std::string NSBundleMainBundleLocalizedString(const std::string& key,
                                              const std::string& value,
                                              const std::string& table) {
  BundleInfo& info = GetBundleInfo();
  {
    std::lock_guard<std::mutex> lock(info.mutex);
    auto t = info.tables.find(table);
    if (t != info.tables.end()) {
      auto it = t->second.find(key);
      // Presence decides, not content: an entry with an empty text is returned as it is, without
      // falling back.
      if (it != t->second.end())
        return it->second;
    }
  }
  return value.empty() ? key : value;
}

void SetMainBundleLocalizedStrings(const std::string& table,
                                   std::map<std::string, std::string> texts) {
  BundleInfo& bundle = GetBundleInfo();
  std::lock_guard<std::mutex> lock(bundle.mutex);
  bundle.tables[table] = std::move(texts);
}

}  // namespace zy_shim
