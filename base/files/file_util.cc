/*
 * Carries out file operations on paths through POSIX calls and reports failure in return values.
 * Move tries rename first and otherwise copies the tree and deletes the source. CopyFile and
 * CopyDirectory both pump data through CopyDescriptorData, which writes with WriteFileDescriptor,
 * as WriteFile does. Tree operations walk a FileEnumerator, calling Next and then GetInfo for the
 * entry just returned. The copy functions hold descriptors in ScopedFD, so early returns need no
 * cleanup, while WriteFile and ReadFileToStringWithMaxSize close theirs by hand.
 */
#include "base/files/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "base/files/eintr_wrapper.h"
#include "base/files/file_enumerator.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "shims/foundation/ns_path_utilities.h"

namespace mav_base {

namespace {

// Longer source paths are refused by CopyDirectory.
constexpr size_t kMaxCopySourcePathLength = 1024;
constexpr size_t kCopyBufferSize = 32768;

// stat follows symbolic links, so the result describes the target, and a dangling link fails.
bool CallStat(const char* path, struct stat* sb) {
  return stat(path, sb) == 0;
}

// Describes a link itself, which lets DeleteFile unlink a link to a directory instead of entering
// the directory.
bool CallLstat(const char* path, struct stat* sb) {
  return lstat(path, sb) == 0;
}

// Copies the rest of `infile` into `outfile`; false on a read or write
// failure.
bool CopyDescriptorData(int infile, int outfile) {
  // Both descriptors are used from their current offsets, so callers pass freshly opened files to
  // copy a whole one.
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    const ssize_t bytes_read =
        HandleEintr([&] { return read(infile, buffer.data(), buffer.size()); });
    if (bytes_read < 0)
      return false;
    if (bytes_read == 0)
      return true;
    // bytes_read is at most kCopyBufferSize, so the cast to int loses nothing.
    if (!WriteFileDescriptor(outfile, buffer.data(),
                             static_cast<int>(bytes_read))) {
      return false;
    }
  }
}

// One regular file of a directory copy. A source that is no longer a
// regular file when opened is skipped (true).
bool CopyRegularFileForDirectory(const FilePath& source,
                                 const FilePath& target) {
  // O_NONBLOCK keeps open from waiting for a writer if the path has become a FIFO; the type test
  // below then skips it.
  ScopedFD infile(HandleEintr(
      [&] { return open(source.value().c_str(), O_RDONLY | O_NONBLOCK); }));
  if (!infile.is_valid())
    return false;

  // fstat judges the file that was really opened, whatever the path names by now.
  struct stat from_stat;
  if (fstat(infile.get(), &from_stat) != 0)
    return false;
  if (!S_ISREG(from_stat.st_mode))
    return true;

  // The owner always gets read and write: a 0444 source asks for 0644. The mode applies, less the
  // umask, only when open creates the file.
  const mode_t mode = (from_stat.st_mode & 0777) | S_IRUSR | S_IWUSR;
  ScopedFD outfile(HandleEintr([&] {
    return open(target.value().c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, mode);
  }));
  if (!outfile.is_valid())
    return false;

  return CopyDescriptorData(infile.get(), outfile.get());
}

}  // namespace

// access follows links, so a dangling link counts as missing, as does a path below a directory
// that may not be searched.
bool PathExists(const FilePath& path) {
  return access(path.value().c_str(), F_OK) == 0;
}

// A link to a directory counts as a directory.
bool DirectoryExists(const FilePath& path) {
  struct stat file_info;
  return CallStat(path.value().c_str(), &file_info) &&
         S_ISDIR(file_info.st_mode);
}

FilePath MakeAbsoluteFilePath(const FilePath& input) {
  // realpath allocates a buffer as long as the result needs; a fixed buffer
  // shorter than PATH_MAX would overflow on long paths.
  std::unique_ptr<char, decltype(&free)> full_path(
      realpath(input.value().c_str(), nullptr), &free);
  if (!full_path)
    return FilePath();
  return FilePath(full_path.get());
}

bool GetCurrentDirectory(FilePath* dir) {
  // getcwd with no buffer allocates one of the length needed.
  std::unique_ptr<char, decltype(&free)> system_buffer(getcwd(nullptr, 0),
                                                       &free);
  if (!system_buffer)
    return false;
  *dir = FilePath(system_buffer.get());
  return true;
}

bool GetFileInfo(const FilePath& file_path, File::Info* results) {
  struct stat file_info;
  // On failure *results is left as it was.
  if (!CallStat(file_path.value().c_str(), &file_info))
    return false;
  results->FromStat(file_info);
  return true;
}

