/*
 * Exercises File on real files in a TempTree: opening with flag combinations, handing descriptors
 * around, reading and writing, file details and error mapping. Several tests confirm results from
 * outside the object, through access, fcntl or TempTree::Read, so that File's own answers are not
 * the sole evidence. Where errno matters, it is set just before the call, because earlier calls
 * may have left a value in it.
 */
#include "base/files/file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"

namespace mav_base {
namespace file_test {
namespace {

// F_GETFD fails with EBADF for a closed number. The kernel reuses numbers, so ask directly after
// the close, before anything else is opened.
bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(FileTest, OpenFlagsDecideCreationAndErrors) {
  // Each case uses its name as the file name, so cases in the shared tree do not affect one
  // another. Note the created column: kCreateOrTruncate reports true even for a file that was
  // already there, while kTruncateExisting reports false.
  const struct {
    const char* name;
    uint32_t flags;
    bool exists_before;
    bool valid;
    bool created;
    File::Error error;
  } kCases[] = {
      {"existing-missing", File::kOpenExisting | File::kRead, false, false,
       false, File::kErrorNotFound},
      {"existing-present", File::kOpenExisting | File::kRead, true, true, false,
       File::kErrorOk},
      {"new-missing", File::kCreateNew | File::kWrite, false, true, true,
       File::kErrorOk},
      {"new-present", File::kCreateNew | File::kWrite, true, false, false,
       File::kErrorExists},
      {"always-missing", File::kOpenOrCreate | File::kWrite, false, true, true,
       File::kErrorOk},
      {"always-present", File::kOpenOrCreate | File::kWrite, true, true, false,
       File::kErrorOk},
      {"truncate-new", File::kCreateOrTruncate | File::kWrite, false, true,
       true, File::kErrorOk},
      {"truncate-present", File::kCreateOrTruncate | File::kWrite, true, true,
       true, File::kErrorOk},
      {"truncate-existing-missing", File::kTruncateExisting | File::kWrite,
       false, false, false, File::kErrorNotFound},
      {"truncate-existing-present", File::kTruncateExisting | File::kWrite,
       true, true, false, File::kErrorOk},
      // kTruncateExisting wins: no creation.
      {"truncate-beats-create",
       File::kTruncateExisting | File::kCreateOrTruncate | File::kWrite, false,
       false, false, File::kErrorNotFound},
  };
  test::TempTree tree;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const FilePath path = tree.Path(c.name);
    if (c.exists_before)
      tree.WriteFile(c.name, "old data");
    File file(path, c.flags);
    EXPECT_EQ(file.IsValid(), c.valid);
    EXPECT_EQ(file.created(), c.created);
    EXPECT_EQ(file.error_details(), c.error);
  }
  // Truncating opens emptied the old data.
  EXPECT_EQ(test::TempTree::Read(tree.Path("truncate-present")), "");
  EXPECT_EQ(test::TempTree::Read(tree.Path("truncate-existing-present")), "");
  // kOpenOrCreate must leave existing content alone, unlike the two truncating modes above.
  EXPECT_EQ(test::TempTree::Read(tree.Path("always-present")), "old data");
}

TEST(FileTest, RefusesParentReferenceWithoutTouchingTheFileSystem) {
  test::TempTree tree;
  tree.WriteFile("f", "x");
  tree.MakeDirectory("d");
  errno = 0;
  // Both d and f exist, so the system itself would resolve this path and open f. The refusal
  // therefore comes from File, which reports it as EACCES both in errno and in error_details.
  File file(tree.root().Append("d/../f"), File::kOpenExisting | File::kRead);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(file.error_details(), File::kErrorAccessDenied);
  EXPECT_EQ(errno, EACCES);

  // Would create a file; must not.
  File created(tree.root().Append("d/../new"), File::kCreateNew | File::kWrite);
  EXPECT_FALSE(created.IsValid());
  EXPECT_NE(access(tree.Path("new").value().c_str(), F_OK), 0);
}

TEST(FileTest, ReadOnlyWithoutOpenModeIsUnsupported) {
  test::TempTree tree;
  tree.WriteFile("f", "x");
  errno = 0;
  // kRead says how to access the file but not whether to open or create it. The reason shows only
  // in errno, as error_details gives the general kErrorFailed.
  File file(tree.Path("f"), File::kRead);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(file.error_details(), File::kErrorFailed);
  EXPECT_EQ(errno, EOPNOTSUPP);
}

TEST(FileTest, DefaultAndDescriptorConstruction) {
  File empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.error_details(), File::kErrorFailed);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // from_fd receives just the read end, so the test closes the write end itself.
  close(fds[1]);
  File from_fd(fds[0]);
  EXPECT_TRUE(from_fd.IsValid());
  EXPECT_EQ(from_fd.error_details(), File::kErrorOk);
  EXPECT_EQ(from_fd.GetPlatformFile(), fds[0]);
}

TEST(FileTest, MoveTransfersAndMoveAssignmentClosesTheOldDescriptor) {
  test::TempTree tree;
  // Only a has kAsync, so a true async() on moved, and later on b, shows that the flag travels
  // with the descriptor.
  File a(tree.Path("a"), File::kCreateNew | File::kWrite | File::kAsync);
  File b(tree.Path("b"), File::kCreateNew | File::kWrite);
  ASSERT_TRUE(a.IsValid());
  ASSERT_TRUE(b.IsValid());
  const int a_fd = a.GetPlatformFile();
  const int b_fd = b.GetPlatformFile();

  File moved(std::move(a));
  EXPECT_FALSE(a.IsValid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.GetPlatformFile(), a_fd);
  EXPECT_TRUE(moved.created());
  EXPECT_TRUE(moved.async());

  b = std::move(moved);
  EXPECT_EQ(b.GetPlatformFile(), a_fd);
  // Move assignment has to close the descriptor b held before; otherwise it would leak, with no
  // owner left.
  EXPECT_FALSE(IsOpenDescriptor(b_fd));
  EXPECT_TRUE(b.async());
}

TEST(FileTest, TakeAndSetPlatformFile) {
  test::TempTree tree;
  File file(tree.Path("a"), File::kCreateNew | File::kWrite);
  // From here until SetPlatformFile no File owns fd, so nothing closes it in between.
  const int fd = file.TakePlatformFile();
  EXPECT_FALSE(file.IsValid());
  EXPECT_TRUE(IsOpenDescriptor(fd));

  File other(tree.Path("b"), File::kCreateNew | File::kWrite);
  const int other_fd = other.GetPlatformFile();
  other.SetPlatformFile(fd);
  // Setting a new descriptor closes the previous one, and Close then closes the one taken over.
  EXPECT_FALSE(IsOpenDescriptor(other_fd));
  EXPECT_EQ(other.GetPlatformFile(), fd);
  other.Close();
  EXPECT_FALSE(IsOpenDescriptor(fd));
  EXPECT_FALSE(other.IsValid());
}

TEST(FileTest, ReadsWritesSeeksAndLengths) {
  test::TempTree tree;
  File file(tree.Path("data"), File::kCreateNew | File::kRead | File::kWrite);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.WriteAtCurrentPos("0123456789", 10), 10);
  EXPECT_EQ(file.GetLength(), 10);

