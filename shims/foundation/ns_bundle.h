// Stand-in for the main bundle's information dictionary on Linux. An app
// there has no bundle, so the host sets the record once at start-up
// ("CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName",
// "CFBundleShortVersionString" …); before that, every key is missing.
// Thread-safe.
#ifndef SHIMS_FOUNDATION_NS_BUNDLE_H_
#define SHIMS_FOUNDATION_NS_BUNDLE_H_

#include <map>
#include <string>

namespace zy_shim {

// -[[NSBundle mainBundle] objectForInfoDictionaryKey:] for string values:
// false when the key is missing (*value untouched).
bool NSBundleMainBundleObjectForInfoDictionaryKey(const std::string& key,
                                                  std::string* value);

// Linux only: replaces the whole record.
void SetMainBundleInfoDictionary(std::map<std::string, std::string> info);

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_BUNDLE_H_