bool GetFileSize(const FilePath& file_path, int64_t* file_size) {
  File::Info info;
  if (!GetFileInfo(file_path, &info))
    return false;
  *file_size = info.size;
  return true;
}

bool DeleteFile(const FilePath& path, bool recursive) {
  const char* path_str = path.value().c_str();
  struct stat file_info;
  if (!CallLstat(path_str, &file_info)) {
    // Nothing there: nothing to delete.
    return errno == ENOENT || errno == ENOTDIR;
  }
  // A link to a directory is handled here too, since lstat reports the link.
  if (!S_ISDIR(file_info.st_mode))
    return unlink(path_str) == 0;
  // rmdir refuses a directory that still has entries, so without `recursive` only an empty one
  // goes.
  if (!recursive)
    return rmdir(path_str) == 0;

  bool success = true;
  // Directories wait here while everything else is unlinked, because rmdir needs them empty.
  std::vector<FilePath> directories;
  directories.push_back(path);
  // Links are listed as themselves and removed, never followed.
  FileEnumerator traversal(path, true,
                           FileEnumerator::kFiles |
                               FileEnumerator::kDirectories |
                               FileEnumerator::kShowSymLinks);
  for (FilePath current = traversal.Next(); !current.empty();
       current = traversal.Next()) {
    if (traversal.GetInfo().IsDirectory())
      directories.push_back(current);
    else
      success &= unlink(current.value().c_str()) == 0;
  }

  // Taken from the back, so a directory listed before its contents is removed after them: d, d/e,
  // d/e/f go as d/e/f, d/e, d. The path itself went in first and comes out last.
  while (!directories.empty()) {
    success &= rmdir(directories.back().value().c_str()) == 0;
    directories.pop_back();
  }
  return success;
}

bool DeleteFileRecursively(const FilePath& path) {
  return DeleteFile(path, true);
}

bool Move(const FilePath& from_path, const FilePath& to_path) {
  if (from_path.ReferencesParent() || to_path.ReferencesParent())
    return false;
  return internal::MoveUnsafe(from_path, to_path);
}

