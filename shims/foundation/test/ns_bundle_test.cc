#include "shims/foundation/ns_bundle.h"

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

TEST(NSBundleTest, LocalizedTextsFallBackAsThePlatformDoes) {
  SetMainBundleLocalizedStrings("", {{"unsettable", "cannot be set"}});
  SetMainBundleLocalizedStrings("Other", {{"unsettable", "other table"}});
  struct Case {
    const char* key;
    const char* value;
    const char* table;
    const char* text;
  } const kCases[] = {
      {"unsettable", "", "", "cannot be set"},
      {"unsettable", "default", "", "cannot be set"},
      {"unsettable", "", "Other", "other table"},
      {"missing", "", "", "missing"},
      {"missing", "default", "", "default"},
      {"unsettable", "", "NoSuchTable", "unsettable"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.text,
              NSBundleMainBundleLocalizedString(c.key, c.value, c.table));
  }
  SetMainBundleLocalizedStrings("", {});
  SetMainBundleLocalizedStrings("Other", {});
  EXPECT_EQ("unsettable",
            NSBundleMainBundleLocalizedString("unsettable", "", ""));
}

}  // namespace
}  // namespace zy_shim
