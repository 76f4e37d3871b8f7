#include "shims/foundation/document_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "shims/foundation/ns_path_utilities.h"

namespace zy_shim {
namespace {

// Saves and restores the variables the sandbox root comes from.
class DocumentDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      saved_[name] = value ? value : "";
      had_[name] = value != nullptr;
    }
    char dir[] = "/tmp/document_directory_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
  }
  void TearDown() override {
    SetSandboxRoot("");
    for (const char* name : kVariables) {
      if (had_[name])
        setenv(name, saved_[name].c_str(), 1);
      else
        unsetenv(name);
    }
    system(("rm -rf '" + root_ + "'").c_str());
  }

  static constexpr const char* kVariables[] = {"KORA_SANDBOX_ROOT",
                                               "XDG_DATA_HOME", "HOME"};
  std::map<std::string, std::string> saved_;
  std::map<std::string, bool> had_;
  std::string root_;
};

TEST_F(DocumentDirectoryTest, IsTheSandboxDocumentsPerThread) {
  SetSandboxRoot(root_);
  const char* documents = getDocumentDirectory();
  ASSERT_NE(documents, nullptr);
  EXPECT_EQ(std::string(documents), root_ + "/Documents");
  struct stat st;
  EXPECT_EQ(stat(documents, &st), 0);

  // Each thread has its own text.
  std::string other;
  std::thread([&] { other = getDocumentDirectory(); }).join();
  EXPECT_EQ(other, root_ + "/Documents");
  EXPECT_EQ(std::string(documents), root_ + "/Documents");

  // Without a root of its own the sandbox comes from the environment.
  SetSandboxRoot("");
  setenv("KORA_SANDBOX_ROOT", (root_ + "/env").c_str(), 1);
  documents = getDocumentDirectory();
  ASSERT_NE(documents, nullptr);
  EXPECT_EQ(std::string(documents), root_ + "/env/Documents");
}

}  // namespace
}  // namespace zy_shim
