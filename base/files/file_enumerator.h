// FileEnumerator walks a directory, optionally recursively, and returns the
// entries that match a glob pattern and the wanted kinds. Directories are
// listed depth first, the last one found next; entries of one directory come
// in readdir order.
//
// Loops cannot happen: without kShowSymLinks links are followed but every
// directory (by device and inode) is entered once; with kShowSymLinks links
// are reported as entries and never followed. ".." is reported with
// kIncludeDotDot but never entered.
//
// An enumerator belongs to one thread at a time.
#ifndef BASE_FILES_FILE_ENUMERATOR_H_
#define BASE_FILES_FILE_ENUMERATOR_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <set>
#include <utility>
#include <vector>

#include "base/containers/circular_deque.h"
#include "base/files/file_path.h"
#include "base/time/time.h"

namespace mav_base {

class FileEnumerator {
 public:
  // One entry: its stat record (lstat with kShowSymLinks; zeroed when the
  // call failed) and its name.
  class FileInfo {
   public:
    FileInfo();
    ~FileInfo();

    bool IsDirectory() const;
    // The last component only.
    FilePath GetName() const { return filename_; }
    int64_t GetSize() const { return stat_.st_size; }
    // Whole seconds.
    Time GetLastModifiedTime() const;
    const struct stat& stat() const { return stat_; }

   private:
    friend class FileEnumerator;

    struct stat stat_;
    FilePath filename_;
  };

  enum FileType {
    kFiles = 1 << 0,
    kDirectories = 1 << 1,
    kIncludeDotDot = 1 << 2,
    kShowSymLinks = 1 << 4,
  };

  // Where the pattern applies. kMatchOnly: in the root only; deeper levels
  // list everything. kAll: at every level, while still descending into
  // directories that do not match.
  enum class FolderSearchPolicy {
    kMatchOnly = 0,
    kAll = 1,
  };

  // `file_type` is a bit set of FileType. An empty pattern matches every
  // name; otherwise names are matched with fnmatch.
  FileEnumerator(const FilePath& root_path, bool recursive, int file_type);
  FileEnumerator(const FilePath& root_path,
                 bool recursive,
                 int file_type,
                 const FilePath::StringType& pattern);
  FileEnumerator(const FilePath& root_path,
                 bool recursive,
                 int file_type,
                 const FilePath::StringType& pattern,
                 FolderSearchPolicy folder_search_policy);
  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;
  ~FileEnumerator();

  // The next entry's full path; empty at the end.
  FilePath Next();
  // The entry that Next returned last.
  FileInfo GetInfo() const;

 private:
  bool IsPatternMatched(const FilePath& name) const;
  // Records a directory as entered; false when it was entered before.
  bool MarkVisited(const struct stat& stat_info);

  FilePath root_path_;
  const bool recursive_;
  const int file_type_;
  FilePath::StringType pattern_;
  const FolderSearchPolicy folder_search_policy_;

  std::vector<FileInfo> directory_entries_;
  size_t current_directory_entry_ = 0;

  std::set<std::pair<dev_t, ino_t>> visited_directories_;
  // Directories still to list; the last one found is listed next.
  circular_deque<FilePath> pending_paths_;
};

}  // namespace mav_base

#endif  // BASE_FILES_FILE_ENUMERATOR_H_
