// FilePath: the one path type of the system. A UTF-8 byte string with "/" as
// the only separator, and pure string operations on it: none of them touch
// the file system. A plain value; copy it freely and use it on any thread.
#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <stddef.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace mav_base {

class FilePath {
 public:
  using StringType = std::string;
  using CharType = char;
  using StringPieceType = StringPiece;

  // The separator, and its length counted with the terminating NUL.
  static constexpr CharType kSeparators[] = "/";
  static constexpr size_t kSeparatorsLength = 2;
  static constexpr CharType kCurrentDirectory[] = ".";
  static constexpr CharType kParentDirectory[] = "..";
  static constexpr CharType kExtensionSeparator = '.';

  FilePath();
  // Cut at the first NUL byte: a path never holds one.
  explicit FilePath(StringPieceType path);
  FilePath(const FilePath& that);
  FilePath(FilePath&& that) noexcept;
  FilePath& operator=(const FilePath& that);
  FilePath& operator=(FilePath&& that) noexcept;
  ~FilePath();

  bool operator==(const FilePath& that) const { return path_ == that.path_; }
  bool operator!=(const FilePath& that) const { return path_ != that.path_; }

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }

  static bool IsSeparator(CharType character);

  // The path without trailing separators; the first character always stays,
  // and exactly "//" keeps both.
  [[nodiscard]] FilePath StripTrailingSeparators() const;
  // The path without its last component: "." when nothing is left.
  [[nodiscard]] FilePath DirName() const;
  // The last component; "/" for the root.
  [[nodiscard]] FilePath BaseName() const;
  // The components from the root down: "/a/b" gives "/", "a", "b".
  void GetComponents(std::vector<StringType>* components) const;

  // Whether this path's components are a proper prefix of child's.
  bool IsParent(const FilePath& child) const;
  // As IsParent; when it holds and `path` is given, appends the remaining
  // components of child to *path.
  bool AppendRelativePath(const FilePath& child, FilePath* path) const;

  // Joins as text: an absolute component is not refused ("a" + "/b" is
  // "a//b").
  [[nodiscard]] FilePath Append(StringPieceType component) const;
  [[nodiscard]] FilePath Append(const FilePath& component) const;
  [[nodiscard]] FilePath AppendASCII(StringPieceType component) const;

  // The extension of the last component, dot included; double extensions
  // such as ".tar.gz" and ".user.js" count as one. A name whose only dot is
  // its first character (".profile") has none.
  StringType Extension() const;
  // Only the text from the last dot.
  StringType FinalExtension() const;
  [[nodiscard]] FilePath RemoveExtension() const;

  // Whether a component could climb to the parent directory: "..", or one
  // made only of dots and whitespace that holds "..".
  bool ReferencesParent() const;

  // The text when it is all ASCII, else the empty string.
  std::string MaybeAsASCII() const;
  std::string AsUTF8Unsafe() const { return path_; }
  static FilePath FromUTF8Unsafe(StringPiece utf8) { return FilePath(utf8); }

 private:
  void StripTrailingSeparatorsInternal();

  StringType path_;
};

std::ostream& operator<<(std::ostream& out, const FilePath& file_path);

}  // namespace mav_base

#endif  // BASE_FILES_FILE_PATH_H_
