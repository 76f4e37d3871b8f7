/*
 * Exercises the file helpers against a real file system: lookups, deletes, reads, writes, copies,
 * moves, permissions, descriptor flags and the temporary and home directories. Apart from the
 * current-directory and descriptor-flag tests, each test builds its own TempTree, acts on paths in
 * it, and checks the outcome through TempTree::Read, stat, fcntl or the existence helpers. The
 * steps inside a test often build on one another, so their order matters. The last test also
 * changes process-wide state, namely the sandbox root and environment variables.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "shims/foundation/ns_path_utilities.h"

namespace mav_base {
namespace {

using test::TempTree;

// The result holds the file type as well as the permission bits, so callers mask it with 0777 or
// 07777, or pass it to S_ISREG. stat follows links, so for a link this is the mode of its target.
mode_t ModeOf(const FilePath& path) {
  struct stat info;
  EXPECT_EQ(stat(path.value().c_str(), &info), 0) << path;
  return info.st_mode;
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into old_value_ before the variable changes, because the pointer
    // from getenv may no longer be good after setenv or unsetenv.
    const char* old = getenv(name);
    // Kept apart from old_value_ so that a variable that was set but empty is restored as empty,
    // not removed.
    had_value_ = old != nullptr;
    if (old)
      old_value_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Objects for the same variable must be nested, so that the last one made is the first to
  // restore.
  ~ScopedEnv() {
    if (had_value_)
      setenv(name_, old_value_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object. String literals do.
  const char* name_;
  bool had_value_ = false;
  std::string old_value_;
};

TEST(FileUtilTest, ExistenceTests) {
  TempTree tree;
  tree.WriteFile("f", "x");
  tree.MakeDirectory("d");
  tree.MakeSymlink("dangling", "nowhere");
  EXPECT_TRUE(PathExists(tree.Path("f")));
  EXPECT_TRUE(PathExists(tree.Path("d")));
  EXPECT_FALSE(PathExists(tree.Path("missing")));
  // The link itself is there, but PathExists follows it and reports on the missing target. Tests
  // that care about the link use TempTree::IsSymlink instead.
  EXPECT_FALSE(PathExists(tree.Path("dangling")));
  EXPECT_TRUE(DirectoryExists(tree.Path("d")));
  EXPECT_FALSE(DirectoryExists(tree.Path("f")));
  EXPECT_FALSE(DirectoryExists(tree.Path("missing")));
}

TEST(FileUtilTest, MakeAbsoluteFilePathResolvesLinksAndDots) {
  TempTree tree;
  tree.MakeDirectory("a/b");
  tree.MakeSymlink("link", "a");
  // The link leads to a, so link/b/../b becomes a/b/../b and then a/b. The comparison holds
  // because TempTree has already resolved its own root.
  EXPECT_EQ(MakeAbsoluteFilePath(tree.Path("link/b/../b")), tree.Path("a/b"));
  EXPECT_TRUE(MakeAbsoluteFilePath(tree.Path("missing")).empty());
}

// realpath once wrote into a 1,024-byte buffer; Linux paths may be four
// times that long.
TEST(FileUtilTest, MakeAbsoluteFilePathOfPathLongerThan1024Bytes) {
  // Twelve components of 200 characters plus a separator each add 2,412 bytes to the root. A
  // component stays under the usual limit of 255 bytes for one name, so only the total length is
  // put to the test.
  TempTree tree;
  const std::string component(200, 'c');
  FilePath deep = tree.root();
  for (int i = 0; i < 12; ++i)
    deep = deep.Append(component);
  // These two checks guard the setup: the path must be well past 1,024 bytes yet still short
  // enough for the system to accept.
  ASSERT_GT(deep.value().size(), 2000u);
  ASSERT_LT(deep.value().size(), static_cast<size_t>(PATH_MAX));
  ASSERT_TRUE(CreateDirectory(deep));

  // The trailing dot makes the input differ from the expected answer, so handing the input back
  // unchanged would fail.
  const FilePath absolute = MakeAbsoluteFilePath(deep.Append("."));
  EXPECT_EQ(absolute, deep);
}

TEST(FileUtilTest, GetCurrentDirectoryMatchesGetcwd) {
  FilePath cwd;
  ASSERT_TRUE(GetCurrentDirectory(&cwd));
  char expected[PATH_MAX];
  ASSERT_NE(getcwd(expected, sizeof(expected)), nullptr);
  EXPECT_EQ(cwd.value(), expected);
}

TEST(FileUtilTest, FileInfoAndSize) {
  TempTree tree;
  const FilePath path = tree.WriteFile("f", "hello");
  // Starts at a value no file can have, so the 5 below must come from the call.
  int64_t size = -1;
  EXPECT_TRUE(GetFileSize(path, &size));
  EXPECT_EQ(size, 5);
  File::Info info;
  EXPECT_TRUE(GetFileInfo(tree.root(), &info));
  EXPECT_TRUE(info.is_directory);
  EXPECT_FALSE(GetFileSize(tree.Path("missing"), &size));
  // The failed call left the output alone: it still holds the 5 from the earlier success.
  EXPECT_EQ(size, 5);
}

TEST(FileUtilTest, DeleteFileOfEachKind) {
  TempTree tree;
  tree.WriteFile("file", "x");
  tree.MakeDirectory("empty");
  tree.WriteFile("full/inner", "x");
  tree.MakeSymlink("link", "full");

  // A path that is already gone counts as deleted, so callers need not check for it first.
  EXPECT_TRUE(DeleteFile(tree.Path("missing"), false));
  EXPECT_TRUE(DeleteFile(tree.Path("file/below"), true));  // ENOTDIR
  EXPECT_TRUE(DeleteFile(tree.Path("file"), false));
  EXPECT_FALSE(PathExists(tree.Path("file")));
  EXPECT_TRUE(DeleteFile(tree.Path("empty"), false));
  // Without the recursive flag only an empty directory can go. The refusal must also leave the
  // contents untouched, which the next check confirms.
  EXPECT_FALSE(DeleteFile(tree.Path("full"), false));
  EXPECT_TRUE(PathExists(tree.Path("full/inner")));

  // A link to a directory goes as a link, even recursively.
  EXPECT_TRUE(DeleteFile(tree.Path("link"), true));
  EXPECT_FALSE(TempTree::IsSymlink(tree.Path("link")));
  EXPECT_TRUE(PathExists(tree.Path("full/inner")));
}

TEST(FileUtilTest, RecursiveDeleteRemovesLinksButNotWhatTheyPointTo) {
  TempTree tree;
  // The kept file lives beside the tree to be deleted and is reachable from it through two links,
  // one to its directory and one to the file itself. A delete that followed either link would
  // destroy it.
  tree.WriteFile("outside/keep.txt", "precious");
  tree.WriteFile("victim/a/b/c.txt", "x");
  tree.WriteFile("victim/top.txt", "x");
  tree.MakeSymlink("victim/a/out", tree.Path("outside").value());
  tree.MakeSymlink("victim/a/b/out-file",
                   tree.Path("outside/keep.txt").value());
  // Leads from victim/a/b back to victim/a, so a walk that followed links would keep going round.
  tree.MakeSymlink("victim/a/b/up", "..");  // a loop back into the tree

  EXPECT_TRUE(DeleteFileRecursively(tree.Path("victim")));
  EXPECT_FALSE(PathExists(tree.Path("victim")));
  EXPECT_EQ(TempTree::Read(tree.Path("outside/keep.txt")), "precious");
}

TEST(FileUtilTest, ReadFileToStringWithMaxSize) {
  TempTree tree;
  const FilePath ten = tree.WriteFile("ten", "0123456789");
  const FilePath empty = tree.WriteFile("empty", "");
  // The result says whether the whole file fitted, not whether something was read. With ten bytes,
  // a limit of 9 gives false and the first nine bytes, while limits of 10 and 11 give true and all
  // ten. A limit of 0 is false for the ten-byte file but true for the empty one, which has nothing
  // left over.
  const struct {
    FilePath path;
    size_t max_size;
    bool result;
    const char* contents;
  } kCases[] = {
      {ten, 4, false, "0123"},
      {ten, 9, false, "012345678"},
      {ten, 10, true, "0123456789"},
      {ten, 11, true, "0123456789"},
      {ten, 0, false, ""},
      {empty, 0, true, ""},
      {empty, 5, true, ""},
      {tree.Path("missing"), 5, false, ""},
      {tree.root().Append("x/../ten"), 100, false, ""},
  };
  for (const auto& c : kCases) {
    // Old text must not survive any outcome. Even a missing file has to leave the string empty
    // rather than "stale".
    std::string contents = "stale";
    EXPECT_EQ(ReadFileToStringWithMaxSize(c.path, &contents, c.max_size),
              c.result)
        << c.path << " " << c.max_size;
    EXPECT_EQ(contents, c.contents) << c.path << " " << c.max_size;
    // Without an output string the result is the same.
    EXPECT_EQ(ReadFileToStringWithMaxSize(c.path, nullptr, c.max_size),
              c.result);
  }
}

TEST(FileUtilTest, ReadFileToStringOfLargeAndUnsizedFiles) {
  TempTree tree;
  std::string big;
  // The size spans more than four chunks of 64 KiB. Since 65,536 leaves a remainder of 16 when
  // divided by 26, each chunk starts at a different letter from the one before, so a chunk that
  // was lost, repeated or put in the wrong place would show in the comparison.
  for (int i = 0; i < 300000; ++i)
    big.push_back(static_cast<char>('a' + i % 26));
  const FilePath path = tree.WriteFile("big", big);
  std::string contents;
  EXPECT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ(contents, big);

  // Files of /proc report size 0 and are read in 64 KiB chunks.
  std::string status;
  EXPECT_TRUE(ReadFileToString(FilePath("/proc/self/status"), &status));
  EXPECT_NE(status.find("Name:"), std::string::npos);
}

TEST(FileUtilTest, WriteFileAndDescriptor) {
  TempTree tree;
  // The old contents are longer than the new, so a write that did not truncate would leave a tail
  // behind "new".
  const FilePath path = tree.WriteFile("f", "old and longer contents");
  EXPECT_EQ(WriteFile(path, "new", 3), 3);
  EXPECT_EQ(TempTree::Read(path), "new");
  // WriteFile does not make missing parent directories; it returns -1.
  EXPECT_EQ(WriteFile(tree.Path("no/such/dir/f"), "x", 1), -1);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Three bytes fit in the pipe's own buffer, so the write returns before anything reads, and one
  // thread can do both ends.
  EXPECT_TRUE(WriteFileDescriptor(fds[1], "abc", 3));
  char buffer[3];
  EXPECT_EQ(read(fds[0], buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  close(fds[0]);
  close(fds[1]);
  // Nothing is opened after the close, so the number still names no descriptor and the write must
  // fail.
  EXPECT_FALSE(WriteFileDescriptor(fds[1], "abc", 3));
}

TEST(FileUtilTest, CreateDirectoryMakesTheMissingAncestors) {
  TempTree tree;
  tree.MakeDirectory("a");
  File::Error error = File::kErrorOk;
  // Only a exists, so both b and c have to be made.
  EXPECT_TRUE(CreateDirectoryAndGetError(tree.Path("a/b/c"), &error));
  EXPECT_TRUE(DirectoryExists(tree.Path("a/b/c")));
  // The umask may take away group and other bits, so only the owner's bits are compared.
  EXPECT_EQ(ModeOf(tree.Path("a/b")) & 0700, 0700u);
  EXPECT_TRUE(CreateDirectory(tree.Path("a/b/c")));  // already there

  tree.WriteFile("file", "x");
  EXPECT_FALSE(CreateDirectoryAndGetError(tree.Path("file/b/c"), &error));
  // A plain file stands where an ancestor directory is needed, and that is reported as
  // kErrorExists. An existing path is a success only when it is a directory, as the next check
  // shows for the file itself.
  EXPECT_EQ(error, File::kErrorExists);
  EXPECT_FALSE(CreateDirectory(tree.Path("file")));
}

TEST(FileUtilTest, CopyFileCopiesDataOnly) {
  TempTree tree;
  const FilePath from = tree.WriteFile("from", "payload");
  // Longer than the payload, so any bytes left from the old destination would be noticed.
  const FilePath to = tree.WriteFile("to", "a much longer old destination");
  EXPECT_TRUE(CopyFile(from, to));
  EXPECT_EQ(TempTree::Read(to), "payload");
  EXPECT_TRUE(CopyFile(from, tree.Path("fresh")));
  EXPECT_EQ(TempTree::Read(tree.Path("fresh")), "payload");

  EXPECT_FALSE(CopyFile(tree.Path("missing"), tree.Path("x")));
  // A directory is not a valid source for CopyFile.
  EXPECT_FALSE(CopyFile(tree.root(), tree.Path("x")));
  EXPECT_FALSE(CopyFile(tree.root().Append("d/../from"), tree.Path("y")));
  EXPECT_FALSE(CopyFile(from, tree.root().Append("d/../y")));
  EXPECT_FALSE(PathExists(tree.Path("y")));
}

TEST(FileUtilTest, CopyFileOntoItselfKeepsTheData) {
  TempTree tree;
  const FilePath from = tree.WriteFile("self", "keep me");
  // The alias reaches the same file under another name, so comparing path strings is not enough to
  // spot the clash. The refusal must come before the destination is truncated, or the only copy of
  // the data would be lost.
  tree.MakeSymlink("alias", "self");
  EXPECT_FALSE(CopyFile(from, from));
  EXPECT_FALSE(CopyFile(from, tree.Path("alias")));
  EXPECT_EQ(TempTree::Read(from), "keep me");
}

TEST(FileUtilTest, CopyDirectoryNonRecursiveCopiesTopLevelFiles) {
  TempTree tree;
  tree.WriteFile("x/a.txt", "a");
  tree.WriteFile("x/sub/b.txt", "b");
  ASSERT_TRUE(CopyDirectory(tree.Path("x"), tree.Path("y"), false));
  EXPECT_EQ(TempTree::Read(tree.Path("y/a.txt")), "a");
  // Without the recursive flag a subdirectory is left out altogether, not made as an empty one.
  EXPECT_FALSE(PathExists(tree.Path("y/sub")));
}

TEST(FileUtilTest, CopyDirectoryRecursiveIntoNewAndExistingTargets) {
  TempTree tree;
  tree.WriteFile("x/a.txt", "a");
  tree.WriteFile("x/sub/deeper/b.txt", "b");
  // Set with chmod because a mode given at creation would be filtered by the umask. The copy must
  // then show exactly 0640.
  ASSERT_EQ(chmod(tree.Path("x/a.txt").value().c_str(), 0640), 0);

  // A target that does not exist becomes the copy itself, so x/a.txt lands at fresh/a.txt.
  ASSERT_TRUE(CopyDirectory(tree.Path("x"), tree.Path("fresh"), true));
  EXPECT_EQ(TempTree::Read(tree.Path("fresh/a.txt")), "a");
  EXPECT_EQ(TempTree::Read(tree.Path("fresh/sub/deeper/b.txt")), "b");
  EXPECT_EQ(ModeOf(tree.Path("fresh/a.txt")) & 0777, 0640u);

  tree.MakeDirectory("y");
  // A target that already exists receives the source as a child, so the same file lands at
  // y/x/a.txt. Callers must know which case they are in to find the result.
  ASSERT_TRUE(CopyDirectory(tree.Path("x"), tree.Path("y"), true));
  EXPECT_EQ(TempTree::Read(tree.Path("y/x/a.txt")), "a");
  EXPECT_EQ(TempTree::Read(tree.Path("y/x/sub/deeper/b.txt")), "b");
}

TEST(FileUtilTest, CopyDirectoryRefusesToCopyIntoItself) {
  TempTree tree;
  tree.WriteFile("x/a.txt", "a");
  tree.MakeDirectory("x/sub");
  // Copying into a descendant would keep feeding the walk with its own output. The refusal covers
  // a subdirectory that exists, the source itself, and a child that has yet to be made.
  EXPECT_FALSE(CopyDirectory(tree.Path("x"), tree.Path("x/sub"), true));
  EXPECT_FALSE(CopyDirectory(tree.Path("x"), tree.Path("x"), true));
  EXPECT_FALSE(CopyDirectory(tree.Path("x"), tree.Path("x/new"), true));
  EXPECT_FALSE(PathExists(tree.Path("x/sub/x")));
  EXPECT_FALSE(CopyDirectory(tree.Path("missing"), tree.Path("z"), true));
  // A single name of 1,100 characters is longer than Linux file systems accept, so this source
  // cannot exist. The call must report failure for such a long path in the ordinary way.
  const std::string long_source = tree.Path(std::string(1100, 'l')).value();
  EXPECT_FALSE(CopyDirectory(FilePath(long_source), tree.Path("z"), true));
}

TEST(FileUtilTest, CopyDirectorySkipsLinks) {
  TempTree tree;
  tree.WriteFile("outside/secret.txt", "s");
  tree.WriteFile("x/a.txt", "a");
  tree.MakeSymlink("x/out", tree.Path("outside").value());
  tree.MakeSymlink("x/file-link", "a.txt");
  ASSERT_TRUE(CopyDirectory(tree.Path("x"), tree.Path("copy"), true));
  EXPECT_EQ(TempTree::Read(tree.Path("copy/a.txt")), "a");
  EXPECT_FALSE(PathExists(tree.Path("copy/out")));
  // PathExists follows links and would also be false for a dangling one, so this check makes sure
  // that no link was made at all.
  EXPECT_FALSE(TempTree::IsSymlink(tree.Path("copy/out")));
  EXPECT_FALSE(PathExists(tree.Path("copy/file-link")));
}

TEST(FileUtilTest, MoveRenamesFilesAndDirectories) {
  TempTree tree;
  tree.WriteFile("f", "data");
  tree.WriteFile("d/inner", "i");
  tree.MakeDirectory("existing-dir");
  tree.WriteFile("existing-file", "old");

  // The moves form a chain: f becomes g here and d becomes e below, and the later checks use those
  // new names.
  EXPECT_TRUE(Move(tree.Path("f"), tree.Path("g")));
  EXPECT_EQ(TempTree::Read(tree.Path("g")), "data");
  EXPECT_FALSE(PathExists(tree.Path("f")));

  EXPECT_TRUE(Move(tree.Path("d"), tree.Path("e")));
  EXPECT_EQ(TempTree::Read(tree.Path("e/inner")), "i");

  // Kinds must agree when the target exists.
  EXPECT_FALSE(Move(tree.Path("g"), tree.Path("existing-dir")));
  EXPECT_FALSE(Move(tree.Path("e"), tree.Path("existing-file")));
  // g is still in place because the refused move above left it there. A file may replace a file.
  EXPECT_TRUE(Move(tree.Path("g"), tree.Path("existing-file")));
  EXPECT_EQ(TempTree::Read(tree.Path("existing-file")), "data");

  // At this point e exists and both spellings would resolve, so the refusal comes from the parent
  // reference in the path, whether in the source or the target.
  EXPECT_FALSE(Move(tree.root().Append("e/../e"), tree.Path("h")));
  EXPECT_FALSE(Move(tree.Path("e"), tree.root().Append("e/../h")));
  EXPECT_TRUE(PathExists(tree.Path("e")));
}

TEST(FileUtilTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  TempTree tree;
  struct stat tmp_info;
  struct stat shm_info;
  // A rename cannot cross file systems, so the copying path is reached only when the two
  // directories are on different devices. Both stat calls must succeed before their st_dev fields
  // are compared, which the order of the conditions ensures.
  if (stat("/dev/shm", &shm_info) != 0 ||
      stat(tree.root().value().c_str(), &tmp_info) != 0 ||
      shm_info.st_dev == tmp_info.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  tree.WriteFile("d/inner/f", "moved");
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  // Afterwards it holds the path of the new directory.
  char pattern[] = "/dev/shm/mav-move-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const FilePath target = FilePath(pattern).Append("d");
  EXPECT_TRUE(Move(tree.Path("d"), target));
  EXPECT_EQ(TempTree::Read(target.Append("inner/f")), "moved");
  EXPECT_FALSE(PathExists(tree.Path("d")));
  // This directory lies outside the TempTree, so the test has to remove it itself.
  EXPECT_TRUE(DeleteFileRecursively(FilePath(pattern)));
}

TEST(FileUtilTest, DirectoryEmptinessAndSize) {
  TempTree tree;
  tree.MakeDirectory("empty");
  tree.WriteFile("sized/a", std::string(100, 'a'));
  tree.WriteFile("sized/sub/b", std::string(23, 'b'));
  tree.MakeDirectory("only-dir/child");
  EXPECT_TRUE(IsDirectoryEmpty(tree.Path("empty")));
  EXPECT_FALSE(IsDirectoryEmpty(tree.Path("sized")));
  // A subdirectory alone is enough to make a directory count as not empty.
  EXPECT_FALSE(IsDirectoryEmpty(tree.Path("only-dir")));
  // 100 bytes at the top plus 23 in the subdirectory. The space taken by the directory entries
  // themselves is not counted.
  EXPECT_EQ(ComputeDirectorySize(tree.Path("sized")), 123);
  EXPECT_EQ(ComputeDirectorySize(tree.Path("empty")), 0);
}

TEST(FileUtilTest, SetPosixFilePermissionsKeepsTheOtherBits) {
  TempTree tree;
  const FilePath dir = tree.MakeDirectory("sticky");
  ASSERT_EQ(chmod(dir.value().c_str(), 01777), 0);
  // Only the nine permission bits are taken from the request, and the other bits of the file stay.
  // From 01777 the sticky bit 01000 is kept, 0777 gives way to 0700, and the requested 04000 is
  // dropped, which leaves 01700.
  EXPECT_TRUE(SetPosixFilePermissions(dir, 0700 | 04000));
  EXPECT_EQ(ModeOf(dir) & 07777, 01700u);

  const FilePath file = tree.WriteFile("f", "x");
  EXPECT_TRUE(SetPosixFilePermissions(file, 0640));
  EXPECT_EQ(ModeOf(file) & 07777, 0640u);
  EXPECT_TRUE(S_ISREG(ModeOf(file)));
  EXPECT_FALSE(SetPosixFilePermissions(tree.Path("missing"), 0600));
}

TEST(FileUtilTest, DescriptorFlags) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_TRUE(SetCloseOnExec(fds[0]));
  EXPECT_TRUE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
  // Setting a flag that is already set is a success, so callers need not look first.
  EXPECT_TRUE(SetCloseOnExec(fds[0]));  // already set
  EXPECT_TRUE(SetNonBlocking(fds[1]));
  EXPECT_TRUE(fcntl(fds[1], F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(SetNonBlocking(fds[1]));
  close(fds[0]);
  close(fds[1]);
  // Both numbers were closed just above and nothing has been opened since, so the calls meet a bad
  // descriptor and must return false.
  EXPECT_FALSE(SetCloseOnExec(fds[0]));
  EXPECT_FALSE(SetNonBlocking(fds[1]));
}

TEST(FileUtilTest, OpenFileIsCloseOnExec) {
  TempTree tree;
  const FilePath path = tree.WriteFile("f", "x");
  FILE* file = OpenFile(path, "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(CloseFile(file));
  // Closing a null stream counts as success, so the result of a failed OpenFile can be passed on.
  EXPECT_TRUE(CloseFile(nullptr));
  EXPECT_EQ(OpenFile(tree.Path("missing"), "rb"), nullptr);
}

TEST(FileUtilTest, AllocateFileRegionGrowsAndReserves) {
  TempTree tree;
  File file(tree.Path("region"), File::kCreateNew | File::kRead | File::kWrite);
  ASSERT_TRUE(file.IsValid());
  EXPECT_TRUE(AllocateFileRegion(&file, 4096, 8192));
  // The file must reach the end of the region: offset 4,096 plus size 8,192 gives 12,288 bytes.
  EXPECT_EQ(file.GetLength(), 4096 + 8192);
  // A region inside the file does not shrink it.
  EXPECT_TRUE(AllocateFileRegion(&file, 0, 100));
  EXPECT_EQ(file.GetLength(), 4096 + 8192);
  // The offset plus the size does not fit in int64_t, so the request must be turned down.
  EXPECT_FALSE(AllocateFileRegion(&file, INT64_MAX, 2));
}

TEST(FileUtilTest, TouchingBlocksBacksAHoleAndKeepsTheData) {
  TempTree tree;
  File file(tree.Path("sparse"), File::kCreateNew | File::kRead | File::kWrite);
  ASSERT_TRUE(file.IsValid());
  ASSERT_EQ(file.WriteAtCurrentPos("abc", 3), 3);
  constexpr int64_t kEnd = 1 << 20;
  // Growing the file from 3 bytes to 1 MiB without writing leaves a hole, which reads as zeros and
  // may have no disk blocks behind it.
  ASSERT_TRUE(file.SetLength(kEnd));
  struct stat before;
  ASSERT_EQ(fstat(file.GetPlatformFile(), &before), 0);

  // The range starts at byte 3, in the same block as "abc". Touching that block must therefore not
  // overwrite what is already there.
  EXPECT_TRUE(internal::TouchFileBlocks(&file, 3, kEnd));

  struct stat after;
  ASSERT_EQ(fstat(file.GetPlatformFile(), &after), 0);
  EXPECT_EQ(after.st_size, kEnd);
  // st_blocks counts units of 512 bytes, so 1 MiB fully backed is 2,048 of them. One file system
  // block of slack is allowed.
  EXPECT_GE(after.st_blocks * 512, kEnd - before.st_blksize);
  char head[3];
  EXPECT_EQ(file.Read(0, head, 3), 3);
  EXPECT_EQ(std::string(head, 3), "abc");
}

TEST(FileUtilTest, TempAndHomeDirectories) {
  TempTree tree;
  // Set before any lookup, because the temporary and home directories below are derived from this
  // root.
  zy_shim::SetSandboxRoot(tree.Path("sandbox").value());
  {
    ScopedEnv tmpdir("TMPDIR", "/custom/tmp");
    FilePath temp;
    EXPECT_TRUE(GetTempDir(&temp));
    // The variable is returned as it stands; the directory need not exist.
    EXPECT_EQ(temp.value(), "/custom/tmp");
  }
  {
    ScopedEnv tmpdir("TMPDIR", nullptr);
    FilePath temp;
    EXPECT_TRUE(GetTempDir(&temp));
    // With TMPDIR unset the answer is tmp under the sandbox root, and the call also makes that
    // directory.
    EXPECT_EQ(temp, tree.Path("sandbox/tmp"));
    EXPECT_TRUE(DirectoryExists(temp));
  }
  EXPECT_EQ(GetHomeDir(), tree.Path("sandbox"));

  // Without a set root, the environment names it.
  zy_shim::SetSandboxRoot("");
  // The temporary string ends with this statement, which is enough because setenv copies the
  // value. Only the name is kept by pointer.
  ScopedEnv root("KORA_SANDBOX_ROOT", tree.Path("from-env/").value().c_str());
  EXPECT_EQ(GetHomeDir(), tree.Path("from-env"));
  // Asking for the home directory also builds the folders under it, not just the root.
  EXPECT_TRUE(DirectoryExists(tree.Path("from-env/Documents")));
}

}  // namespace
}  // namespace mav_base
