// ZipWriter: one archive being written. It decides what goes in and in which
// order: the files of a directory before its subdirectories, depth first;
// files opened through the FileAccessor in batches of 50 and copied through
// one 8 KiB buffer. It counts what it added and asks the progress callback,
// at most once per period, whether to go on.
//
// Owned by the caller of Zip(); used on one thread. The FileAccessor is not
// owned and must outlive the writer.
#ifndef ZIP_ZIP_WRITER_H_
#define ZIP_ZIP_WRITER_H_

#include <minizip/zip.h>
#include <sys/types.h>

#include <memory>

#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "zip/zip.h"

namespace mav_zip {
namespace internal {

class ZipWriter {
 public:
  // Null when the archive cannot be created.
  static std::unique_ptr<ZipWriter> Create(const FilePath& zip_file_path,
                                           FileAccessor* file_accessor);
  static std::unique_ptr<ZipWriter> CreateWithFd(int zip_file_fd,
                                                 FileAccessor* file_accessor);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Without Close(), closes the handle without the final progress call.
  ~ZipWriter();

  void SetProgressCallback(ProgressCallback callback,
                           mav_base::TimeDelta period);
  void SetFilterCallback(FilterCallback callback);
  void SetRecursive(bool recursive) { recursive_ = recursive; }
  // Not owned. Restarts the progress period on that clock.
  void SetTickClockForTesting(const mav_base::TickClock* tick_clock);

  // Files and directories, told apart by whether they open as files. The
  // filter does not apply to the paths given.
  bool AddMixedEntries(Paths paths);
  bool AddFileEntries(Paths paths);
  bool AddDirectoryEntries(Paths paths);
  // The entries of a directory that pass the filter: files, then
  // subdirectories.
  bool AddDirectoryContents(const FilePath& path);
  // An entry "path/"; with recursion, the directory's contents after it.
  bool AddDirectoryEntry(const FilePath& path);
  bool AddFileEntry(const FilePath& path, File file);

  // Finishes the archive, then makes the last progress call. True only when
  // both went well.
  bool Close();

 private:
  ZipWriter(zipFile zip_file, FileAccessor* file_accessor);

  // Remembers the archive's own file so that a walk skips it.
  void SetDestination(const struct stat& stat_info);
  bool IsDestination(const File& file) const;

  bool ShouldContinue();
  bool OpenNewFileEntry(const FilePath& path,
                        bool is_directory,
                        mav_base::Time last_modified);
  bool CloseNewFileEntry();
  bool AddFileContent(const FilePath& path, File file);
  // Opens `paths` through the accessor in batches and calls
  // `add(path, file)` for each, in order, until one returns false. False
  // when the accessor fails or an `add` does.
  template <typename Add>
  bool OpenInBatches(Paths paths, Add add);
  // An opened file's entry, unless it is the archive itself.
  bool AddOpenedFile(const FilePath& path, File file);
  // Removes, in place and in order, the paths the filter refuses.
  void Filter(std::vector<FilePath>* paths);

  zipFile zip_file_;
  FileAccessor* const file_accessor_;

  Progress progress_;
  ProgressCallback progress_callback_;
  mav_base::TimeDelta progress_period_;
  const mav_base::TickClock* tick_clock_;
  mav_base::TimeTicks next_progress_report_time_;

  FilterCallback filter_callback_;
  bool recursive_ = false;

  bool has_destination_ = false;
  dev_t destination_device_ = 0;
  ino_t destination_inode_ = 0;
};

}  // namespace internal
}  // namespace mav_zip

#endif  // ZIP_ZIP_WRITER_H_
