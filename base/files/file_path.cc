/*
 * Splits, joins and tests path strings by searching for separators and dots, without system calls.
 * DirName and BaseName are the base: each strips trailing separators from a copy and then cuts at
 * the last separator left. GetComponents calls the two in turn until DirName returns its own
 * input, and AppendRelativePath, IsParent and ReferencesParent work on the resulting list, so they
 * judge whole components and not raw text. The extension methods cut at a dot that two local
 * helpers locate. StripTrailingSeparatorsInternal edits path_ in place and is applied to copies;
 * the public const methods return new values.
 */
#include "base/files/file_path.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "base/strings/string_util.h"

namespace mav_base {

namespace {

using StringType = FilePath::StringType;

// Of a compound extension such as ".tar.gz", only these double forms count.
constexpr const char* kCommonDoubleExtensions[] = {"user.js"};
constexpr const char* kCommonDoubleExtensionSuffixes[] = {"gz", "z", "bz2",
                                                          "bz"};

// The position of the dot of the last extension of `path`, or npos; "." and
// ".." have none.
StringType::size_type FinalExtensionSeparatorPosition(const StringType& path) {
  // Both names consist of dots alone, so rfind would report a dot that starts no extension.
  if (path == FilePath::kCurrentDirectory || path == FilePath::kParentDirectory)
    return StringType::npos;
  return path.rfind(FilePath::kExtensionSeparator);
}

// As above, but a short known double extension ("a.tar.gz") moves the
// position to its first dot.
StringType::size_type ExtensionSeparatorPosition(const StringType& path) {
  const StringType::size_type last_dot = FinalExtensionSeparatorPosition(path);
  // With the dot at 0 there is nothing before it to search, and last_dot - 1 would wrap round to
  // npos.
  if (last_dot == StringType::npos || last_dot == 0)
    return last_dot;

  const StringType::size_type penultimate_dot =
      path.rfind(FilePath::kExtensionSeparator, last_dot - 1);
  // One less than kSeparatorsLength, so that the terminating NUL is not searched for as a second
  // separator.
  const StringType::size_type last_separator = path.find_last_of(
      FilePath::kSeparators, StringType::npos, FilePath::kSeparatorsLength - 1);
  // The earlier dot counts only inside the last component. In "a.d/b.gz" the dots are at 1 and 5
  // and the separator at 3, so the result is 5.
  if (penultimate_dot == StringType::npos ||
      (last_separator != StringType::npos &&
       penultimate_dot < last_separator)) {
    return last_dot;
  }

  const StringPiece after_penultimate =
      StringPiece(path).substr(penultimate_dot + 1);
  for (const char* extension : kCommonDoubleExtensions) {
    if (EqualsCaseInsensitiveASCII(after_penultimate, extension))
      return penultimate_dot;
  }

  const StringPiece last_extension = StringPiece(path).substr(last_dot + 1);
  // In "a.tar.gz" the dots are at 1 and 5, so the middle has 3 characters and the result is 1.
  // "a.patch.gz" has a middle of 5 and gives its last dot, 7; "a..gz" has a middle of 0 and gives
  // 2.
  const StringType::size_type middle_length = last_dot - penultimate_dot - 1;
  for (const char* suffix : kCommonDoubleExtensionSuffixes) {
    if (EqualsCaseInsensitiveASCII(last_extension, suffix) &&
        middle_length >= 1 && middle_length <= 4) {
      return penultimate_dot;
    }
  }
  return last_dot;
}

// Whether `component` is made only of dots and whitespace and holds "..".
bool IsParentLikeComponent(const StringType& component) {
  if (component.find(FilePath::kParentDirectory) == StringType::npos)
    return false;
  // "..." and ".. " qualify; "a..b" holds ".." but has other characters.
  return component.find_first_not_of(". \n\r\t") == StringType::npos;
}

}  // namespace

FilePath::FilePath() = default;

// Because path_ holds no NUL, value().c_str() hands a system call the whole path and not a shorter
// one.
FilePath::FilePath(StringPieceType path) {
  const StringPieceType::size_type nul = path.find('\0');
  path_.assign(path.data(), nul == StringPieceType::npos ? path.size() : nul);
}

FilePath::FilePath(const FilePath& that) = default;
// Being noexcept lets a std::vector<FilePath> move its elements when it grows, where it would
// otherwise copy them.
FilePath::FilePath(FilePath&& that) noexcept = default;
FilePath& FilePath::operator=(const FilePath& that) = default;
FilePath& FilePath::operator=(FilePath&& that) noexcept = default;
FilePath::~FilePath() = default;

// static
bool FilePath::IsSeparator(CharType character) {
  return character == kSeparators[0];
}

void FilePath::StripTrailingSeparatorsInternal() {
  // The first character is never removed, so "/" stays the root. Exactly
  // two separators name an implementation-defined root and stay; three or
  // more shrink to one.
  if (path_ == "//")
    return;
  StringType::size_type length = path_.size();
  while (length > 1 && IsSeparator(path_[length - 1]))
    --length;
  path_.resize(length);
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath copy(*this);
  copy.StripTrailingSeparatorsInternal();
  return copy;
}

// Trailing separators go first, so that "a/b/" loses "b" and not just its last slash. "/", "//"
// and "." each return themselves, and the loops in GetComponents and CreateDirectoryAndGetError
// rely on that to end.
FilePath FilePath::DirName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();

