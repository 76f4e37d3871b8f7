/*
 * Turns the portable open flags into open(2) flags, keeps the resulting descriptor in file_, and
 * runs reads, writes and metadata calls on it. Initialize screens the path and DoInitialize does
 * the opening; a failure there leaves file_ empty and the reason in error_details_. Later calls do
 * not update error_details_: they return -1 or false and leave the cause in errno. They require an
 * open descriptor, which DCHECK(IsValid()) states.
 */
#include "base/files/file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "base/files/eintr_wrapper.h"
#include "base/logging.h"

namespace mav_base {

namespace {

// Drops the part below a microsecond: 1999 nanoseconds become 1 microsecond.
Time TimeFromStatFields(time_t seconds, long nanoseconds) {
  return Time::FromTimeT(seconds) +
         TimeDelta::FromMicroseconds(nanoseconds /
                                     TimeDelta::kNanosecondsPerMicrosecond);
}

}  // namespace

File::Info::Info() = default;
File::Info::~Info() = default;

void File::Info::FromStat(const struct stat& stat_info) {
  is_directory = S_ISDIR(stat_info.st_mode);
  // stat and fstat normally describe what a link leads to, so this becomes true only for a record
  // made by lstat.
  is_symbolic_link = S_ISLNK(stat_info.st_mode);
  size = stat_info.st_size;
  last_modified =
      TimeFromStatFields(stat_info.st_mtim.tv_sec, stat_info.st_mtim.tv_nsec);
  last_accessed =
      TimeFromStatFields(stat_info.st_atim.tv_sec, stat_info.st_atim.tv_nsec);
  creation_time =
      TimeFromStatFields(stat_info.st_ctim.tv_sec, stat_info.st_ctim.tv_nsec);
}

File::File() = default;

File::File(const FilePath& path, uint32_t flags) {
  Initialize(path, flags);
}

// The error becomes kErrorOk without a look at the descriptor, so IsValid is what tells whether
// there is one.
File::File(ScopedFD platform_file)
    : file_(std::move(platform_file)), error_details_(kErrorOk) {}

File::File(int platform_file) : File(ScopedFD(platform_file)) {}

File::File(File&& other)
    : file_(std::move(other.file_)),
      error_details_(other.error_details_),
      created_(other.created_),
      async_(other.async_) {}

File& File::operator=(File&& other) {
  // On self-assignment Close would drop the very descriptor that is to be kept.
  if (this != &other) {
    Close();
    file_ = std::move(other.file_);
    error_details_ = other.error_details_;
    created_ = other.created_;
    async_ = other.async_;
  }
  return *this;
}

File::~File() = default;

void File::Initialize(const FilePath& path, uint32_t flags) {
  if (path.ReferencesParent()) {
    // EACCES is what OSErrorToFileError maps to kErrorAccessDenied, so a caller who asks
    // GetLastFileError gets the same answer as from error_details.
    errno = EACCES;
    error_details_ = kErrorAccessDenied;
    return;
  }
  DoInitialize(path, flags);
}

void File::DoInitialize(const FilePath& path, uint32_t flags) {
  DCHECK(!IsValid());

  int open_flags = 0;
  // Only one creation bit takes effect. kTruncateExisting with kCreateNew gives O_TRUNC alone, so
  // a missing file is an error and is not created.
  if (flags & kTruncateExisting)
    open_flags = O_TRUNC;
  else if (flags & kCreateOrTruncate)
    open_flags = O_CREAT | O_TRUNC;
  else if (flags & kCreateNew)
    open_flags = O_CREAT | O_EXCL;

  // kOpenExisting and kOpenOrCreate add no open(2) bits at this point, so zero flags are valid
  // with either of them. With neither, the caller has not said how to open, and the file system is
  // not touched.
  if (!open_flags && !(flags & kOpenExisting) && !(flags & kOpenOrCreate)) {
    errno = EOPNOTSUPP;
    error_details_ = kErrorFailed;
    return;
  }

  if ((flags & kRead) && (flags & kWrite))
    open_flags |= O_RDWR;
  else if (flags & kWrite)
    open_flags |= O_WRONLY;
  else
    open_flags |= O_RDONLY;

  if (flags & kAppend) {
    // Appending implies writing, so the access mode is built again: kAppend alone gives O_WRONLY,
    // and kAppend with kRead gives O_RDWR even without kWrite. The old bits must go first, because
    // O_WRONLY and O_RDWR combined are not a valid mode.
    open_flags &= ~(O_RDWR | O_WRONLY);
    open_flags |= (flags & kRead) ? (O_APPEND | O_RDWR) : (O_APPEND | O_WRONLY);
  }

  if (flags & kTerminalDevice)
    open_flags |= O_NOCTTY | O_NONBLOCK;

  // Child processes never inherit our files.
  open_flags |= O_CLOEXEC;

  // Read and write for the owner only, further reduced by the umask; used only when the call
  // creates the file.
  constexpr mode_t kMode = S_IRUSR | S_IWUSR;
  int descriptor = HandleEintr(
      [&] { return open(path.value().c_str(), open_flags, kMode); });

  // The first attempt had no O_CREAT, so its success means that the file existed and created_
  // stays unset. Any failure leads here, and if this attempt fails too, its errno is the one
  // reported. With an exclusive flag, a file that appeared between the two calls gives
  // kErrorExists.
  if ((flags & kOpenOrCreate) && descriptor < 0) {
    open_flags |= O_CREAT;
    if (flags & (kExclusiveRead | kExclusiveWrite))
      open_flags |= O_EXCL;
    descriptor = HandleEintr(
        [&] { return open(path.value().c_str(), open_flags, kMode); });
    if (descriptor >= 0)
      created_ = true;
  }

  if (descriptor < 0) {
    // Read errno before any other call can change it.
    error_details_ = GetLastFileError();
    return;
  }

  if (flags & (kCreateNew | kCreateOrTruncate))
    created_ = true;

  // Only the name goes away; the data stays reachable through the descriptor until the last one
  // for it is closed.
  if (flags & kDeleteOnClose)
    unlink(path.value().c_str());

  async_ = (flags & kAsync) != 0;
  error_details_ = kErrorOk;
  file_.reset(descriptor);
}

bool File::IsValid() const {
  return file_.is_valid();
}

int File::GetPlatformFile() const {
  return file_.get();
}

int File::TakePlatformFile() {
  return file_.release();
}

void File::SetPlatformFile(int platform_file) {
  file_.reset(platform_file);
}

void File::Close() {
  file_.reset();
}

int64_t File::Seek(Whence whence, int64_t offset) {
  DCHECK(IsValid());
  // The Whence values equal SEEK_SET, SEEK_CUR and SEEK_END on Linux, so the cast needs no table.
  return lseek(file_.get(), static_cast<off_t>(offset),
               static_cast<int>(whence));
}

int File::Read(int64_t offset, char* data, int size) {
  DCHECK(IsValid());
  if (size < 0)
    return -1;

  int bytes_read = 0;
  ssize_t rv;
  do {
    // pread takes its own offset and leaves the file position alone, so this does not disturb
    // ReadAtCurrentPos. For size 10 at offset 0 of a 6-byte file, the first call gives 6, the
    // second asks for 4 at offset 6 and gives 0, and the result is 6.
    rv = HandleEintr([&] {
      return pread(file_.get(), data + bytes_read,
                   static_cast<size_t>(size - bytes_read),
                   static_cast<off_t>(offset + bytes_read));
    });
    if (rv <= 0)
      break;
    bytes_read += static_cast<int>(rv);
  } while (bytes_read < size);

  return bytes_read ? bytes_read : static_cast<int>(rv);
}

int File::ReadAtCurrentPos(char* data, int size) {
  DCHECK(IsValid());
  if (size < 0)
    return -1;

  int bytes_read = 0;
  ssize_t rv;
  do {
    rv = HandleEintr([&] {
      return read(file_.get(), data + bytes_read,
                  static_cast<size_t>(size - bytes_read));
    });
    if (rv <= 0)
      break;
    bytes_read += static_cast<int>(rv);
  } while (bytes_read < size);

  // Bytes already read win over a later error. With none read, rv is returned: 0 at the end of the
  // file, -1 on failure.
  return bytes_read ? bytes_read : static_cast<int>(rv);
}

int File::WriteAtCurrentPos(const char* data, int size) {
  DCHECK(IsValid());
  if (size < 0)
    return -1;

  int bytes_written = 0;
  ssize_t rv;
  do {
    // A call may accept less than asked: if 4 of 10 bytes are taken, the next call starts at data
    // + 4 with 6 left.
    rv = HandleEintr([&] {
      return write(file_.get(), data + bytes_written,
                   static_cast<size_t>(size - bytes_written));
    });
    if (rv <= 0)
      break;
    bytes_written += static_cast<int>(rv);
  } while (bytes_written < size);

  return bytes_written ? bytes_written : static_cast<int>(rv);
}

bool File::WriteAtCurrentPosAndCheck(span<const uint8_t> data) {
  // Sizes are int from here on; a larger value would not survive the cast below.
  if (data.size() > static_cast<size_t>(INT_MAX))
    abort();
  const int size = static_cast<int>(data.size());
  return WriteAtCurrentPos(reinterpret_cast<const char*>(data.data()), size) ==
         size;
}

int64_t File::GetLength() {
  DCHECK(IsValid());
  struct stat file_info;
  if (fstat(file_.get(), &file_info) != 0)
    return -1;
  return file_info.st_size;
}

bool File::SetLength(int64_t length) {
  DCHECK(IsValid());
  return HandleEintr([&] {
           // Growing a file this way fills the new part with zeros; the file position does not
           // move.
           return ftruncate(file_.get(), static_cast<off_t>(length));
         }) == 0;
}

bool File::Flush() {
  DCHECK(IsValid());
  // Linux has no stronger full-sync request than fsync itself.
  return HandleEintr([&] { return fsync(file_.get()); }) == 0;
}

bool File::GetInfo(Info* info) {
  DCHECK(IsValid());
  struct stat file_info;
  // On failure `info` keeps its previous content.
  if (fstat(file_.get(), &file_info) != 0)
    return false;
  info->FromStat(file_info);
  return true;
}

// static
File::Error File::OSErrorToFileError(int saved_errno) {
  switch (saved_errno) {
    case EACCES:
    case EISDIR:
    case EROFS:
    case EPERM:
      return kErrorAccessDenied;
    case EBUSY:
    case ETXTBSY:
      return kErrorInUse;
    case EEXIST:
      return kErrorExists;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpened;
    case ENOENT:
      return kErrorNotFound;
    case ENOMEM:
      return kErrorNoMemory;
    case ENOSPC:
      return kErrorNoSpace;
    case ENOTDIR:
      return kErrorNotADirectory;
    case EIO:
      return kErrorIO;
    // Any other code, such as EINVAL, loses its detail here; errno is the only place that still
    // has it.
    default:
      return kErrorFailed;
  }
}

// static
File::Error File::GetLastFileError() {
  return OSErrorToFileError(errno);
}

}  // namespace mav_base
