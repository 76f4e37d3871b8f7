/*
 * Pins down how FilePath treats paths as plain text: construction, splitting, joining, extensions,
 * parent checks and encodings. Most tests walk a table of inputs with expected results and print
 * the input when a row fails. The paths need not exist, since the expectations concern only the
 * strings.
 */
#include "base/files/file_path.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

// One input and one expected result, for the operations that turn a path into another path.
struct UnaryCase {
  const char* input;
  const char* expected;
};

TEST(FilePathTest, ConstructionCutsAtFirstNul) {
  // The explicit length carries the bytes after the NUL into StringPiece; from a bare literal they
  // would be lost before FilePath saw them, and the cut would go untested.
  const FilePath path(StringPiece("a\0b", 3));
  EXPECT_EQ(path.value(), "a");
  EXPECT_EQ(FilePath(StringPiece("\0x", 2)).value(), "");
  EXPECT_TRUE(FilePath().empty());
}

TEST(FilePathTest, ConstantsAndEquality) {
  EXPECT_STREQ(FilePath::kSeparators, "/");
  // Counts the terminating NUL as well: one separator plus the terminator makes 2.
  EXPECT_EQ(FilePath::kSeparatorsLength, 2u);
  EXPECT_STREQ(FilePath::kCurrentDirectory, ".");
  EXPECT_STREQ(FilePath::kParentDirectory, "..");
  EXPECT_EQ(FilePath::kExtensionSeparator, '.');
  EXPECT_TRUE(FilePath::IsSeparator('/'));
  EXPECT_FALSE(FilePath::IsSeparator('\\'));

  EXPECT_EQ(FilePath("a/b"), FilePath("a/b"));
  // Equality compares the text, so a trailing separator makes two paths differ even where they
  // would name the same directory.
  EXPECT_NE(FilePath("a/b"), FilePath("a/b/"));
  std::ostringstream out;
  out << FilePath("x/y");
  EXPECT_EQ(out.str(), "x/y");
}

TEST(FilePathTest, StripTrailingSeparatorsKeepsTheRoot) {
  // Exactly two leading slashes are kept, since POSIX lets a system give them a meaning of their
  // own; three or more mean the plain root, so \"///\" shrinks to \"/\".
  const UnaryCase kCases[] = {
      {"a//", "a"},     {"/", "/"}, {"//", "//"},    {"///", "/"},
      {"//a//", "//a"}, {"", ""},   {"a/b/", "a/b"}, {"a", "a"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FilePath(c.input).StripTrailingSeparators().value(), c.expected)
        << c.input;
  }
}

TEST(FilePathTest, DirName) {
  // Trailing separators go first, so \"/a/b/\" gives \"/a\" and not \"/a/b\". A path with a single
  // relative component gives \".\", and a root is its own parent, which means a loop climbing with
  // DirName must stop when the value no longer changes.
  const UnaryCase kCases[] = {
      {"a", "."},   {"/a", "/"},  {"/a/b/", "/a"},  {"//a", "//"},
      {"a/b", "a"}, {"", "."},    {"/", "/"},       {"//", "//"},
      {"a/", "."},  {"/a/", "/"}, {"a/b/c", "a/b"}, {"a//b", "a"},
      {"./a", "."},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FilePath(c.input).DirName().value(), c.expected) << c.input;
}

