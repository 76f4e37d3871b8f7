// File: an owned POSIX file descriptor opened from a path with a bit set of
// open and access flags, with the error of the open kept for the caller and
// positional and sequential reads and writes. Every interruptible call is
// retried on EINTR.
//
// A File belongs to one thread at a time; it may be moved to another. It
// closes its descriptor when destroyed.
#ifndef BASE_FILES_FILE_H_
#define BASE_FILES_FILE_H_

#include <stdint.h>
#include <sys/stat.h>

#include "base/containers/span.h"
#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/time/time.h"

namespace mav_base {

class File {
 public:
  // Open flags. Of the creation bits kTruncateExisting wins over
  // kCreateOrTruncate, which wins over kCreateNew.
  enum Flags : uint32_t {
    kOpenExisting = 1 << 0,
    kCreateNew = 1 << 1,  // fails when the file exists
    kOpenOrCreate = 1 << 2,
    kCreateOrTruncate = 1 << 3,
    kTruncateExisting = 1 << 4,
    kRead = 1 << 5,
    kWrite = 1 << 6,
    kAppend = 1 << 7,
    kExclusiveRead = 1 << 8,    // with kOpenOrCreate: create with O_EXCL
    kExclusiveWrite = 1 << 9,   // the same
    kAsync = 1 << 10,           // recorded only
    kDeleteOnClose = 1 << 13,   // the name is unlinked right after opening
    kTerminalDevice = 1 << 16,  // O_NOCTTY | O_NONBLOCK
  };

  // -10 to -15 are not produced by this layer.
  enum Error : int32_t {
    kErrorOk = 0,
    kErrorFailed = -1,
    kErrorInUse = -2,
    kErrorExists = -3,
    kErrorNotFound = -4,
    kErrorAccessDenied = -5,
    kErrorTooManyOpened = -6,
    kErrorNoMemory = -7,
    kErrorNoSpace = -8,
    kErrorNotADirectory = -9,
    kErrorIO = -16,
  };

  // Passed to lseek unchanged.
  enum Whence : int {
    kFromBegin = 0,
    kFromCurrent = 1,
    kFromEnd = 2,
  };

  struct Info {
    Info();
    ~Info();

    // Fills every field from a stat record. Linux keeps no birth time in
    // it; the status-change time stands for the creation time.
    void FromStat(const struct stat& stat_info);

    int64_t size = 0;
    bool is_directory = false;
    bool is_symbolic_link = false;
    Time last_modified;
    Time last_accessed;
    Time creation_time;
  };

  // No descriptor, error kErrorFailed.
  File();
  File(const FilePath& path, uint32_t flags);
  // Takes the descriptor; error kErrorOk.
  explicit File(ScopedFD platform_file);
  explicit File(int platform_file);
  File(File&& other);
  // Closes the current descriptor first.
  File& operator=(File&& other);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // A path that references the parent is refused with kErrorAccessDenied
  // (and errno EACCES) without touching the file system.
  void Initialize(const FilePath& path, uint32_t flags);

  bool IsValid() const;
  bool created() const { return created_; }
  bool async() const { return async_; }
  Error error_details() const { return error_details_; }

  int GetPlatformFile() const;
  // Gives up ownership; the File is left without a descriptor.
  int TakePlatformFile();
  // Closes the current descriptor and takes `platform_file`.
  void SetPlatformFile(int platform_file);
  void Close();

  // The new position, or -1.
  int64_t Seek(Whence whence, int64_t offset);

  // Reads until `size` bytes or the end of the file. The bytes read; -1 when
  // the first call fails or size is negative; when a later call fails, the
  // bytes read so far.
  int Read(int64_t offset, char* data, int size);
  int ReadAtCurrentPos(char* data, int size);
  // Writes until all `size` bytes are written, with the same results.
  int WriteAtCurrentPos(const char* data, int size);
  // True when all bytes were written. More than INT32_MAX bytes at once stop
  // the process.
  bool WriteAtCurrentPosAndCheck(span<const uint8_t> data);

  // -1 on error.
  int64_t GetLength();
  bool SetLength(int64_t length);
  // Pushes the data to the device (fsync).
  bool Flush();
  bool GetInfo(Info* info);

  static Error OSErrorToFileError(int saved_errno);
  // OSErrorToFileError of the current errno.
  static Error GetLastFileError();

 private:
  void DoInitialize(const FilePath& path, uint32_t flags);

  ScopedFD file_;
  Error error_details_ = kErrorFailed;
  bool created_ = false;
  bool async_ = false;
};

}  // namespace mav_base

#endif  // BASE_FILES_FILE_H_
