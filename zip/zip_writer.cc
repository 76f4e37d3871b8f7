/*
 * Walks paths and streams their contents into one minizip handle, one entry at a time. Listing,
 * filtering, batched opening and copying form a chain that recurses through AddDirectoryEntry and
 * AddDirectoryContents. The steps return false on failure or cancellation, and callers must pass
 * that up at once. Counters and the progress deadline are shared by the whole walk, so reporting
 * is paced across files and directories alike.
 */
#include "zip/zip_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "zip/zip_internal.h"

namespace mav_zip {
namespace internal {

namespace {

constexpr size_t kMaxFilesPerBatch = 50;
constexpr int kCopyBufferSize = 8192;

}  // namespace

// static
std::unique_ptr<ZipWriter> ZipWriter::Create(const FilePath& zip_file_path,
                                             FileAccessor* file_accessor) {
  DCHECK(!zip_file_path.empty());
  zipFile zip_file =
      OpenForZipping(zip_file_path.AsUTF8Unsafe(), APPEND_STATUS_CREATE);
  if (!zip_file) {
    PLOG(ERROR) << "Cannot create ZIP file " << Redact(zip_file_path);
    return nullptr;
  }
  std::unique_ptr<ZipWriter> writer(new ZipWriter(zip_file, file_accessor));
  struct stat stat_info;
  // The lookup follows the open because the file may not exist before it. If it fails, the writer
  // has no destination to compare against and skips nothing.
  if (stat(zip_file_path.value().c_str(), &stat_info) == 0)
    writer->SetDestination(stat_info);
  return writer;
}

// static
std::unique_ptr<ZipWriter> ZipWriter::CreateWithFd(
    int zip_file_fd,
    FileAccessor* file_accessor) {
  DCHECK_NE(zip_file_fd, -1);
  zipFile zip_file = OpenFdForZipping(zip_file_fd, APPEND_STATUS_CREATE);
  if (!zip_file) {
    PLOG(ERROR) << "Cannot create ZIP file from descriptor " << zip_file_fd;
    return nullptr;
  }
  std::unique_ptr<ZipWriter> writer(new ZipWriter(zip_file, file_accessor));
  struct stat stat_info;
  // The handle writes through a duplicate of this descriptor, so both refer to the same file and
  // its identity can be read here.
  if (fstat(zip_file_fd, &stat_info) == 0)
    writer->SetDestination(stat_info);
  return writer;
}

ZipWriter::ZipWriter(zipFile zip_file, FileAccessor* file_accessor)
    : zip_file_(zip_file),
      file_accessor_(file_accessor),
      tick_clock_(mav_base::DefaultTickClock::GetInstance()),
      next_progress_report_time_(tick_clock_->NowTicks()) {
  DCHECK(zip_file_);
  DCHECK(file_accessor_);
}

ZipWriter::~ZipWriter() {
  // Close() nulls the handle, so it is closed here just when the job ended early.
  if (zip_file_)
    zipClose(zip_file_, nullptr);
}

void ZipWriter::SetProgressCallback(ProgressCallback callback,
                                    mav_base::TimeDelta period) {
  progress_callback_ = std::move(callback);
  progress_period_ = period;
}

void ZipWriter::SetFilterCallback(FilterCallback callback) {
  filter_callback_ = std::move(callback);
}

void ZipWriter::SetTickClockForTesting(const mav_base::TickClock* tick_clock) {
  tick_clock_ = tick_clock;
  // Readings of two clocks are not comparable, so the deadline is taken afresh from the new one.
  next_progress_report_time_ = tick_clock_->NowTicks();
}

void ZipWriter::SetDestination(const struct stat& stat_info) {
  has_destination_ = true;
  destination_device_ = stat_info.st_dev;
  destination_inode_ = stat_info.st_ino;
}

// Compares device and inode rather than names, so the archive is recognised under another path or
// a hard link. Using the open file checks the very file that would be read.
bool ZipWriter::IsDestination(const File& file) const {
  if (!has_destination_)
    return false;
  struct stat stat_info;
  return fstat(file.GetPlatformFile(), &stat_info) == 0 &&
         stat_info.st_dev == destination_device_ &&
         stat_info.st_ino == destination_inode_;
}

bool ZipWriter::ShouldContinue() {
  if (!progress_callback_)
    return true;

  const mav_base::TimeTicks now = tick_clock_->NowTicks();
  if (next_progress_report_time_ > now)
    return true;

  // Counted from now, not from the old deadline, so a slow file causes no burst of calls. With a
  // 100 ms period, a check at 0 reports, one at 40 does not, one at 130 does, and the next report
  // is due at 230.
  next_progress_report_time_ = now + progress_period_;
  if (progress_callback_.Run(progress_))
    return true;

  LOG(ERROR) << "Cancelling ZIP creation";
  return false;
}

bool ZipWriter::OpenNewFileEntry(const FilePath& path,
                                 bool is_directory,
                                 mav_base::Time last_modified) {
  std::string str_path = path.AsUTF8Unsafe();
  Compression compression = kDeflated;
  if (is_directory)
    str_path += "/";
  else
    compression = GetCompressionMethod(path);
  return ZipOpenNewFileInZip(zip_file_, str_path, last_modified, compression);
}

bool ZipWriter::CloseNewFileEntry() {
  return zipCloseFileInZip(zip_file_) == ZIP_OK;
}

bool ZipWriter::AddFileContent(const FilePath& path, File file) {
  char buf[kCopyBufferSize];
  // Progress is checked before each read, including the one that finds the end. A file of 20000
  // bytes takes reads of 8192, 8192, 3616 and 0, hence four checks; an empty file takes one and
  // writes nothing.
  while (ShouldContinue()) {
    const int num_bytes = file.ReadAtCurrentPos(buf, kCopyBufferSize);
    if (num_bytes < 0) {
      PLOG(ERROR) << "Cannot read file " << Redact(path);
      return false;
    }
    if (num_bytes == 0)
      return true;
    if (zipWriteInFileInZip(zip_file_, buf, static_cast<unsigned>(num_bytes)) !=
        ZIP_OK) {
      PLOG(ERROR) << "Cannot write data from file " << Redact(path)
                  << " to ZIP";
      return false;
    }
    progress_.bytes += num_bytes;
  }
  // Reached just when the progress callback cancelled, as the other outcomes return inside the
  // loop.
  return false;
}

bool ZipWriter::AddFileEntry(const FilePath& path, File file) {
  File::Info info;
  // Taken from the open file, before the entry is opened, since the date goes into the entry's
  // header.
  if (!file.GetInfo(&info))
    return false;
  if (!OpenNewFileEntry(path, /*is_directory=*/false, info.last_modified))
    return false;
  if (!AddFileContent(path, std::move(file)))
    return false;
  ++progress_.files;
  return CloseNewFileEntry();
}

bool ZipWriter::AddDirectoryEntry(const FilePath& path) {
  FileAccessor::Info info;
  if (!file_accessor_->GetInfo(path, &info))
    return false;
  // Also catches listed paths that AddMixedEntries took for directories because they did not open
  // as files.
  if (!info.is_directory) {
    LOG(ERROR) << "Not a directory: " << Redact(path);
    return false;
  }
  if (!OpenNewFileEntry(path, /*is_directory=*/true, info.last_modified))
    return false;
  if (!CloseNewFileEntry())
    return false;
  ++progress_.directories;
  // Checked once per directory, before descending, so a tree of empty directories can be cancelled
  // too.
  if (!ShouldContinue())
    return false;
  if (!recursive_)
    return true;
  return AddDirectoryContents(path);
}

template <typename Add>
bool ZipWriter::OpenInBatches(Paths paths, Add add) {
  while (!paths.empty()) {
    // 120 paths are opened as 50, 50 and 20, which bounds the descriptors held at once. An empty
    // list succeeds without calling the accessor.
    const Paths batch = paths.first(std::min(paths.size(), kMaxFilesPerBatch));
    paths = paths.subspan(batch.size());

    std::vector<File> files;
    // The sizes must match because files are paired with paths by index below.
    if (!file_accessor_->Open(batch, &files) || files.size() != batch.size())
      return false;

    for (size_t i = 0; i < batch.size(); ++i) {
      if (!add(batch[i], std::move(files[i])))
        return false;
    }
  }
  return true;
}

bool ZipWriter::AddOpenedFile(const FilePath& path, File file) {
  // The archive itself may lie inside the tree being packed.
  if (IsDestination(file))
    return true;
  return AddFileEntry(path, std::move(file));
}

bool ZipWriter::AddFileEntries(Paths paths) {
  return OpenInBatches(paths, [this](const FilePath& path, File file) {
    if (!file.IsValid()) {
      LOG(ERROR) << "Cannot open " << Redact(path);
      return false;
    }
    return AddOpenedFile(path, std::move(file));
  });
}

bool ZipWriter::AddDirectoryEntries(Paths paths) {
  for (const FilePath& path : paths) {
    if (!AddDirectoryEntry(path))
      return false;
  }
  return true;
}

bool ZipWriter::AddMixedEntries(Paths paths) {
  std::vector<FilePath> directories;
  const bool added = OpenInBatches(
      paths, [this, &directories](const FilePath& path, File file) {
        if (!file.IsValid()) {
          // Not a file: it must be a directory, added after all the files.
          directories.push_back(path);
          return true;
        }
        return AddOpenedFile(path, std::move(file));
      });
  // Directories wait until the batches are finished, so no batch's files stay open during the
  // recursion.
  return added && AddDirectoryEntries(directories);
}

void ZipWriter::Filter(std::vector<FilePath>* paths) {
  if (!filter_callback_)
    return;
  paths->erase(std::remove_if(paths->begin(), paths->end(),
                              [this](const FilePath& path) {
                                return !filter_callback_.Run(path);
                              }),
               paths->end());
}

bool ZipWriter::AddDirectoryContents(const FilePath& path) {
  std::vector<FilePath> files;
  std::vector<FilePath> subdirs;
  if (!file_accessor_->List(path, &files, &subdirs))
    return false;
  // Filtering before opening means a refused file is not opened, and a refused subdirectory takes
  // its whole subtree with it.
  Filter(&files);
  Filter(&subdirs);
  if (!AddFileEntries(files))
    return false;
  return AddDirectoryEntries(subdirs);
}

bool ZipWriter::Close() {
  const bool success = zipClose(zip_file_, nullptr) == ZIP_OK;
  // Cleared even when closing failed, so the destructor does not close the handle twice. Close()
  // must therefore be called at most once, and no entries added after it.
  zip_file_ = nullptr;

  // The last call comes whatever the period.
  if (progress_callback_ && !progress_callback_.Run(progress_)) {
    LOG(ERROR) << "Cancelling ZIP creation at the end";
    return false;
  }
  return success;
}

}  // namespace internal
}  // namespace mav_zip
