// DirectFileAccessor: the FileAccessor of a job without one of its own; it
// reads the files below one source directory through the file system.
// Listing leaves out symbolic links and special files (devices, pipes,
// sockets): a walk never leaves the tree, never loops, and never blocks on a
// pipe. The tree may change while the job runs, so every step below the
// source directory is opened without following a link, and a file is read
// only when what was opened is a regular file: an entry swapped for a link
// after it was listed is refused, not followed. Used on the job's thread.
#ifndef ZIP_DIRECT_FILE_ACCESSOR_H_
#define ZIP_DIRECT_FILE_ACCESSOR_H_

#include <vector>

#include "zip/zip.h"

namespace mav_zip {
namespace internal {

class DirectFileAccessor : public FileAccessor {
 public:
  explicit DirectFileAccessor(FilePath src_dir);
  DirectFileAccessor(const DirectFileAccessor&) = delete;
  DirectFileAccessor& operator=(const DirectFileAccessor&) = delete;
  ~DirectFileAccessor() override;

  // Always true; a directory, a link, a special file or a file that cannot
  // be opened gives an invalid File.
  bool Open(Paths paths, std::vector<File>* files) override;
  // Always true; a directory that cannot be opened lists nothing.
  bool List(const FilePath& path,
            std::vector<FilePath>* files,
            std::vector<FilePath>* subdirs) override;
  // Describes a link as itself, so it is never a directory.
  bool GetInfo(const FilePath& path, Info* info) override;

 private:
  const FilePath src_dir_;
};

}  // namespace internal
}  // namespace mav_zip

#endif  // ZIP_DIRECT_FILE_ACCESSOR_H_
