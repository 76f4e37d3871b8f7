#include "shims/foundation/document_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(DocumentDirectoryTest, EveryHelperNamesItsSandboxDirectory) {
  SetSandboxRoot(root_);
  struct Case {
    const char* name;
    const char* (*helper)();
    std::string expected;
    bool created;
  };
  const Case kCases[] = {
      {"home", getHomeDirectory, root_, true},
      {"documents", getDocumentDirectory, root_ + "/Documents", true},
      {"caches", getCachesDirectory, root_ + "/Library/Caches", true},
      {"temporary", getTemporaryDirectory, root_ + "/tmp/", true},
      {"pictures", getPicturesDirectory, root_ + "/Pictures", false},
      {"downloads", getDownloadsDirectory, root_ + "/Downloads", false},
  };
  std::vector<const char*> texts;
  for (const Case& c : kCases) {
    const char* text = c.helper();
    ASSERT_NE(text, nullptr) << c.name;
    EXPECT_EQ(std::string(text), c.expected) << c.name;
    struct stat st;
    EXPECT_EQ(stat(text, &st) == 0, c.created) << c.name;
    texts.push_back(text);
  }
  // Each helper keeps its own text while the others run.
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(std::string(texts[i]), kCases[i].expected) << kCases[i].name;

  ASSERT_NE(GetSearchPathDirectory(NSPicturesDirectory), nullptr);
  EXPECT_EQ(std::string(GetSearchPathDirectory(NSPicturesDirectory)),
            root_ + "/Pictures");
  EXPECT_EQ(GetSearchPathDirectory(static_cast<NSSearchPathDirectory>(5)),
            nullptr);
}

}  // namespace
}  // namespace zy_shim
