// Stand-in for the main bundle's information dictionary on Linux. An app
// there has no bundle, so the host sets the record once at start-up
// ("CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName",
// "CFBundleShortVersionString" …); before that, every key is missing.
// Its localized texts are set the same way (none until then). Thread-safe.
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

// -[[NSBundle mainBundle] localizedStringForKey:value:table:] (an empty
// `table` is the default one): the text the host set for the key in that
// table; without one, `value` when it is not empty, else the key itself, as
// the platform answers for a missing entry.
std::string NSBundleMainBundleLocalizedString(const std::string& key,
                                              const std::string& value,
                                              const std::string& table);

// Linux only: the localized texts of one table (empty: the default one),
// replacing what it held.
void SetMainBundleLocalizedStrings(const std::string& table,
                                   std::map<std::string, std::string> texts);

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_BUNDLE_H_