bool CopyFile(const FilePath& from_path, const FilePath& to_path) {
  if (from_path.ReferencesParent() || to_path.ReferencesParent())
    return false;

  ScopedFD infile(HandleEintr(
      [&] { return open(from_path.value().c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!infile.is_valid())
    return false;
  struct stat from_stat;
  // A directory can be opened read-only without an error, so the type has to be tested as well.
  if (fstat(infile.get(), &from_stat) != 0 || !S_ISREG(from_stat.st_mode))
    return false;

  // Opened without O_TRUNC first: truncating a file that is also the source
  // would destroy the data being copied.
  ScopedFD outfile(HandleEintr([&] {
    // The mode matters only when the file is created; an existing target keeps its own
    // permissions.
    return open(to_path.value().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                from_stat.st_mode & 0777);
  }));
  if (!outfile.is_valid())
    return false;
  struct stat to_stat;
  if (fstat(outfile.get(), &to_stat) != 0)
    return false;
  // Device and inode identify a file whatever its name, so a hard or symbolic link to the source
  // is recognised too.
  if (to_stat.st_dev == from_stat.st_dev && to_stat.st_ino == from_stat.st_ino)
    return false;
  // Open left old content in place. Without this, copying 3 bytes over a 10-byte file would leave
  // the last 7 old bytes behind.
  if (HandleEintr([&] { return ftruncate(outfile.get(), 0); }) != 0)
    return false;

  return CopyDescriptorData(infile.get(), outfile.get());
}

bool CopyDirectory(const FilePath& from_path,
                   const FilePath& to_path,
                   bool recursive) {
  if (from_path.value().size() >= kMaxCopySourcePathLength)
    return false;

  // Refuse to copy a directory into itself or one of its descendants.
  const FilePath real_to_path = PathExists(to_path)
                                    ? MakeAbsoluteFilePath(to_path)
                                    : MakeAbsoluteFilePath(to_path.DirName());
  // realpath needs an existing path, so for a new target its parent was resolved. When that is
  // missing too, the copy fails here.
  if (real_to_path.empty())
    return false;
  const FilePath real_from_path = MakeAbsoluteFilePath(from_path);
  if (real_from_path.empty())
    return false;
  // Equality covers a new direct child: with /a copied to a missing /a/b, the target resolves to
  // /a. IsParent covers deeper targets, such as /a/b/c where /a/b exists.
  if (real_to_path == real_from_path || real_from_path.IsParent(real_to_path))
    return false;

  // Links are asked for as links, so the loop sees their own type and passes over them.
  int traverse_type = FileEnumerator::kFiles | FileEnumerator::kShowSymLinks;
  if (recursive)
    traverse_type |= FileEnumerator::kDirectories;
  FileEnumerator traversal(from_path, recursive, traverse_type);

  struct stat from_stat;
  if (!CallStat(from_path.value().c_str(), &from_stat))
    return false;

  // With an existing directory as the target, the source goes inside it.
  FilePath from_path_base = from_path;
  // With /dst present, copying /src/d makes the base /src, so /src/d/f lands at /dst/d/f. With
  // /dst missing the base stays /src/d and the file lands at /dst/f.
  if (recursive && DirectoryExists(to_path))
    from_path_base = from_path.DirName();

  FilePath current = from_path;
  // The first round handles from_path itself with the stat result above, later rounds the entries
  // of the traversal. A directory has to come before its contents, as its mkdir must run before
  // files are created in it.
  for (;;) {
    FilePath target_path = to_path;
    // AppendRelativePath wants a proper prefix and would return false for the base itself, whose
    // target is simply to_path.
    if (from_path_base != current &&
        !from_path_base.AppendRelativePath(current, &target_path)) {
      return false;
    }

    if (S_ISDIR(from_stat.st_mode)) {
      // Keeps the sticky, group and other bits and gives the owner full access, without which
      // entries could not be created inside. A 0555 directory asks for 0755, less the umask.
      const mode_t mode = (from_stat.st_mode & 01077) | S_IRWXU;
      // EEXIST is accepted so that a copy can add to a tree that is already there.
      if (mkdir(target_path.value().c_str(), mode) != 0 && errno != EEXIST)
        return false;
    } else if (S_ISREG(from_stat.st_mode)) {
      if (!CopyRegularFileForDirectory(current, target_path))
        return false;
    }
    // Links, devices and sockets are not copied.

    current = traversal.Next();
    if (current.empty())
      break;
    from_stat = traversal.GetInfo().stat();
  }
  return true;
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return ReadFileToStringWithMaxSize(path, contents,
                                     std::numeric_limits<size_t>::max());
}

bool ReadFileToStringWithMaxSize(const FilePath& path,
                                 std::string* contents,
                                 size_t max_size) {
  // Cleared before the first possible return, so a refused or unopened file never leaves old text
  // in the result.
  if (contents)
    contents->clear();
  if (path.ReferencesParent())
    return false;
  FILE* file = OpenFile(path, "rb");
  if (!file)
    return false;

  // A file of known size is read with one fread and one that meets its end.
  constexpr size_t kDefaultChunkSize = 1 << 16;
  size_t chunk_size = kDefaultChunkSize - 1;
  struct stat file_info;
  // A file that reports size 0, as many under /proc do, is read with the default chunk.
  if (fstat(fileno(file), &file_info) == 0 && file_info.st_size > 0)
    chunk_size = static_cast<size_t>(file_info.st_size);
  // The extra byte reveals the end or an excess. A 10-byte file asks for 11 bytes, gets 10 and
  // sets the end-of-file flag. With a max_size of 4 it asks for 5, and getting all 5 proves the
  // file is too long. The minimum is taken before adding 1, so a max_size of the largest size_t
  // does not overflow.
  chunk_size = std::min(chunk_size, max_size) + 1;

  std::string buffer;
  size_t bytes_read_so_far = 0;
  bool read_status = true;
  for (;;) {
    buffer.resize(bytes_read_so_far + chunk_size);
    const size_t bytes_read_this_pass =
        fread(&buffer[bytes_read_so_far], 1, chunk_size, file);
    // bytes_read_so_far never exceeds max_size, so the subtraction cannot wrap; adding the two
    // counts first could.
    if (bytes_read_this_pass > max_size - bytes_read_so_far) {
      // Keep exactly max_size bytes.
      bytes_read_so_far = max_size;
      read_status = false;
      break;
    }
    bytes_read_so_far += bytes_read_this_pass;
    // fread returns a short count both at the end and on an error, so ferror decides which it was.
    if (bytes_read_this_pass == 0 || feof(file)) {
      read_status = !ferror(file);
      break;
    }
    chunk_size = kDefaultChunkSize;
  }

  CloseFile(file);
  if (contents) {
    // Drops the zero fill that resize put after the bytes read. After a read error the result
    // still holds what arrived before it.
    buffer.resize(bytes_read_so_far);
    contents->swap(buffer);
  }
  return read_status;
}

FILE* OpenFile(const FilePath& filename, const char* mode) {
  FILE* result = nullptr;
  // errno is consulted only after a failure, since a successful fopen may leave an old EINTR in
  // it.
  do {
    result = fopen(filename.value().c_str(), mode);
  } while (!result && errno == EINTR);
  if (result)
    SetCloseOnExec(fileno(result));
  return result;
}

bool CloseFile(FILE* file) {
  if (file == nullptr)
    return true;
  // fclose writes out buffered data, so false can mean that the last writes were lost.
  return fclose(file) == 0;
}

int WriteFile(const FilePath& filename, const char* data, int size) {
  const int fd =
      HandleEintr([&] { return creat(filename.value().c_str(), 0666); });
  if (fd < 0)
    return -1;

  // A failed write is remembered as -1 and not returned at once, so that the descriptor is still
  // closed.
  const int bytes_written = WriteFileDescriptor(fd, data, size) ? size : -1;
  // The descriptor is released even when close reports EINTR.
  if (close(fd) < 0 && errno != EINTR)
    return -1;
  return bytes_written;
}

bool WriteFileDescriptor(int fd, const char* data, int size) {
  ssize_t bytes_written_total = 0;
  for (ssize_t bytes_written_partial = 0; bytes_written_total < size;
       bytes_written_total += bytes_written_partial) {
    // write may take only part of the data: if it takes 4 of 10 bytes, the next call starts at
    // data + 4 and asks for 6.
    bytes_written_partial = HandleEintr([&] {
      return write(fd, data + bytes_written_total,
                   static_cast<size_t>(size - bytes_written_total));
    });
    if (bytes_written_partial < 0)
      return false;
  }
  return true;
}

bool CreateDirectory(const FilePath& full_path) {
  return CreateDirectoryAndGetError(full_path, nullptr);
}

bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error) {
  std::vector<FilePath> subpaths;
  FilePath last_path = full_path;
  subpaths.push_back(full_path);
  // Collects ancestors until DirName returns its own input: "/a/b" gives "/a/b", "/a", "/".
  for (FilePath path = full_path.DirName(); path.value() != last_path.value();
       path = path.DirName()) {
    subpaths.push_back(path);
    last_path = path;
  }

  // Runs from the topmost ancestor down, because mkdir makes a single level and needs the parent
  // to exist.
  for (auto i = subpaths.rbegin(); i != subpaths.rend(); ++i) {
    if (DirectoryExists(*i))
      continue;
    if (mkdir(i->value().c_str(), 0755) == 0)
      continue;
    // Another process may have made it meanwhile.
    const int saved_errno = errno;
    if (!DirectoryExists(*i)) {
      if (error)
        *error = File::OSErrorToFileError(saved_errno);
      // The DirectoryExists call may have changed errno, so the value from mkdir is put back for
      // the caller.
      errno = saved_errno;
      return false;
    }
  }
  return true;
}

bool IsDirectoryEmpty(const FilePath& dir_path) {
  FileEnumerator files(dir_path, false,
                       FileEnumerator::kFiles | FileEnumerator::kDirectories);
  return files.Next().empty();
}

int64_t ComputeDirectorySize(const FilePath& root_path) {
  int64_t running_size = 0;
  FileEnumerator file_iter(root_path, true, FileEnumerator::kFiles);
  while (!file_iter.Next().empty())
    running_size += file_iter.GetInfo().GetSize();
  return running_size;
}

bool SetPosixFilePermissions(const FilePath& path, int mode) {
  struct stat stat_buf;
  if (!CallStat(path.value().c_str(), &stat_buf))
    return false;
  // The first mask drops the file type bits, the second the nine permission bits. A file at 04755
  // given mode 0644 ends at 04644, with set-user-ID kept.
  mode_t updated_mode_bits = stat_buf.st_mode & 07777;
  updated_mode_bits &= static_cast<mode_t>(~0777);
  updated_mode_bits |= static_cast<mode_t>(mode) & 0777;
  return HandleEintr([&] {
           return chmod(path.value().c_str(), updated_mode_bits);
         }) == 0;
}

bool SetCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags == -1)
    return false;
  if (flags & FD_CLOEXEC)
    return true;
  // F_SETFD replaces the whole flag set, so the bits just read are passed along.
  return HandleEintr([&] { return fcntl(fd, F_SETFD, flags | FD_CLOEXEC); }) !=
         -1;
}

