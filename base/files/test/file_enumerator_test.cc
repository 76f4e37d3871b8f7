/*
 * Checks FileEnumerator against small directory trees built by TempTree. Collect drains an
 * enumerator into a set of root-relative names and reports repeats, strays and runaway walks, so
 * most tests reduce to comparing that set with an expected one. The fixture tests share one layout
 * and cover types, patterns, recursion, entry details and grouping. The loop tests build their own
 * trees, where links or \"..\" lead back to directories already seen.
 */
#include "base/files/file_enumerator.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"

namespace mav_base {
namespace {

using test::TempTree;

// Every path the enumerator returns, relative to root; fails on a repeat.
std::set<std::string> Collect(FileEnumerator& enumerator,
                              const FilePath& root) {
  std::set<std::string> found;
  for (FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    FilePath relative;
    // AppendRelativePath fails unless path lies below root, so an entry outside the tree is
    // reported here. On success the empty relative receives just the part below root, such as
    // sub/c.txt.
    if (path == root || !root.AppendRelativePath(path, &relative)) {
      ADD_FAILURE() << "outside the root: " << path;
      continue;
    }
    // insert returns false in second for a name already in the set, which turns a repeated entry
    // into a test failure without stopping the walk.
    EXPECT_TRUE(found.insert(relative.value()).second) << "twice: " << path;
    // Bounded: a walk that loops fails here instead of hanging.
    if (found.size() > 1000) {
      ADD_FAILURE() << "runaway enumeration";
      break;
    }
  }
  return found;
}

// Three files and two directories sit at the top, with further files one and two levels down.
// SetUp runs anew for each TEST_F, so a test may change the tree, as the one that sets file times
// does.
class FileEnumeratorTest : public testing::Test {
 protected:
  void SetUp() override {
    tree_.WriteFile("a.txt", "aaaa");
    tree_.WriteFile("b.log", "b");
    tree_.WriteFile(".hidden", "h");
    tree_.WriteFile("sub/c.txt", "c");
    tree_.WriteFile("sub/deeper/d.txt", "d");
    tree_.WriteFile("sub/deeper/e.bin", "e");
    tree_.MakeDirectory("logs.txt");  // a directory that matches *.txt
  }

  std::set<std::string> Enumerate(
      bool recursive,
      int types,
      const std::string& pattern = "",
      FileEnumerator::FolderSearchPolicy policy =
          FileEnumerator::FolderSearchPolicy::kMatchOnly) {
    FileEnumerator enumerator(tree_.root(), recursive, types, pattern, policy);
    return Collect(enumerator, tree_.root());
  }