  const StringType::size_type last_separator = new_path.path_.find_last_of(
      kSeparators, StringType::npos, kSeparatorsLength - 1);
  if (last_separator == StringType::npos) {
    new_path.path_.clear();
  } else if (last_separator == 0) {
    // For "/a" the separator is itself the parent, so it stays.
    new_path.path_.resize(1);
  } else if (last_separator == 1 && IsSeparator(new_path.path_[0])) {
    // For "//a" both separators stay, because "//" is a root of its own.
    new_path.path_.resize(2);
  } else {
    new_path.path_.resize(last_separator);
  }

  // "a//b" was cut at its last separator to "a/"; this second pass makes it "a".
  new_path.StripTrailingSeparatorsInternal();
  if (new_path.path_.empty())
    new_path.path_.push_back(kCurrentDirectory[0]);
  return new_path;
}

FilePath FilePath::BaseName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();

  const StringType::size_type last_separator = new_path.path_.find_last_of(
      kSeparators, StringType::npos, kSeparatorsLength - 1);
  // After stripping, a separator in last place means the path is a root, "/" or "//", which is
  // returned whole.
  if (last_separator != StringType::npos &&
      last_separator < new_path.path_.size() - 1) {
    new_path.path_.erase(0, last_separator + 1);
  }
  return new_path;
}

// Peels components off the end and reverses them at the finish. "a/b/" and "./a//b" both give "a",
// "b"; an empty path and "." give an empty list.
void FilePath::GetComponents(std::vector<StringType>* components) const {
  components->clear();
  if (path_.empty())
    return;

  std::vector<StringType> reversed;
  FilePath current(*this);
  for (FilePath parent = current.DirName(); parent != current;
       parent = current.DirName()) {
    StringType base = current.BaseName().value();
    // A base made only of separators is no component. "///" has the DirName "/", so the loop runs
    // once for it, and the root is added a single time below.
    if (base.find_first_not_of(kSeparators, 0, kSeparatorsLength - 1) !=
        StringType::npos) {
      reversed.push_back(std::move(base));
    }
    current = std::move(parent);
  }

  // What is left is the root: "/" or "//", or "." for a relative path.
  StringType root = current.BaseName().value();
  if (!root.empty() && root != kCurrentDirectory)
    reversed.push_back(std::move(root));

  components->assign(reversed.rbegin(), reversed.rend());
}

