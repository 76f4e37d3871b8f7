#include "zip/direct_file_accessor.h"

#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "zip/test/archive_checker.h"
#include "zip/zip.h"

namespace mav_zip {
namespace internal {
namespace {

using mav_base::test::TempTree;

constexpr char kSecret[] = "outside secret";

std::string ReadAll(File& file) {
  std::string contents;
  char buffer[256];
  int n;
  while ((n = file.ReadAtCurrentPos(buffer, sizeof(buffer))) > 0)
    contents.append(buffer, n);
  return contents;
}

// A tree to pack, src/, and outside/ beside it with a file name of src/ and
// other contents.
class SwapTree {
 public:
  SwapTree() {
    tree_.WriteFile("src/first.txt", "first");
    tree_.WriteFile("src/logs/today.txt", "today");
    tree_.WriteFile("outside/today.txt", kSecret);
    tree_.WriteFile("outside/secret.txt", kSecret);
  }

  const TempTree& tree() const { return tree_; }
  FilePath src() const { return tree_.Path("src"); }
  FilePath archive() const { return tree_.Path("out.zip"); }

  // src/`relative` becomes a link to outside/`target`.
  void SwapForLink(const std::string& relative,
                   const std::string& target) const {
    const std::string path = tree_.Path("src/" + relative).value();
    ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0) << relative;
    tree_.MakeSymlink("src/" + relative,
                      tree_.Path("outside/" + target).value());
  }

  void SwapForPipe(const std::string& relative) const {
    const std::string path = tree_.Path("src/" + relative).value();
    ASSERT_EQ(remove(path.c_str()), 0) << relative;
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << relative;
  }

 private:
  TempTree tree_;
};

TEST(DirectFileAccessorTest, OpensOnlyRegularFilesBelowTheSource) {
  const SwapTree trees;
  trees.tree().MakeDirectory("src/empty");
  trees.SwapForLink("first.txt", "secret.txt");
  trees.tree().MakeSymlink("src/via", trees.tree().Path("outside").value());
  trees.SwapForPipe("logs/today.txt");
  trees.tree().WriteFile("src/logs/kept.txt", "kept");

  const struct {
    const char* path;
    const char* contents;  // null: refused
  } kCases[] = {
      {"logs/kept.txt", "kept"},
      {"./logs//kept.txt", "kept"},
      {"first.txt.old", "first"},
      {"first.txt", nullptr},       // a link to an outside file
      {"via/secret.txt", nullptr},  // through a link to an outside directory
      {"logs/today.txt", nullptr},  // a pipe: refused, and open() returns
      {"empty", nullptr},           // a directory
      {"../outside/secret.txt", nullptr},
      {"missing.txt", nullptr},
  };
  DirectFileAccessor accessor(trees.src());
  std::vector<FilePath> paths;
  for (const auto& c : kCases)
    paths.emplace_back(c.path);
  std::vector<File> files;
  ASSERT_TRUE(accessor.Open(paths, &files));
  ASSERT_EQ(files.size(), std::size(kCases));
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& c = kCases[i];
    ASSERT_EQ(files[i].IsValid(), c.contents != nullptr) << c.path;
    if (c.contents) {
      EXPECT_EQ(ReadAll(files[i]), c.contents) << c.path;
    }
  }
}

// Wraps the direct accessor and changes the tree once, right after a given
// call for a given path returned: between the walk's listing of an entry
// and its opening.
class SwappingAccessor : public FileAccessor {
 public:
  SwappingAccessor(const FilePath& src_dir,
                   std::string call,
                   FilePath at,
                   std::function<void()> swap)
      : direct_(src_dir),
        call_(std::move(call)),
        at_(std::move(at)),
        swap_(std::move(swap)) {}

  bool Open(Paths paths, std::vector<File>* files) override {
    return direct_.Open(paths, files);
  }
  bool List(const FilePath& path,
            std::vector<FilePath>* files,
            std::vector<FilePath>* subdirs) override {
    const bool listed = direct_.List(path, files, subdirs);
    SwapAfter("List", path);
    return listed;
  }
  bool GetInfo(const FilePath& path, Info* info) override {
    const bool got = direct_.GetInfo(path, info);
    SwapAfter("GetInfo", path);
    return got;
  }

  bool swapped() const { return swapped_; }

 private:
  void SwapAfter(const std::string& call, const FilePath& path) {
    if (swapped_ || call != call_ || path != at_)
      return;
    swapped_ = true;
    swap_();
  }

  DirectFileAccessor direct_;
  const std::string call_;
  const FilePath at_;
  const std::function<void()> swap_;
  bool swapped_ = false;
};

// An entry replaced after the walk saw it is never followed out of the
// tree: the job fails the way it does for any file it cannot open, or the
// replaced directory lists nothing. Either way nothing from outside/ is in
// what the job leaves on disk.
TEST(DirectFileAccessorTest, EntrySwappedAfterListingIsNotFollowed) {
  const struct {
    const char* name;
    const char* call;  // the swap comes right after this call...
    const char* at;    // ...for this path
    std::function<void(const SwapTree&)> swap;
    bool zipped;
    const char* names;  // what the archive holds, as `unzip -Z1` lists it
  } kCases[] = {
      {"file swapped for a link to an outside file", "List", "logs",
       [](const SwapTree& t) { t.SwapForLink("logs/today.txt", "secret.txt"); },
       false, "first.txt\nlogs/\n"},
      {"file swapped for a pipe", "List", "logs",
       [](const SwapTree& t) { t.SwapForPipe("logs/today.txt"); }, false,
       "first.txt\nlogs/\n"},
      {"directory on the file's path swapped for a link", "List", "logs",
       [](const SwapTree& t) { t.SwapForLink("logs", ""); }, false,
       "first.txt\nlogs/\n"},
      {"directory swapped before its entry is written", "List", "",
       [](const SwapTree& t) { t.SwapForLink("logs", ""); }, false,
       "first.txt\n"},
      {"directory swapped before it is listed", "GetInfo", "logs",
       [](const SwapTree& t) { t.SwapForLink("logs", ""); }, true,
       "first.txt\nlogs/\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const SwapTree trees;
    SwappingAccessor accessor(trees.src(), c.call, FilePath(c.at),
                              [&] { c.swap(trees); });
    ZipParams params;
    params.src_dir = trees.src();
    params.dest_file = trees.archive();
    params.file_accessor = &accessor;
    EXPECT_EQ(Zip(params), c.zipped);
    ASSERT_TRUE(accessor.swapped());

    // A failed job still closes what it wrote; read it back whole.
    const std::string archive = test::ShellQuote(trees.archive().value());
    std::string names;
    ASSERT_EQ(test::RunCommand("unzip -Z1 " + archive, &names), 0);
    EXPECT_EQ(names, c.names);
    std::string contents;
    ASSERT_EQ(test::RunCommand("unzip -p " + archive, &contents), 0);
    EXPECT_EQ(contents, "first");
  }
}

}  // namespace
}  // namespace internal
}  // namespace mav_zip