  TempTree tree_;
};

TEST_F(FileEnumeratorTest, KindsPatternsAndRecursion) {
  using Policy = FileEnumerator::FolderSearchPolicy;
  constexpr int kFiles = FileEnumerator::kFiles;
  constexpr int kDirs = FileEnumerator::kDirectories;
  // Sets are compared whole, so an extra entry fails a case just as a missing one does. Under
  // kMatchOnly, \"s*\" matches sub at the top, and then everything beneath it is returned, even
  // y-less names like sub/deeper/e.bin; \"*.txt\" leaves sub unentered, so sub/c.txt is absent.
  const struct {
    const char* name;
    bool recursive;
    int types;
    const char* pattern;
    Policy policy;
    std::set<std::string> expected;
  } kCases[] = {
      {"top files",
       false,
       kFiles,
       "",
       Policy::kMatchOnly,
       {"a.txt", "b.log", ".hidden"}},
      {"top dirs", false, kDirs, "", Policy::kMatchOnly, {"sub", "logs.txt"}},
      {"all",
       true,
       kFiles | kDirs,
       "",
       Policy::kMatchOnly,
       {"a.txt", "b.log", ".hidden", "sub", "logs.txt", "sub/c.txt",
        "sub/deeper", "sub/deeper/d.txt", "sub/deeper/e.bin"}},
      {"top pattern",
       false,
       kFiles | kDirs,
       "*.txt",
       Policy::kMatchOnly,
       {"a.txt", "logs.txt"}},
      // The pattern holds at the top only; below, everything matches, and
      // unmatched directories are not entered.
      {"match only", true, kFiles, "*.txt", Policy::kMatchOnly, {"a.txt"}},
      {"match only with dirs",
       true,
       kFiles | kDirs,
       "s*",
       Policy::kMatchOnly,
       {"sub", "sub/c.txt", "sub/deeper", "sub/deeper/d.txt",
        "sub/deeper/e.bin"}},
      // The pattern holds at every level, and every directory is entered.
      {"all levels",
       true,
       kFiles,
       "*.txt",
       Policy::kAll,
       {"a.txt", "sub/c.txt", "sub/deeper/d.txt"}},
      {"no escape",
       false,
       kFiles,
       "[ab].*",
       Policy::kMatchOnly,
       {"a.txt", "b.log"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Enumerate(c.recursive, c.types, c.pattern, c.policy), c.expected)
        << c.name;
  }
}

TEST_F(FileEnumeratorTest, InfoOfTheCurrentEntry) {
  // The second element is the modification time, set 0.7 s past 1500000000. The expected value
  // below is the whole second, so GetLastModifiedTime is held to drop the fraction.
  const struct timeval times[2] = {{1500000000, 0}, {1500000000, 700000}};
  ASSERT_EQ(utimes(tree_.Path("a.txt").value().c_str(), times), 0);
  FileEnumerator enumerator(
      tree_.root(), false,
      FileEnumerator::kFiles | FileEnumerator::kDirectories, "a.txt");
  const FilePath path = enumerator.Next();
  ASSERT_EQ(path, tree_.Path("a.txt"));
  const FileEnumerator::FileInfo info = enumerator.GetInfo();
  EXPECT_EQ(info.GetName().value(), "a.txt");
  EXPECT_EQ(info.GetSize(), 4);
  EXPECT_FALSE(info.IsDirectory());
  EXPECT_EQ(info.GetLastModifiedTime(), Time::FromTimeT(1500000000));
  // Asked twice, because an exhausted enumerator has to keep returning the empty path.
  EXPECT_TRUE(enumerator.Next().empty());
  EXPECT_TRUE(enumerator.Next().empty());
}

TEST_F(FileEnumeratorTest, SubdirectoriesAreListedDepthFirst) {
  FileEnumerator enumerator(tree_.root(), true, FileEnumerator::kFiles);
  std::vector<std::string> order;
  for (FilePath path = enumerator.Next(); !path.empty();
       path = enumerator.Next()) {
    order.push_back(path.DirName().BaseName().value());
  }
  // The entries of one directory come together.
  std::vector<std::string> runs;
  // Collapses neighbouring equal names, so root, root, root, sub, deeper, deeper becomes three
  // runs. If sub came up between the two files of deeper, there would be more than three. The
  // order of the directories themselves is not checked.
  for (const std::string& dir : order) {
    if (runs.empty() || runs.back() != dir)
      runs.push_back(dir);
  }
  EXPECT_EQ(runs.size(), 3u);
}

TEST(FileEnumeratorLoopTest, LinkToAnAncestorEndsTheWalk) {
  TempTree tree;
  tree.WriteFile("top/x.txt", "x");
  tree.WriteFile("top/sub/y.txt", "y");
  // Inside top/sub, \"..\" resolves to top and \".\" to sub itself, while top/root names top by
  // its full path. All three links lead back into the tree being walked, so following them without
  // remembering visited directories would not end by itself.
  tree.MakeSymlink("top/sub/up", "..");
  tree.MakeSymlink("top/sub/self", ".");
  tree.MakeSymlink("top/root", tree.Path("top").value());
  const FilePath top = tree.Path("top");

  {
    // Links followed: every real directory is entered once.
    FileEnumerator enumerator(
        top, true, FileEnumerator::kFiles | FileEnumerator::kDirectories);
    const std::set<std::string> found = Collect(enumerator, top);
    EXPECT_TRUE(found.count("x.txt"));
    EXPECT_TRUE(found.count("sub/y.txt"));
    // The tree has six entries under top: x.txt, sub, root, sub/y.txt, sub/up and sub/self. The
    // limit leaves the exact set open but catches a walk that goes through the links again and
    // again.
    EXPECT_LE(found.size(), 8u);
  }
  {
    // Links shown: reported as entries of their own, never entered.
    FileEnumerator enumerator(top, true,
                              FileEnumerator::kFiles |
                                  FileEnumerator::kDirectories |
                                  FileEnumerator::kShowSymLinks);
    const std::set<std::string> expected = {"x.txt",     "sub",    "root",
                                            "sub/y.txt", "sub/up", "sub/self"};
    EXPECT_EQ(Collect(enumerator, top), expected);
  }
}

// ".." used to be entered like any directory: a recursive walk that lists
// it climbed out of the tree and, with links shown, never ended.
TEST(FileEnumeratorLoopTest, DotDotIsListedButNeverEntered) {
  TempTree tree;
  // Lies beside top, so a walk that climbed through \"..\" would return an extra name such as
  // ../outside.txt and break the set comparison.
  tree.WriteFile("outside.txt", "o");
  tree.WriteFile("top/sub/y.txt", "y");
  const FilePath top = tree.Path("top");

  // The tree holds no links, so both modes must give the same set.
  const int kModes[] = {0, FileEnumerator::kShowSymLinks};
  for (int mode : kModes) {
    FileEnumerator enumerator(top, true,
                              FileEnumerator::kFiles |
                                  FileEnumerator::kDirectories |
                                  FileEnumerator::kIncludeDotDot | mode);
    const std::set<std::string> expected = {"..", "sub", "sub/..", "sub/y.txt"};
    EXPECT_EQ(Collect(enumerator, top), expected) << mode;
  }

  FileEnumerator flat(
      top, false,
      FileEnumerator::kDirectories | FileEnumerator::kIncludeDotDot);
  // Without recursion sub is listed but not opened, hence no sub/.. here.
  const std::set<std::string> expected = {"..", "sub"};
  EXPECT_EQ(Collect(flat, top), expected);
}

TEST(FileEnumeratorLoopTest, MissingRootGivesNothing) {
  TempTree tree;
  // Construction gives no error for a missing root; the caller just sees an empty path from the
  // first Next.
  FileEnumerator enumerator(tree.Path("missing"), true, FileEnumerator::kFiles);
  EXPECT_TRUE(enumerator.Next().empty());
}

}  // namespace
}  // namespace mav_base
