// Test helper: points the app sandbox at a fresh temporary directory for the
// life of the object, so that persistent stores write there, and goes back
// to the environment's root afterwards. One at a time; on the test's main
// thread.
#ifndef MAVEL_BASE_CORE_TEST_SCOPED_SANDBOX_ROOT_H_
#define MAVEL_BASE_CORE_TEST_SCOPED_SANDBOX_ROOT_H_

#include <string>

#include "base/files/test/temp_tree.h"
#include "shims/foundation/ns_path_utilities.h"

namespace mavel {
namespace test {

class ScopedSandboxRoot {
 public:
  ScopedSandboxRoot() { zy_shim::SetSandboxRoot(tree_.root().value()); }
  ~ScopedSandboxRoot() { zy_shim::SetSandboxRoot(std::string()); }
  ScopedSandboxRoot(const ScopedSandboxRoot&) = delete;
  ScopedSandboxRoot& operator=(const ScopedSandboxRoot&) = delete;

  const std::string& root() const { return tree_.root().value(); }
  // Where the suite of a domain is kept.
  std::string SuitePath(const std::string& suite) const {
    return root() + "/Library/Preferences/" + suite + ".defaults";
  }

 private:
  mav_base::test::TempTree tree_;
};

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_TEST_SCOPED_SANDBOX_ROOT_H_
