// Free functions on paths: existence, deletion, moving and copying, whole-
// file reads and writes, directory creation, sizes, permissions, descriptor
// flags, space reservation, and the temporary and home directories.
//
// All of them may run on any thread; they share no state. Interruptible
// system calls are retried on EINTR. Move, CopyFile,
// ReadFileToString(WithMaxSize) and File refuse a path that references the
// parent directory.
#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "base/files/file.h"
#include "base/files/file_path.h"

namespace mav_base {

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);

// The canonical absolute path with links resolved; empty on failure (also
// when the path does not exist).
FilePath MakeAbsoluteFilePath(const FilePath& input);
bool GetCurrentDirectory(FilePath* path);

// Both follow symbolic links.
bool GetFileInfo(const FilePath& file_path, File::Info* info);
bool GetFileSize(const FilePath& file_path, int64_t* file_size);

// Deletes a file, a symbolic link (never what it points to) or a directory;
// a missing path counts as deleted. A recursive deletion removes links found
// in the tree without following them, attempts every entry, and succeeds
// only when everything went.
bool DeleteFile(const FilePath& path, bool recursive);
bool DeleteFileRecursively(const FilePath& path);

// Renames; across file systems copies and then deletes the source. When
// `to_path` exists it must be of the same kind (directory or not).
bool Move(const FilePath& from_path, const FilePath& to_path);

// Copies the data of one regular file. Refuses to copy a file onto itself.
bool CopyFile(const FilePath& from_path, const FilePath& to_path);

// Copies a file or directory tree (regular files and directories only;
// links and devices are skipped). With `recursive` and an existing directory
// as `to_path`, the source directory is copied into it by name. Copying a
// directory into itself fails.
bool CopyDirectory(const FilePath& from_path,
                   const FilePath& to_path,
                   bool recursive);

bool ReadFileToString(const FilePath& path, std::string* contents);
// Reads at most max_size bytes. A larger file gives false and its first
// max_size bytes. `contents` may be null.
bool ReadFileToStringWithMaxSize(const FilePath& path,
                                 std::string* contents,
                                 size_t max_size);

// fopen with the descriptor marked close-on-exec. CloseFile of null is true.
FILE* OpenFile(const FilePath& filename, const char* mode);
bool CloseFile(FILE* file);

// Creates or truncates the file (mode 0666 before the umask) and writes all
// of data. Returns size, or -1.
int WriteFile(const FilePath& filename, const char* data, int size);
// Writes until all bytes are written.
bool WriteFileDescriptor(int fd, const char* data, int size);

// Creates the directory and its missing ancestors with mode 0755.
bool CreateDirectory(const FilePath& full_path);
bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error);

bool IsDirectoryEmpty(const FilePath& dir_path);
// The sum of the sizes of every file below the directory.
int64_t ComputeDirectorySize(const FilePath& root_path);

// Replaces the nine permission bits, keeps the others.
bool SetPosixFilePermissions(const FilePath& path, int mode);

bool SetCloseOnExec(int fd);
bool SetNonBlocking(int fd);

// Grows the file to offset + size when shorter and makes sure the disk
// blocks behind that region exist, so that later writes into a mapping of
// it cannot fail for lack of space.
bool AllocateFileRegion(File* file, int64_t offset, size_t size);

// The temporary directory: $TMPDIR when set (not validated), else the app's
// temporary directory. False when neither gives one.
bool GetTempDir(FilePath* path);
// The app's home directory; the temporary directory or "/tmp" when there is
// none. Never empty.
FilePath GetHomeDir();

namespace internal {

// Move without the parent-reference test.
bool MoveUnsafe(const FilePath& from_path, const FilePath& to_path);

// The fallback of AllocateFileRegion where the file system cannot reserve
// space: makes real every block that starts at or after old_length and
// before end, by reading its first byte and writing it back when it is zero.
bool TouchFileBlocks(File* file, int64_t old_length, int64_t end);

}  // namespace internal

}  // namespace mav_base

#endif  // BASE_FILES_FILE_UTIL_H_