  // A short count is not an error: asking for 5 bytes at offset 8 of 10 returns the 2 that remain,
  // and reading at or past the end returns 0. Only the negative size gives -1.
  const struct {
    int64_t offset;
    int size;
    int expected;
    const char* bytes;
  } kReads[] = {
      {2, 4, 4, "2345"},  // inside
      {8, 5, 2, "89"},    // partly past the end
      {10, 3, 0, ""},     // at the end
      {20, 3, 0, ""},     // beyond
      {0, 0, 0, ""},      // nothing asked
      {0, -1, -1, ""},    // negative size
  };
  for (const auto& c : kReads) {
    char buffer[16] = {};
    EXPECT_EQ(file.Read(c.offset, buffer, c.size), c.expected)
        << c.offset << "+" << c.size;
    if (c.expected > 0) {
      EXPECT_EQ(std::string(buffer, c.expected), c.bytes);
    }
  }

  EXPECT_EQ(file.Seek(File::kFromBegin, 3), 3);
  char buffer[4];
  EXPECT_EQ(file.ReadAtCurrentPos(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  // Seek returns the new absolute position: 3 plus the 4 bytes read is 7, and 2 back from there is
  // 5. A target before the start gives -1.
  EXPECT_EQ(file.Seek(File::kFromCurrent, -2), 5);
  EXPECT_EQ(file.Seek(File::kFromEnd, 0), 10);
  EXPECT_EQ(file.Seek(File::kFromBegin, -1), -1);
  EXPECT_EQ(file.ReadAtCurrentPos(buffer, -1), -1);

  // SetLength works both ways, cutting the 10 bytes to 4 and then extending the file to 100.
  EXPECT_TRUE(file.SetLength(4));
  EXPECT_EQ(file.GetLength(), 4);
  EXPECT_TRUE(file.SetLength(100));
  EXPECT_EQ(file.GetLength(), 100);
  EXPECT_TRUE(file.Flush());

  const uint8_t more[] = {'a', 'b'};
  // The last successful seek went to the old end at 10, so the position must return to 0 for the
  // bytes to be found there by the Read below.
  EXPECT_EQ(file.Seek(File::kFromBegin, 0), 0);
  EXPECT_TRUE(file.WriteAtCurrentPosAndCheck(span<const uint8_t>(more)));
  char head[2];
  EXPECT_EQ(file.Read(0, head, 2), 2);
  EXPECT_EQ(std::string(head, 2), "ab");
}

TEST(FileTest, AppendWritesAtTheEnd) {
  test::TempTree tree;
  const FilePath path = tree.WriteFile("log", "abc");
  File file(path, File::kOpenExisting | File::kAppend);
  ASSERT_TRUE(file.IsValid());
  // In append mode the system moves each write to the end of the file, so this seek must have no
  // effect on where \"de\" lands.
  file.Seek(File::kFromBegin, 0);
  EXPECT_EQ(file.WriteAtCurrentPos("de", 2), 2);
  file.Close();
  EXPECT_EQ(test::TempTree::Read(path), "abcde");
}

TEST(FileTest, DeleteOnCloseUnlinksTheNameAtOnce) {
  test::TempTree tree;
  const FilePath path = tree.Path("scratch");
  File file(path, File::kCreateNew | File::kRead | File::kWrite |
                      File::kDeleteOnClose);
  ASSERT_TRUE(file.IsValid());
  // The name is gone while the file is still open. POSIX keeps an unlinked file's data until the
  // last descriptor closes, so the write and read below still work.
  EXPECT_NE(access(path.value().c_str(), F_OK), 0);
  EXPECT_EQ(file.WriteAtCurrentPos("xy", 2), 2);
  char buffer[2];
  EXPECT_EQ(file.Read(0, buffer, 2), 2);
}

TEST(FileTest, GetInfoCarriesMicrosecondTimes) {
  test::TempTree tree;
  const FilePath path = tree.WriteFile("f", "12345");
  // The first entry is the access time, the second the modification time. Nanoseconds are cut, not
  // rounded: 999999999 ns must give 999999 µs, where rounding would carry into the next second.
  const struct timespec times[2] = {{1600000000, 999999999},
                                    {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.value().c_str(), times, 0), 0);

  // Nothing is read from the file before GetInfo, since a read could update the access time just
  // set.
  File file(path, File::kOpenExisting | File::kRead);
  File::Info info;
  ASSERT_TRUE(file.GetInfo(&info));
  EXPECT_EQ(info.size, 5);
  EXPECT_FALSE(info.is_directory);
  EXPECT_FALSE(info.is_symbolic_link);
  EXPECT_EQ(info.last_modified,
            Time::FromTimeT(1700000000) + TimeDelta::FromMicroseconds(123456));
  EXPECT_EQ(info.last_accessed,
            Time::FromTimeT(1600000000) + TimeDelta::FromMicroseconds(999999));
  EXPECT_FALSE(info.creation_time.is_null());
}

TEST(FileTest, InfoFromStatOfDirectoriesAndLinks) {
  test::TempTree tree;
  tree.MakeDirectory("d");
  tree.MakeSymlink("link", "d");
  struct stat st;
  ASSERT_EQ(stat(tree.Path("d").value().c_str(), &st), 0);
  File::Info dir_info;
  dir_info.FromStat(st);
  EXPECT_TRUE(dir_info.is_directory);
  EXPECT_FALSE(dir_info.is_symbolic_link);

  // lstat describes the link itself; stat would follow it to d and report a directory, as above.
  ASSERT_EQ(lstat(tree.Path("link").value().c_str(), &st), 0);
  File::Info link_info;
  link_info.FromStat(st);
  EXPECT_FALSE(link_info.is_directory);
  EXPECT_TRUE(link_info.is_symbolic_link);

  const File::Info defaults;
  EXPECT_EQ(defaults.size, 0);
  EXPECT_TRUE(defaults.last_modified.is_null());
}

TEST(FileTest, OSErrorToFileError) {
  // Several errno values share one File::Error, so the original cause cannot be recovered from it.
  // Values without an entry of their own, including 0 and negative numbers, become kErrorFailed.
  const struct {
    int os_error;
    File::Error expected;
  } kCases[] = {
      {EACCES, File::kErrorAccessDenied},   {EISDIR, File::kErrorAccessDenied},
      {EROFS, File::kErrorAccessDenied},    {EPERM, File::kErrorAccessDenied},
      {EBUSY, File::kErrorInUse},           {ETXTBSY, File::kErrorInUse},
      {EEXIST, File::kErrorExists},         {EMFILE, File::kErrorTooManyOpened},
      {ENFILE, File::kErrorTooManyOpened},  {ENOENT, File::kErrorNotFound},
      {ENOMEM, File::kErrorNoMemory},       {ENOSPC, File::kErrorNoSpace},
      {ENOTDIR, File::kErrorNotADirectory}, {EIO, File::kErrorIO},
      {EINVAL, File::kErrorFailed},         {0, File::kErrorFailed},
      {ELOOP, File::kErrorFailed},          {-3, File::kErrorFailed},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(File::OSErrorToFileError(c.os_error), c.expected) << c.os_error;

  // Set immediately before the call, because GetLastFileError translates whatever errno holds at
  // that moment.
  errno = ENOSPC;
  EXPECT_EQ(File::GetLastFileError(), File::kErrorNoSpace);
}

TEST(FileDeathTest, WritingMoreThanInt32MaxAtOnceStops) {
  test::TempTree tree;
  File file(tree.Path("f"), File::kCreateNew | File::kWrite);
  // A single byte backs a span that claims 2147483648 of them. The cast to size_t comes before the
  // + 1, as INT_MAX + 1 would overflow in int.
  static const uint8_t kByte = 0;
  // Never read: the size is refused first.
  const span<const uint8_t> huge(&kByte, static_cast<size_t>(INT_MAX) + 1);
  // EXPECT_DEATH runs the write in a child process, so the stop does not end the test run; the
  // empty pattern accepts any message.
  EXPECT_DEATH(file.WriteAtCurrentPosAndCheck(huge), "");
}

}  // namespace
}  // namespace file_test
}  // namespace mav_base
