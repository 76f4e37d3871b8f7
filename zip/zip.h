// Zip: writes a ZIP archive of a directory tree, or of listed files and
// directories, with archive names relative to the source directory. Files
// whose extension names an already-compressed format are stored, everything
// else is deflated; names are UTF-8; dates are the files' modification times
// in UTC.
//
// A walk of the tree follows no symbolic link, not even one swapped in
// while the job runs, and packs only regular files and directories, so the
// archive never holds anything from outside the tree, and the archive being
// written is never packed into itself.
//
// A job runs synchronously on the calling thread; its callbacks run there.
#ifndef ZIP_ZIP_H_
#define ZIP_ZIP_H_

#include <stdint.h>

#include <vector>

#include "base/containers/span.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/time/time.h"

namespace mav_zip {

using mav_base::File;
using mav_base::FilePath;
using Paths = mav_base::span<const FilePath>;

// What a job has done so far.
struct Progress {
  // Bytes of file content fed to the compressor.
  int64_t bytes = 0;
  int32_t files = 0;
  int32_t directories = 0;
};

// Returning false cancels the job.
using ProgressCallback = mav_base::RepeatingCallback<bool(const Progress&)>;
// Returning false leaves the path out of the archive.
using FilterCallback = mav_base::RepeatingCallback<bool(const FilePath&)>;

// How a job reads the files it packs. Paths are relative to the source
// directory.
class FileAccessor {
 public:
  struct Info {
    bool is_directory = false;
    mav_base::Time last_modified;
  };

  virtual ~FileAccessor() = default;

  // One File per path, in order; an invalid File for a directory or a file
  // that cannot be opened.
  virtual bool Open(Paths paths, std::vector<File>* files) = 0;
  // The entries of a directory, as paths relative to the source directory.
  virtual bool List(const FilePath& path,
                    std::vector<FilePath>* files,
                    std::vector<FilePath>* subdirs) = 0;
  virtual bool GetInfo(const FilePath& path, Info* info) = 0;
};

struct ZipParams {
  ZipParams();
  ZipParams(const ZipParams&);
  ZipParams& operator=(const ZipParams&);
  ~ZipParams();

  // Everything read lies below it; archive names are relative to it.
  FilePath src_dir;

  // Not owned. Null reads the files of src_dir directly.
  FileAccessor* file_accessor = nullptr;

  // The archive to create, replaced when it exists...
  FilePath dest_file;
  // ...unless this open descriptor is given; it stays open and the
  // caller's.
  int dest_fd = -1;

  // Exactly these files and directories (relative to src_dir) when not
  // empty; the whole of src_dir otherwise.
  std::vector<FilePath> src_files;

  // Called with src_dir joined with each listed path; false leaves it out.
  FilterCallback filter_callback;

  ProgressCallback progress_callback;
  // Least time between two progress calls; 0 calls at every check (each
  // 8 KiB read and each directory).
  mav_base::TimeDelta progress_period;

  // False leaves out every entry whose name begins with ".".
  bool include_hidden_files = true;

  // With src_files: whether listed directories bring their contents.
  bool recursive = false;
};

// True only when the archive was completely written and closed. A failed
// job leaves what it wrote on disk.
bool Zip(const ZipParams& params);

// The whole of src_dir into dest_file.
bool Zip(const FilePath& src_dir,
         const FilePath& dest_file,
         bool include_hidden_files);

}  // namespace mav_zip

#endif  // ZIP_ZIP_H_