bool SetNonBlocking(int fd) {
  // Status flags belong to the open file description, so the change also shows through duplicates
  // of fd, unlike close-on-exec, which is per descriptor.
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1)
    return false;
  if (flags & O_NONBLOCK)
    return true;
  return HandleEintr([&] { return fcntl(fd, F_SETFL, flags | O_NONBLOCK); }) !=
         -1;
}

bool AllocateFileRegion(File* file, int64_t offset, size_t size) {
  DCHECK(file->IsValid());
  // Read before the file grows, because the fallback has to know where the old content ended.
  const int64_t original_file_length = file->GetLength();
  if (original_file_length < 0)
    return false;

  int64_t end;
  // A larger size would turn negative in the cast, and the builtin catches an offset + size beyond
  // int64_t.
  if (size > static_cast<size_t>(std::numeric_limits<int64_t>::max()) ||
      __builtin_add_overflow(offset, static_cast<int64_t>(size), &end)) {
    return false;
  }
  // Growing comes first because the fallback reads within the region, and pread past the end
  // returns 0 bytes, which TouchFileBlocks takes as failure.
  if (original_file_length < end && !file->SetLength(end))
    return false;
  // fallocate rejects a length of 0 with EINVAL, so an empty region is finished once the length is
  // right.
  if (size == 0)
    return true;

  // The reservation itself; file systems without it (some network and FUSE
  // ones) answer EOPNOTSUPP and get the block-touching fallback.
  if (HandleEintr([&] {
        return fallocate(file->GetPlatformFile(), 0, offset,
                         static_cast<off_t>(size));
      }) == 0) {
    return true;
  }
  return internal::TouchFileBlocks(file, original_file_length, end);
}

