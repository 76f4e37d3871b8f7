// Test helper: a fresh directory under the system temporary directory,
// removed with everything in it when the helper goes out of scope, and small
// writers for building trees in it. Removal does not use the code under
// test.
#ifndef BASE_FILES_TEST_TEMP_TREE_H_
#define BASE_FILES_TEST_TEMP_TREE_H_

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_path.h"

namespace mav_base {
namespace test {

class TempTree {
 public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mav-files-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    // Resolved, so that comparisons with canonical paths hold.
    root_ = FilePath(std::filesystem::canonical(pattern).string());
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_.value(), ignored);
  }

  const FilePath& root() const { return root_; }
  FilePath Path(const std::string& relative) const {
    return root_.Append(relative);
  }

  // Writes `contents` at root/relative, making the parents.
  FilePath WriteFile(const std::string& relative,
                     const std::string& contents) const {
    const FilePath path = Path(relative);
    std::filesystem::create_directories(path.DirName().value());
    std::ofstream out(path.value(), std::ios::binary | std::ios::trunc);
    out << contents;
    return path;
  }

  FilePath MakeDirectory(const std::string& relative) const {
    const FilePath path = Path(relative);
    std::filesystem::create_directories(path.value());
    return path;
  }

  // root/relative -> target (taken as it is).
  FilePath MakeSymlink(const std::string& relative,
                       const std::string& target) const {
    const FilePath path = Path(relative);
    EXPECT_EQ(symlink(target.c_str(), path.value().c_str()), 0) << relative;
    return path;
  }

  static std::string Read(const FilePath& path) {
    std::ifstream in(path.value(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }

  static bool IsSymlink(const FilePath& path) {
    struct stat info;
    return lstat(path.value().c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

 private:
  FilePath root_;
};

}  // namespace test
}  // namespace mav_base

#endif  // BASE_FILES_TEST_TEMP_TREE_H_