TEST(FilePathTest, BaseName) {
  const UnaryCase kCases[] = {
      {"/a/b/", "b"}, {"/", "/"},   {"", ""},     {"a", "a"},
      {"//", "//"},   {"a/b", "b"}, {"a//", "a"}, {"/a.txt", "a.txt"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FilePath(c.input).BaseName().value(), c.expected) << c.input;
}

TEST(FilePathTest, GetComponentsFromTheRootDown) {
  const struct {
    const char* input;
    std::vector<std::string> expected;
  } kCases[] = {
      {"/a/b", {"/", "a", "b"}},
      {"a/b", {"a", "b"}},
      {"", {}},
      {"/", {"/"}},
      {"//a", {"//", "a"}},
      {"a//b/", {"a", "b"}},
      {".", {}},
      {"./a", {"a"}},
  };
  for (const auto& c : kCases) {
    // The old element proves that GetComponents replaces the vector's content; the rows that
    // expect no components would otherwise keep it. A leading \".\" yields no component, while a
    // root is kept as one of its own.
    std::vector<std::string> components = {"stale"};
    FilePath(c.input).GetComponents(&components);
    EXPECT_EQ(components, c.expected) << c.input;
  }
}

TEST(FilePathTest, Append) {
  // A leading separator in the component is not merged, so \"a\" + \"/b\" gives \"a//b\". A base
  // of \".\" is replaced by a non-empty component, and a component is cut at its first NUL.
  const struct {
    const char* base;
    StringPiece component;
    const char* expected;
  } kCases[] = {
      {".", "x", "x"},  {"a/", "b", "a/b"},
      {"a", "", "a"},   {"a//", "", "a"},
      {"/", "b", "/b"}, {"a", "/b", "a//b"},
      {"", "b", "b"},   {"a", StringPiece("b\0c", 3), "a/b"},
      {".", "", "."},   {"a/b", "c/d", "a/b/c/d"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FilePath(c.base).Append(c.component).value(), c.expected)
        << c.base << " + " << c.component;
    EXPECT_EQ(FilePath(c.base).Append(FilePath(c.component)).value(),
              c.expected);
    EXPECT_EQ(FilePath(c.base).AppendASCII(c.component).value(), c.expected);
  }
}

TEST(FilePathTest, Extensions) {
  // Extension may span two parts where FinalExtension takes just the last, and RemoveExtension
  // drops what Extension returns: a.tar.gz becomes a. The double form depends on the parts:
  // .abcd.z counts, but .photo.gz, .tar.xz and an empty middle part do not. Dots in directory
  // names are ignored.
  const struct {
    const char* input;
    const char* extension;
    const char* final_extension;
    const char* without_extension;
  } kCases[] = {
      {"archive.TAR.GZ", ".TAR.GZ", ".GZ", "archive"},
      {"a.b.c", ".c", ".c", "a.b"},
      {"a.tar.gz", ".tar.gz", ".gz", "a"},
      {"a.photo.gz", ".gz", ".gz", "a.photo"},
      {"a.user.js", ".user.js", ".js", "a"},
      {"a.USER.JS", ".USER.JS", ".JS", "a"},
      {"x.tar.bz2", ".tar.bz2", ".bz2", "x"},
      {"x.abcd.z", ".abcd.z", ".z", "x"},
      {"x..gz", ".gz", ".gz", "x."},
      {"x.tar.xz", ".xz", ".xz", "x.tar"},
      {"..", "", "", ".."},
      {".", "", "", "."},
      {".bashrc", "", "", ".bashrc"},
      {"noext", "", "", "noext"},
      {"/dir.d/file", "", "", "/dir.d/file"},
      {"/dir.tar/a.gz", ".gz", ".gz", "/dir.tar/a"},
      {"/d/a.txt/", ".txt", ".txt", "/d/a"},
  };
  for (const auto& c : kCases) {
    const FilePath path(c.input);
    EXPECT_EQ(path.Extension(), c.extension) << c.input;
    EXPECT_EQ(path.FinalExtension(), c.final_extension) << c.input;
    EXPECT_EQ(path.RemoveExtension().value(), c.without_extension) << c.input;
  }
}

TEST(FilePathTest, ReferencesParent) {
  // A component counts when it contains \"..\" and otherwise holds nothing but dots and
  // whitespace, so \". ..\" and \"...\" are parent references, while \"..a\" and \"a..\" are
  // ordinary names.
  const struct {
    const char* input;
    bool expected;
  } kCases[] = {
      {"a/../b", true},  {"a/..b", false},   {"..", true},   {"a/. ../b", true},
      {"..a", false},    {"a..", false},     {"a/b", false}, {"/..", true},
      {"a/.. /b", true}, {"a/\t..\n", true}, {"...", true},  {"a/.b./c", false},
      {"", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FilePath(c.input).ReferencesParent(), c.expected) << c.input;
}

TEST(FilePathTest, IsParentAndAppendRelativePath) {
  // Parenthood is strict and goes by whole components: \"/a\" is parent neither of itself nor of
  // \"/ab\", and doubled separators make no difference.
  const struct {
    const char* parent;
    const char* child;
    bool is_parent;
    const char* relative;
  } kCases[] = {
      {"/a", "/a/b/c", true, "base/b/c"}, {"/a", "/a", false, "base"},
      {"/a/b", "/a", false, "base"},      {"/a", "/ab", false, "base"},
      {"a", "a/b", true, "base/b"},       {"/", "/a", true, "base/a"},
      {"", "a", false, "base"},           {"/a/", "/a//b", true, "base/b"},
      {"a", "/a/b", false, "base"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FilePath(c.parent).IsParent(FilePath(c.child)), c.is_parent)
        << c.parent << " of " << c.child;
    // Starts non-empty to show that the remainder is appended to the output, and that the output
    // is left unchanged when the call returns false.
    FilePath relative("base");
    EXPECT_EQ(
        FilePath(c.parent).AppendRelativePath(FilePath(c.child), &relative),
        c.is_parent);
    EXPECT_EQ(relative.value(), c.relative);
  }
}

TEST(FilePathTest, AsciiAndUtf8Forms) {
  EXPECT_EQ(FilePath("abc/d").MaybeAsASCII(), "abc/d");
  // Bytes above 0x7f make the ASCII form empty as a whole, not shortened to \"caf\"; the UTF-8
  // form returns them untouched.
  EXPECT_EQ(FilePath("caf\xc3\xa9").MaybeAsASCII(), "");
  EXPECT_EQ(FilePath("caf\xc3\xa9").AsUTF8Unsafe(), "caf\xc3\xa9");
  EXPECT_EQ(FilePath::FromUTF8Unsafe("\xe6\x97\xa5/x").value(),
            "\xe6\x97\xa5/x");
}

}  // namespace
}  // namespace mav_base