bool FilePath::IsParent(const FilePath& child) const {
  return AppendRelativePath(child, nullptr);
}

bool FilePath::AppendRelativePath(const FilePath& child, FilePath* path) const {
  std::vector<StringType> parent_components;
  std::vector<StringType> child_components;
  GetComponents(&parent_components);
  child.GetComponents(&child_components);

  // An empty list ("" or ".") is parent of nothing, and a child must have more components than the
  // parent. The size test also keeps std::equal within the child's list.
  if (parent_components.empty() ||
      parent_components.size() >= child_components.size()) {
    return false;
  }
  // Whole components are compared, so "/a/b" is no parent of "/a/bc".
  if (!std::equal(parent_components.begin(), parent_components.end(),
                  child_components.begin())) {
    return false;
  }

  if (path) {
    // For "/a" and "/a/b/c" the parent has two components, "/" and "a", so i starts at 2 and "b"
    // and "c" are appended to what *path already holds. On a false return *path is unchanged.
    for (size_t i = parent_components.size(); i < child_components.size();
         ++i) {
      *path = path->Append(child_components[i]);
    }
  }
  return true;
}

FilePath FilePath::Append(StringPieceType component) const {
  StringPieceType appended = component;
  const StringPieceType::size_type nul = component.find('\0');
  if (nul != StringPieceType::npos)
    appended = component.substr(0, nul);

  // The current directory adds nothing to a join: "." with "a" gives "a", not "./a".
  if (path_ == kCurrentDirectory && !appended.empty())
    return FilePath(appended);

  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  // A separator goes only between two non-empty parts that lack one: "" with "a" gives "a", and
  // "/" with "a" gives "/a". An empty component gives this path without its trailing separators.
  if (!appended.empty() && !new_path.path_.empty() &&
      !IsSeparator(new_path.path_.back())) {
    new_path.path_.append(1, kSeparators[0]);
  }
  new_path.path_.append(appended.data(), appended.size());
  return new_path;
}

FilePath FilePath::Append(const FilePath& component) const {
  return Append(StringPieceType(component.value()));
}

FilePath FilePath::AppendASCII(StringPieceType component) const {
  return Append(component);
}

FilePath::StringType FilePath::Extension() const {
  const FilePath base(BaseName());
  // Searching the base name keeps directory dots out: "a.d/b" has no extension.
  const StringType::size_type dot = ExtensionSeparatorPosition(base.path_);
  if (dot == StringType::npos || dot == 0)
    return StringType();
  return base.path_.substr(dot);
}

FilePath::StringType FilePath::FinalExtension() const {
  const FilePath base(BaseName());
  const StringType::size_type dot = FinalExtensionSeparatorPosition(base.path_);
  if (dot == StringType::npos || dot == 0)
    return StringType();
  return base.path_.substr(dot);
}

FilePath FilePath::RemoveExtension() const {
  // This test must come first because the search below covers the whole path: "a.d/b" would
  // otherwise be cut at its directory's dot, to "a".
  if (Extension().empty())
    return *this;
  const StringType::size_type dot = ExtensionSeparatorPosition(path_);
  if (dot == StringType::npos)
    return *this;
  return FilePath(StringPieceType(path_).substr(0, dot));
}

bool FilePath::ReferencesParent() const {
  // A cheap way out for paths without ".." anywhere. "a..b" gets past it and is then settled by
  // the component test.
  if (path_.find(kParentDirectory) == StringType::npos)
    return false;
  std::vector<StringType> components;
  GetComponents(&components);
  return std::any_of(components.begin(), components.end(),
                     IsParentLikeComponent);
}

std::string FilePath::MaybeAsASCII() const {
  // An empty result can mean an empty path or one with non-ASCII bytes; empty() tells them apart.
  return IsStringASCII(path_) ? path_ : std::string();
}

std::ostream& operator<<(std::ostream& out, const FilePath& file_path) {
  return out << file_path.value();
}

}  // namespace mav_base
