/*
 * Works with a stack of directories and a buffer of entries. Next hands out directory_entries_ one
 * by one; when they run out it pops a path from pending_paths_, reads that whole directory, closes
 * it, and pushes the subdirectories it met for later. From then on root_path_ names the directory
 * in the buffer, not the root given at construction, because Next joins it with each entry's name.
 */
#include "base/files/file_enumerator.h"

#include <dirent.h>
#include <fnmatch.h>
#include <string.h>

#include "base/logging.h"

namespace mav_base {

FileEnumerator::FileInfo::FileInfo() {
  memset(&stat_, 0, sizeof(stat_));
}

FileEnumerator::FileInfo::~FileInfo() = default;

bool FileEnumerator::FileInfo::IsDirectory() const {
  return S_ISDIR(stat_.st_mode);
}

Time FileEnumerator::FileInfo::GetLastModifiedTime() const {
  return Time::FromTimeT(stat_.st_mtime);
}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type)
    : FileEnumerator(root_path,
                     recursive,
                     file_type,
                     FilePath::StringType(),
                     FolderSearchPolicy::kMatchOnly) {}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type,
                               const FilePath::StringType& pattern)
    : FileEnumerator(root_path,
                     recursive,
                     file_type,
                     pattern,
                     FolderSearchPolicy::kMatchOnly) {}

FileEnumerator::FileEnumerator(const FilePath& root_path,
                               bool recursive,
                               int file_type,
                               const FilePath::StringType& pattern,
                               FolderSearchPolicy folder_search_policy)
    : recursive_(recursive),
      file_type_(file_type),
      pattern_(pattern),
      folder_search_policy_(folder_search_policy) {
  // Without links shown, a link back to the root must not enter it again.
  if (recursive && !(file_type_ & kShowSymLinks)) {
    // stat, not lstat: a root that is itself a link is recorded under the directory it leads to,
    // the same key a link back to it would produce.
    struct stat stat_info;
    if (stat(root_path.value().c_str(), &stat_info) == 0)
      MarkVisited(stat_info);
  }
  pending_paths_.push_back(root_path);
}

FileEnumerator::~FileEnumerator() = default;

bool FileEnumerator::IsPatternMatched(const FilePath& name) const {
  return pattern_.empty() ||
         fnmatch(pattern_.c_str(), name.value().c_str(), FNM_NOESCAPE) == 0;
}

bool FileEnumerator::MarkVisited(const struct stat& stat_info) {
  // Inode numbers repeat across file systems (every mount root may be
  // inode 2), so the device is part of the key.
  return visited_directories_.emplace(stat_info.st_dev, stat_info.st_ino)
      .second;
}

FilePath FileEnumerator::Next() {
  // Before the first call the buffer is empty, so the index lies past its end and the loop loads
  // the root. At the end it stays past the end, so further calls return an empty path again.
  ++current_directory_entry_;

  // Repeats because a directory may fail to open or hold no wanted entry; the next pending one is
  // then tried.
  while (current_directory_entry_ >= directory_entries_.size()) {
    if (pending_paths_.empty())
      return FilePath();

    root_path_ = pending_paths_.back().StripTrailingSeparators();
    pending_paths_.pop_back();

    DIR* dir = opendir(root_path_.value().c_str());
    if (!dir)
      continue;

    directory_entries_.clear();
    current_directory_entry_ = 0;

    const bool show_links = (file_type_ & kShowSymLinks) != 0;
    while (struct dirent* dent = readdir(dir)) {
      const bool is_dot_dot = strcmp(dent->d_name, "..") == 0;
      if (strcmp(dent->d_name, ".") == 0)
        continue;
      if (is_dot_dot && !(file_type_ & kIncludeDotDot))
        continue;

      FileInfo info;
      info.filename_ = FilePath(dent->d_name);
      const bool matched = IsPatternMatched(info.filename_);
      // Under kMatchOnly an unmatched directory is not entered either: with *.txt, a directory
      // named sub in the root is skipped with its content. Under kAll it is still pushed below,
      // though not listed.
      if (folder_search_policy_ == FolderSearchPolicy::kMatchOnly && !matched)
        continue;
      if (!recursive_ && !matched)
        continue;

      const FilePath full_path = root_path_.Append(info.filename_);
      const int rv = show_links ? lstat(full_path.value().c_str(), &info.stat_)
                                : stat(full_path.value().c_str(), &info.stat_);
      // A zeroed mode is not a directory, so a dangling link followed by stat is listed under
      // kFiles and not entered.
      if (rv < 0)
        memset(&info.stat_, 0, sizeof(info.stat_));

      // In the condition below MarkVisited comes last because it records as well as tests: it may
      // run only for a directory about to be pushed.
      const bool is_dir = info.IsDirectory();
      // ".." leads out of the tree: listed when asked for, never entered.
      if (recursive_ && is_dir && !is_dot_dot &&
          (show_links || MarkVisited(info.stat_))) {
        pending_paths_.push_back(full_path);
      }

      if (matched && ((is_dir && (file_type_ & kDirectories)) ||
                      (!is_dir && (file_type_ & kFiles)))) {
        directory_entries_.push_back(std::move(info));
      }
    }
    closedir(dir);

    // Below the first level everything matches.
    if (folder_search_policy_ == FolderSearchPolicy::kMatchOnly)
      pattern_.clear();
  }

  return root_path_.Append(
      directory_entries_[current_directory_entry_].filename_);
}

FileEnumerator::FileInfo FileEnumerator::GetInfo() const {
  // Stops the process when called before the first Next or after Next returned the empty path, as
  // the index then points at no entry.
  CHECK_LT(current_directory_entry_, directory_entries_.size());
  return directory_entries_[current_directory_entry_];
}

}  // namespace mav_base
