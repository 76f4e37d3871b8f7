#include "shims/foundation/ns_file_manager_container.h"

#include <sys/stat.h>

#include <string>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"

namespace zy_shim {
namespace {

TEST(NSFileManagerContainerTest, OnlyAnExistingPlainGroupHasAContainer) {
  mav_base::test::TempTree tree;
  const std::string root = tree.root().value();
  SetAppGroupContainerRoot(root);
  ASSERT_EQ(0, mkdir((root + "/group.app").c_str(), 0700));
  struct Case {
    const char* id;
    bool has_container;
  } const kCases[] = {
      {"group.app", true},
      {"group.missing", false},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"../group.app", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::string url =
        containerURLForSecurityApplicationGroupIdentifier(c.id);
    EXPECT_EQ(c.has_container ? root + "/" + c.id : std::string(), url);
  }
  SetAppGroupContainerRoot(std::string());
}

}  // namespace
}  // namespace zy_shim
