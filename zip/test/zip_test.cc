/*
 * Runs Zip from end to end: each test builds a small source tree, sets up ZipParams, packs the
 * tree and compares the archive's entries with what should be there. ZipAndRead is the usual path,
 * so most archives are also passed to two outside readers. Directory listings come in no fixed
 * order, so tests sort the names or compare sets wherever several orders would be right. The cases
 * cover naming, dates, filtering, progress and cancelling, output to a descriptor, and source
 * trees holding links, pipes or the archive itself.
 */
#include "zip/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "zip/test/archive_checker.h"

namespace mav_zip {
namespace {

using mav_base::test::TempTree;
using test::Entry;
using test::Names;

// Sets access and modification time alike, in whole seconds, and acts on a link itself rather than
// its target. The ASSERT returns from this helper alone: the test is marked as failed but goes on
// running.
void SetModificationTime(const FilePath& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(
      utimensat(AT_FDCWD, path.value().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Zips, checks the archive with both outside readers, returns the entries.
std::vector<Entry> ZipAndRead(const ZipParams& params,
                              const FilePath& archive) {
  // ASSERT macros need a function returning void, so these are EXPECTs. After a failure the steps
  // still run, and the caller may receive an empty or partial list.
  EXPECT_TRUE(Zip(params));
  EXPECT_TRUE(test::UnzipTestAccepts(archive)) << archive;
  std::vector<Entry> entries;
  EXPECT_TRUE(test::ReadWithPython(archive, &entries)) << archive;
  return entries;
}

// Returns the first entry with exactly this name, or null, so callers check the result before
// using it. The pointer refers into the vector and is valid only while that vector lives
// unchanged.
const Entry* Find(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& entry : entries) {
    if (entry.name == name)
      return &entry;
  }
  return nullptr;
}

// gtest builds a new fixture for each test, so no test sees another's tree. The archive lies
// beside src, not in it, which keeps it out of the walk unless a test places it there.
class ZipTest : public testing::Test {
 protected:
  FilePath src() const { return tree_.Path("src"); }
  FilePath archive() const { return tree_.Path("out.zip"); }

  TempTree tree_;
};

TEST_F(ZipTest, HiddenFilesLeftOutAndFilesBeforeSubdirectories) {
  tree_.WriteFile("src/a.txt", "text a");
  tree_.WriteFile("src/b/c.mp4", "not really a movie");
  tree_.WriteFile("src/.hidden", "h");
  tree_.WriteFile("src/.git/config", "g");

  std::vector<Entry> entries;
  ASSERT_TRUE(Zip(src(), archive(), /*include_hidden_files=*/false));
  ASSERT_TRUE(test::UnzipTestAccepts(archive()));
  ASSERT_TRUE(test::ReadWithPython(archive(), &entries));
  // An exact order can be expected here: without the hidden names, each directory holds a single
  // file, and files come before subdirectories.
  ASSERT_EQ(Names(entries),
            (std::vector<std::string>{"a.txt", "b/", "b/c.mp4"}));
  // In the zip format method 8 is deflate and 0 is stored. Index 2 is "b/c.mp4", stored for its
  // name although its content is plain text.
  EXPECT_EQ(entries[0].method, 8);
  EXPECT_EQ(entries[0].crc, test::Crc("text a"));
  EXPECT_EQ(entries[2].method, 0);
  EXPECT_EQ(entries[2].crc, test::Crc("not really a movie"));

  // Writes over the archive made above. The count of 6 below would be higher if the old entries
  // were kept.
  ASSERT_TRUE(Zip(src(), archive(), /*include_hidden_files=*/true));
  ASSERT_TRUE(test::ReadWithPython(archive(), &entries));
  const std::vector<std::string> names = Names(entries);
  // The root's two files in readdir order, then its directories, depth
  // first.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
            (std::set<std::string>{"a.txt", ".hidden"}));
  // Either directory may come first, but its contents must follow it directly, so two whole
  // sequences are allowed rather than any mix of the four names.
  const std::set<std::vector<std::string>> kDirectoryOrders = {
      {"b/", "b/c.mp4", ".git/", ".git/config"},
      {".git/", ".git/config", "b/", "b/c.mp4"},
  };
  EXPECT_TRUE(kDirectoryOrders.count(
      std::vector<std::string>(names.begin() + 2, names.end())));
}

TEST_F(ZipTest, StoredExtensionsAreKeptStored) {
  const struct {
    const char* name;
    int method;
  } kCases[] = {
      {"movie.MP4", 0},  {"archive.tar.gz", 0}, {"noext", 8},
      {"notes.txt", 8},  {"photo.JPG", 0},      {"bundle.zip", 0},
      {"song.mp3", 0},   {"clip.webm", 0},      {"report.json", 8},
      {"tar.gz.log", 8},
  };
  // 5000 equal bytes would deflate to very little, so a stored entry shows that the name decided
  // the method and not the content.
  for (const auto& c : kCases)
    tree_.WriteFile(std::string("src/") + c.name, std::string(5000, 'x'));

  const std::vector<Entry> entries = ZipAndRead(
      [&] {
        ZipParams params;
        params.src_dir = src();
        params.dest_file = archive();
        return params;
      }(),
      archive());
  // Equal counts also show that the source directory itself gets no entry.
  ASSERT_EQ(entries.size(), std::size(kCases));
  for (const auto& c : kCases) {
    const Entry* entry = Find(entries, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->method, c.method) << c.name;
    EXPECT_EQ(entry->size, 5000);
    EXPECT_EQ(entry->crc, test::Crc(std::string(5000, 'x')));
  }
}

TEST_F(ZipTest, NamesAreUtf8AndFlaggedSo) {
  const std::string kJapanese = "\xe6\x97\xa5\xe6\x9c\xac";  // two kanji
  const std::string kCafe = "caf\xc3\xa9.log";
  tree_.WriteFile("src/" + kJapanese + "/" + kCafe, "utf-8");

  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  const std::vector<Entry> entries = ZipAndRead(params, archive());
  ASSERT_EQ(Names(entries), (std::vector<std::string>{
                                kJapanese + "/", kJapanese + "/" + kCafe}));
  // Bit 11 (0x800) of an entry's general purpose flags declares its name to be UTF-8. Without it a
  // reader may take the bytes for an older code page. The directory entry needs it too.
  for (const Entry& entry : entries)
    EXPECT_TRUE(entry.flag_bits & 0x800) << entry.name;
}

TEST_F(ZipTest, DatesAreUtcDosTimes) {
  tree_.WriteFile("src/new.txt", "n");
  tree_.WriteFile("src/old.txt", "o");
  tree_.WriteFile("src/dir/x", "x");
  // Times are set after all files are written, because creating "dir/x" changes the time of "dir".
  // The second is even because DOS times hold seconds in steps of two; an odd one would not come
  // back unchanged.
  SetModificationTime(tree_.Path("src/new.txt"),
                      1623764730);  // 2021-06-15 13:45:30
  SetModificationTime(tree_.Path("src/old.txt"), 173000000);  // 1975-06-25
  SetModificationTime(tree_.Path("src/dir"), 946684800);      // 2000-01-01

  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  const std::vector<Entry> entries = ZipAndRead(params, archive());
  ASSERT_NE(Find(entries, "new.txt"), nullptr);
  EXPECT_EQ(Find(entries, "new.txt")->date, "2021-6-15 13:45:30");
  ASSERT_NE(Find(entries, "dir/"), nullptr);
  EXPECT_EQ(Find(entries, "dir/")->date, "2000-1-1 0:0:0");
  // Before 1980 every date field is zero; DOS counts months from 1.
  ASSERT_NE(Find(entries, "old.txt"), nullptr);
  EXPECT_EQ(Find(entries, "old.txt")->date, "1980-1-0 0:0:0");
}

TEST_F(ZipTest, EmptyDirectoryGivesAnEmptyArchive) {
  tree_.MakeDirectory("src");
  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  // The source directory gets no entry of its own, so the list is empty, yet both readers must
  // still accept the archive.
  EXPECT_TRUE(ZipAndRead(params, archive()).empty());
}

TEST_F(ZipTest, MissingSourceOrDestinationFails) {
  // The source is checked before anything is left on disk: a failed run must not leave an archive
  // behind. "src/a" is written only afterwards, so that the last call can fail for its destination
  // alone.
  EXPECT_FALSE(Zip(tree_.Path("missing"), archive(), true));
  EXPECT_FALSE(mav_base::PathExists(archive()));
  tree_.WriteFile("src/a", "a");
  EXPECT_FALSE(Zip(src(), tree_.Path("no/such/dir/out.zip"), true));
}

TEST_F(ZipTest, ExistingArchiveIsReplaced) {
  // The old content is far longer than the new archive. If the file were opened without being cut
  // to zero length, old bytes would remain after the new end.
  tree_.WriteFile("out.zip", std::string(100000, 'g'));
  tree_.WriteFile("src/a", "a");
  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  EXPECT_EQ(Names(ZipAndRead(params, archive())),
            (std::vector<std::string>{"a"}));
}

TEST_F(ZipTest, WritingToADescriptorLeavesItOpen) {
  tree_.WriteFile("src/a.txt", "through a descriptor");
  const int fd = open(archive().value().c_str(),
                      O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ZipParams params;
  params.src_dir = src();
  params.dest_fd = fd;
  // Both destinations are set to show that the descriptor wins: the archive appears at the path
  // behind fd, and "ignored.zip" is never created.
  params.dest_file = tree_.Path("ignored.zip");
  const std::vector<Entry> entries = ZipAndRead(params, archive());
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.txt"}));
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  EXPECT_FALSE(mav_base::PathExists(tree_.Path("ignored.zip")));
  close(fd);
}

TEST_F(ZipTest, ListedSourceFilesWithAndWithoutRecursion) {
  tree_.WriteFile("src/a.txt", "a");
  tree_.WriteFile("src/.dot", "d");
  tree_.WriteFile("src/b/c.txt", "c");
  tree_.WriteFile("src/b/.d", "d");
  tree_.WriteFile("src/unlisted.txt", "u");

  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  params.src_files = {FilePath("b"), FilePath("a.txt"), FilePath(".dot")};
  params.include_hidden_files = false;
  // Files first (in the given order), then directories; the given paths
  // are not filtered.
  EXPECT_EQ(Names(ZipAndRead(params, archive())),
            (std::vector<std::string>{"a.txt", ".dot", "b/"}));

  // Contents found by walking "b" do go through the hidden-file rule, so "b/.d" is left out while
  // the listed ".dot" stays. "unlisted.txt" appears in neither run, as src_files replaces the
  // listing of the root.
  params.recursive = true;
  EXPECT_EQ(Names(ZipAndRead(params, archive())),
            (std::vector<std::string>{"a.txt", ".dot", "b/", "b/c.txt"}));

  // A listed path that does not exist fails the whole job; it is not passed over.
  params.src_files = {FilePath("missing")};
  EXPECT_FALSE(Zip(params));
}

TEST_F(ZipTest, FilterSeesFullPaths) {
  tree_.WriteFile("src/keep.txt", "k");
  tree_.WriteFile("src/drop.txt", "d");
  tree_.WriteFile("src/sub/keep.txt", "k");
  tree_.WriteFile("src/skipped/keep.txt", "k");

  std::vector<std::string> seen;
  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  // The callback holds a bare pointer to the vector, which therefore has to outlive the Zip call.
  // Refusing "skipped" also keeps out "skipped/keep.txt", although that base name would pass by
  // itself.
  params.filter_callback = mav_base::BindRepeating(
      [](std::vector<std::string>* seen, const FilePath& path) {
        seen->push_back(path.value());
        return path.BaseName().value() != "drop.txt" &&
               path.BaseName().value() != "skipped";
      },
      &seen);
  std::vector<std::string> names = Names(ZipAndRead(params, archive()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"keep.txt", "sub/", "sub/keep.txt"}));
  EXPECT_NE(
      std::find(seen.begin(), seen.end(), src().Append("sub/keep.txt").value()),
      seen.end());
}

TEST_F(ZipTest, ProgressCountsAndCancels) {
  tree_.WriteFile("src/a", std::string(20000, 'a'));
  tree_.WriteFile("src/d/b", "bb");

  std::vector<Progress> calls;
  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  params.progress_callback = mav_base::BindRepeating(
      [](std::vector<Progress>* calls, const Progress& progress) {
        calls->push_back(progress);
        return true;
      },
      &calls);
  ZipAndRead(params, archive());
  ASSERT_FALSE(calls.empty());
  // 20000 bytes from "a" and 2 from "d/b" make 20002. The one directory counted is "d"; the root
  // is not included.
  EXPECT_EQ(calls.back().bytes, 20002);
  EXPECT_EQ(calls.back().files, 2);
  EXPECT_EQ(calls.back().directories, 1);

  // Cancelled at the first call: no content was read.
  calls.clear();
  params.progress_callback = mav_base::BindRepeating(
      [](std::vector<Progress>* calls, const Progress& progress) {
        calls->push_back(progress);
        return false;
      },
      &calls);
  EXPECT_FALSE(Zip(params));
  // One call means that returning false stops the job at once, with no further report at the end.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, 0);
}

TEST_F(ZipTest, BatchesAndLargeFiles) {
  // 120 files are more than the writer opens in one batch, so entries lost or repeated between
  // batches would change the total below.
  for (int i = 0; i < 120; ++i)
    tree_.WriteFile("src/many/f" + std::to_string(i), std::to_string(i));
  std::string big;
  // The product passes the range of a 32-bit int (299999 * 7919 is about 2.38 billion), hence the
  // LL. The pattern repeats every 251 bytes, which does not line up with power-of-two buffers, so
  // a swapped or repeated block would alter the checksum.
  for (int i = 0; i < 300000; ++i)
    big.push_back(static_cast<char>((i * 7919LL) % 251));
  tree_.WriteFile("src/big.bin", big);

  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  const std::vector<Entry> entries = ZipAndRead(params, archive());
  EXPECT_EQ(entries.size(), 1u + 1u + 120u);
  ASSERT_NE(Find(entries, "big.bin"), nullptr);
  EXPECT_EQ(Find(entries, "big.bin")->crc, test::Crc(big));
  EXPECT_EQ(Find(entries, "big.bin")->size, 300000);
}

// The walk used to follow links: one to an ancestor looped without end and
// one leading out packed files from outside the tree.
TEST_F(ZipTest, WalkFollowsNoSymbolicLink) {
  tree_.WriteFile("outside/secret.txt", "secret");
  tree_.WriteFile("src/log.txt", "log");
  tree_.WriteFile("src/sub/more.txt", "more");
  // From "src/sub", ".." leads back to src, and "self" does the same one level up. The others
  // point outside the tree, at a directory and at a file, or at nothing.
  tree_.MakeSymlink("src/sub/loop", "..");
  tree_.MakeSymlink("src/self", ".");
  tree_.MakeSymlink("src/out-dir", tree_.Path("outside").value());
  tree_.MakeSymlink("src/out-file", tree_.Path("outside/secret.txt").value());
  tree_.MakeSymlink("src/dangling", "nowhere");

  int files_added = 0;
  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  // A looping walk is cut short here instead of filling the disk.
  params.progress_callback = mav_base::BindRepeating(
      [](int* files_added, const Progress& progress) {
        *files_added = progress.files;
        return progress.files < 100;
      },
      &files_added);
  std::vector<std::string> names = Names(ZipAndRead(params, archive()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"log.txt", "sub/", "sub/more.txt"}));
  // Links must be missing from the progress count as well as from the archive: just the two
  // regular files are counted.
  EXPECT_EQ(files_added, 2);
}

TEST_F(ZipTest, SpecialFilesAreNotPacked) {
  tree_.WriteFile("src/a.txt", "a");
  // Opening a pipe with no writer would block the job for ever.
  ASSERT_EQ(mkfifo(tree_.Path("src/pipe").value().c_str(), 0600), 0);
  ZipParams params;
  params.src_dir = src();
  params.dest_file = archive();
  // The pipe is passed over without failing the job, since ZipAndRead expects Zip to succeed.
  EXPECT_EQ(Names(ZipAndRead(params, archive())),
            (std::vector<std::string>{"a.txt"}));
}

TEST_F(ZipTest, ArchiveInsideTheSourceIsNotPackedIntoItself) {
  tree_.WriteFile("src/a.txt", std::string(50000, 'a'));
  tree_.WriteFile("src/logs/b.txt", "b");
  const FilePath inside = src().Append("logs/upload.zip");
  // The archive's file exists before the walk starts, so the listing of "logs" is sure to find it
  // and has to leave it out.
  tree_.WriteFile("src/logs/upload.zip", "stale archive");

  ZipParams params;
  params.src_dir = src();
  params.dest_file = inside;
  std::vector<std::string> names = Names(ZipAndRead(params, inside));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "logs/", "logs/b.txt"}));

  // The same through a descriptor, and when the archive is listed by name.
  const int fd = open(inside.value().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The descriptor now takes precedence over dest_file, so the archive has to be recognised
  // through fd.
  params.dest_fd = fd;
  // Listed paths are not filtered, yet the archive is still dropped, and quietly: the job succeeds
  // with "a.txt" alone. No "logs/" entry appears because the list does not name that directory.
  params.src_files = {FilePath("logs/upload.zip"), FilePath("a.txt")};
  EXPECT_EQ(Names(ZipAndRead(params, inside)),
            (std::vector<std::string>{"a.txt"}));
  close(fd);
}

}  // namespace
}  // namespace mav_zip
