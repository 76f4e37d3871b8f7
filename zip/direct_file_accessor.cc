#include "zip/direct_file_accessor.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/files/eintr_wrapper.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"

namespace mav_zip {
namespace internal {

namespace {

using mav_base::HandleEintr;
using mav_base::ScopedFD;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The directory that holds the last component of `path` (relative to
// `src_dir`), and that component's name in `name` ("." for the source
// directory itself). Every directory below src_dir is opened from the one
// above it with O_NOFOLLOW, so an entry swapped for a symbolic link after a
// listing saw it cannot lead the job out of the tree; src_dir itself is
// taken as the caller gave it. A path that could climb out ("..") is
// refused with EACCES. An invalid descriptor, errno set, on failure.
ScopedFD OpenParentBelow(const FilePath& src_dir,
                         const FilePath& path,
                         std::string* name) {
  if (path.ReferencesParent()) {
    errno = EACCES;
    return ScopedFD();
  }
  ScopedFD parent(HandleEintr([&] {
    return open(src_dir.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }));
  *name = ".";
  // Empty and "." components name the directory they are in.
  std::string_view rest = path.value();
  while (parent.is_valid() && !rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash + 1);
    if (component.empty() || component == ".")
      continue;
    if (*name != ".") {
      const int fd = HandleEintr(
          [&] { return openat(parent.get(), name->c_str(), kDirectoryFlags); });
      parent.reset(fd);
    }
    name->assign(component);
  }
  return parent;
}

// Opens the file at `path` when it is a regular file (see OpenParentBelow);
// an invalid File, after an error line, otherwise.
File OpenRegularFileBelow(const FilePath& src_dir, const FilePath& path) {
  std::string name;
  const ScopedFD parent = OpenParentBelow(src_dir, path, &name);
  ScopedFD fd;
  if (parent.is_valid()) {
    // O_NONBLOCK: a pipe swapped in after the listing must not hold the job
    // in open(); a regular file reads the same with it.
    fd.reset(HandleEintr([&] {
      return openat(parent.get(), name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }));
  }
  // What the listing saw may have been replaced since; only what is open
  // now counts.
  struct stat stat_info;
  if (!fd.is_valid() || fstat(fd.get(), &stat_info) != 0) {
    PLOG(ERROR) << "Cannot open '" << path << "'";
    return File();
  }
  if (S_ISDIR(stat_info.st_mode)) {
    LOG(ERROR) << "Cannot open '" << path << "': It is a directory";
    return File();
  }
  if (!S_ISREG(stat_info.st_mode)) {
    LOG(ERROR) << "Cannot open '" << path << "': Not a regular file";
    return File();
  }
  return File(std::move(fd));
}

}  // namespace

DirectFileAccessor::DirectFileAccessor(FilePath src_dir)
    : src_dir_(std::move(src_dir)) {}

DirectFileAccessor::~DirectFileAccessor() = default;

bool DirectFileAccessor::Open(Paths paths, std::vector<File>* files) {
  DCHECK(files);
  files->reserve(files->size() + paths.size());
  for (const FilePath& path : paths)
    files->push_back(OpenRegularFileBelow(src_dir_, path));
  return true;
}

bool DirectFileAccessor::List(const FilePath& path,
                              std::vector<FilePath>* files,
                              std::vector<FilePath>* subdirs) {
  DCHECK(files);
  DCHECK(subdirs);
  std::string name;
  const ScopedFD parent = OpenParentBelow(src_dir_, path, &name);
  // Opened without following a link, like every step below the source
  // directory: a directory swapped for a link lists nothing.
  ScopedFD fd;
  if (parent.is_valid()) {
    fd.reset(HandleEintr(
        [&] { return openat(parent.get(), name.c_str(), kDirectoryFlags); }));
  }
  DIR* const dir = fd.is_valid() ? fdopendir(fd.get()) : nullptr;
  if (!dir) {
    PLOG(ERROR) << "Cannot list '" << path << "'";
    return true;
  }
  // The stream owns the descriptor now.
  (void)fd.release();
  // Entries are looked at, not followed, so that links can be left out: one
  // back to an ancestor would loop, one elsewhere would pack outside files.
  while (const struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    struct stat stat_info;
    if (fstatat(dirfd(dir), entry->d_name, &stat_info, AT_SYMLINK_NOFOLLOW) !=
        0) {
      continue;
    }
    if (S_ISDIR(stat_info.st_mode))
      subdirs->push_back(path.Append(entry->d_name));
    else if (S_ISREG(stat_info.st_mode))
      files->push_back(path.Append(entry->d_name));
    // Links and special files are not packed.
  }
  closedir(dir);
  return true;
}

bool DirectFileAccessor::GetInfo(const FilePath& path, Info* info) {
  DCHECK(info);
  std::string name;
  const ScopedFD parent = OpenParentBelow(src_dir_, path, &name);
  // A link is described as itself: it is never a directory to enter.
  struct stat stat_info;
  if (!parent.is_valid() || fstatat(parent.get(), name.c_str(), &stat_info,
                                    AT_SYMLINK_NOFOLLOW) != 0) {
    LOG(ERROR) << "Cannot get info of '" << path << "'";
    return false;
  }
  File::Info file_info;
  file_info.FromStat(stat_info);
  info->is_directory = file_info.is_directory;
  info->last_modified = file_info.last_modified;
  return true;
}

}  // namespace internal
}  // namespace mav_zip