bool GetTempDir(FilePath* path) {
  const char* tmp = getenv("TMPDIR");
  // The variable's text is kept as it stands, while the app's directory below loses its trailing
  // separators.
  if (tmp) {
    *path = FilePath(tmp);
    return true;
  }
  const std::string temporary = zy_shim::NSTemporaryDirectory();
  if (temporary.empty())
    return false;
  *path = FilePath(temporary).StripTrailingSeparators();
  return true;
}

FilePath GetHomeDir() {
  const std::string home = zy_shim::NSHomeDirectory();
  if (!home.empty())
    return FilePath(home);
  FilePath temporary;
  if (GetTempDir(&temporary))
    return temporary;
  return FilePath("/tmp");
}

namespace internal {

bool MoveUnsafe(const FilePath& from_path, const FilePath& to_path) {
  // A file may replace a file and a directory a directory, never across.
  struct stat to_file_info;
  // A target that cannot be examined, such as a missing one, has no kind to compare and goes
  // straight to rename.
  if (CallStat(to_path.value().c_str(), &to_file_info)) {
    struct stat from_file_info;
    if (!CallStat(from_path.value().c_str(), &from_file_info))
      return false;
    if (S_ISDIR(to_file_info.st_mode) != S_ISDIR(from_file_info.st_mode))
      return false;
  }

  if (rename(from_path.value().c_str(), to_path.value().c_str()) == 0)
    return true;

  if (!CopyDirectory(from_path, to_path, true))
    return false;
  // Reached only after a complete copy, so a failed copy leaves the source whole.
  DeleteFileRecursively(from_path);
  return true;
}

bool TouchFileBlocks(File* file, int64_t old_length, int64_t end) {
  struct stat statbuf;
  if (fstat(file->GetPlatformFile(), &statbuf) != 0)
    return false;
  int64_t block_size = statbuf.st_blksize;
  // The rounding below masks with block_size - 1, which works only for a power of two; 512 is one.
  if (block_size <= 0 || (block_size & (block_size - 1)) != 0)
    block_size = 512;

  // Rewriting one byte per block makes the file system back the block with
  // real storage; a zero read from a hole is written back as it is.
  const int64_t first_block = (old_length + block_size - 1) & ~(block_size - 1);
  // With old_length 5000, end 20000 and blocks of 4096, first_block is 8192 and the offsets
  // visited are 8192, 12288 and 16384.
  for (int64_t i = first_block; i < end; i += block_size) {
    char existing_byte;
    // pread and pwrite take their own offset, so the file position seen by other users of the
    // descriptor does not move.
    if (HandleEintr([&] {
          return pread(file->GetPlatformFile(), &existing_byte, 1,
                       static_cast<off_t>(i));
        }) != 1) {
      return false;
    }
    // A hole reads as zeros, so a non-zero byte shows that the block already has storage.
    if (existing_byte != 0)
      continue;
    if (HandleEintr([&] {
          return pwrite(file->GetPlatformFile(), &existing_byte, 1,
                        static_cast<off_t>(i));
        }) != 1) {
      return false;
    }
  }
  return true;
}

}  // namespace internal

}  // namespace mav_base
