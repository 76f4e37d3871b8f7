/*
 * Drives ZipWriter directly, without Zip in front of it, to pin down what the end result alone
 * cannot show: when progress is reported, how files are batched, and what happens on failure,
 * cancelling or a missing Close. A test creates a writer over an accessor for the source tree,
 * sets options, adds entries and closes it before reading the archive back. A stepping clock makes
 * the progress period predictable without waiting, and a recording accessor exposes the batches
 * and can lose a file on purpose.
 */
#include "zip/zip_writer.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "base/time/tick_clock.h"
#include "zip/direct_file_accessor.h"
#include "zip/test/archive_checker.h"

namespace mav_zip {
namespace internal {
namespace {

using mav_base::TimeDelta;
using mav_base::TimeTicks;
using mav_base::test::TempTree;
using test::Names;

// Moves on by a fixed step every time it is read.
class SteppingTickClock : public mav_base::TickClock {
 public:
  explicit SteppingTickClock(TimeDelta step) : step_(step) {}
  TimeTicks NowTicks() const override {
    // Reading changes the time, which is why now_ is mutable in this const method. NowMs goes
    // through here and so moves the clock on too.
    now_ += step_;
    return now_;
  }
  int64_t NowMs() const override { return NowTicks().ToInternalValue() / 1000; }

 private:
  const TimeDelta step_;
  mutable TimeTicks now_ = TimeTicks() + TimeDelta::FromSeconds(1000);
};

// Reads through the direct accessor and records the batch sizes of Open;
// can be told to answer Open with one File too few.
class RecordingAccessor : public FileAccessor {
 public:
  explicit RecordingAccessor(const FilePath& src_dir) : direct_(src_dir) {}

  bool Open(Paths paths, std::vector<File>* files) override {
    // Recorded before the call is passed on, so a batch that fails to open is counted as well.
    batch_sizes.push_back(paths.size());
    if (!direct_.Open(paths, files))
      return false;
    // The last File goes missing while Open still reports success, so the caller can notice only
    // by comparing the number of files with the number of paths. The empty check matters because
    // pop_back on an empty vector is undefined.
    if (drop_one && !files->empty())
      files->pop_back();
    return true;
  }
  bool List(const FilePath& path,
            std::vector<FilePath>* files,
            std::vector<FilePath>* subdirs) override {
    return direct_.List(path, files, subdirs);
  }
  bool GetInfo(const FilePath& path, Info* info) override {
    return direct_.GetInfo(path, info);
  }

  std::vector<size_t> batch_sizes;
  bool drop_one = false;

 private:
  DirectFileAccessor direct_;
};

class ZipWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // 20000 bytes take three reads of at most 8192, which the progress tests rely on. Changing
    // this size changes their expected calls.
    tree_.WriteFile("src/a.txt", std::string(20000, 'a'));
    tree_.WriteFile("src/d/b.txt", "b");
    tree_.WriteFile("src/d/.c", "c");
  }

  FilePath src() const { return tree_.Path("src"); }
  FilePath archive() const { return tree_.Path("out.zip"); }

  std::vector<std::string> ArchiveNames() const {
    std::vector<test::Entry> entries;
    EXPECT_TRUE(test::UnzipTestAccepts(archive()));
    EXPECT_TRUE(test::ReadWithPython(archive(), &entries));
    return Names(entries);
  }

  TempTree tree_;
};

TEST_F(ZipWriterTest, ProgressIsAskedAtEveryCheckWithoutAPeriod) {
  // The writer is given a bare pointer, so the accessor is declared first and is destroyed after
  // the writer.
  DirectFileAccessor accessor(src());
  auto writer = ZipWriter::Create(archive(), &accessor);
  ASSERT_TRUE(writer);
  int calls = 0;
  writer->SetProgressCallback(mav_base::BindRepeating(
                                  [](int* calls, const Progress&) {
                                    ++*calls;
                                    return true;
                                  },
                                  &calls),
                              TimeDelta());
  File file(src().Append("a.txt"), File::kOpenExisting | File::kRead);
  ASSERT_TRUE(writer->AddFileEntry(FilePath("a.txt"), std::move(file)));
  // Before each read: 8192 + 8192 + 3616 bytes, then the end.
  EXPECT_EQ(calls, 4);
  // A directory entry has no content to read and adds exactly one check.
  ASSERT_TRUE(writer->AddDirectoryEntry(FilePath("d")));
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(calls, 6);  // the last call, whatever the period
  EXPECT_EQ(ArchiveNames(), (std::vector<std::string>{"a.txt", "d/"}));
}

TEST_F(ZipWriterTest, ProgressPeriodLimitsTheCalls) {
  DirectFileAccessor accessor(src());
  auto writer = ZipWriter::Create(archive(), &accessor);
  ASSERT_TRUE(writer);
  // Each check reads the clock once: 0.4 s pass between two checks.
  SteppingTickClock clock(TimeDelta::FromMilliseconds(400));
  writer->SetTickClockForTesting(&clock);
  std::vector<int64_t> bytes_seen;
  writer->SetProgressCallback(
      mav_base::BindRepeating(
          [](std::vector<int64_t>* bytes_seen, const Progress& progress) {
            bytes_seen->push_back(progress.bytes);
            return true;
          },
          &bytes_seen),
      TimeDelta::FromSeconds(1));
  // The four checks see 0, 8192, 16384 and 20000 bytes. After the report at 0.4 s, those at 0.8
  // and 1.2 s come less than a second later and stay silent; the one at 1.6 s is 1.2 s later and
  // reports 20000.
  File file(src().Append("a.txt"), File::kOpenExisting | File::kRead);
  ASSERT_TRUE(writer->AddFileEntry(FilePath("a.txt"), std::move(file)));
  // Checks at 0.4, 0.8, 1.2 and 1.6 s; the first and the last are due.
  EXPECT_EQ(bytes_seen, (std::vector<int64_t>{0, 20000}));
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(bytes_seen.size(), 3u);
}

TEST_F(ZipWriterTest, DirectoryContentsFilteredFilesBeforeDirectories) {
  tree_.WriteFile("src/z.txt", "z");
  DirectFileAccessor accessor(src());
  auto writer = ZipWriter::Create(archive(), &accessor);
  ASSERT_TRUE(writer);
  writer->SetRecursive(true);
  writer->SetFilterCallback(mav_base::BindRepeating(
      [](const FilePath& path) { return path.BaseName().value()[0] != '.'; }));
  // The empty path stands for the source root. The filter refuses "d/.c" by the first character of
  // its base name.
  ASSERT_TRUE(writer->AddDirectoryContents(FilePath()));
  ASSERT_TRUE(writer->Close());
  const std::vector<std::string> names = ArchiveNames();
  // "a.txt" and "z.txt" take the first two places in whichever order the listing gives, so only
  // the places after them are checked by name.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[2], "d/");
  EXPECT_EQ(names[3], "d/b.txt");
}

TEST_F(ZipWriterTest, MixedEntriesPutFilesFirstAndNeedDirectories) {
  DirectFileAccessor accessor(src());
  {
    auto writer = ZipWriter::Create(archive(), &accessor);
    // "d" is listed first but written last, while the files keep their given order. No filter is
    // set, so the hidden file stays, and it may come before the entry of its own directory.
    const FilePath paths[] = {FilePath("d"), FilePath("d/.c"),
                              FilePath("a.txt")};
    ASSERT_TRUE(writer->AddMixedEntries(paths));
    ASSERT_TRUE(writer->Close());
    EXPECT_EQ(ArchiveNames(),
              (std::vector<std::string>{"d/.c", "a.txt", "d/"}));
  }
  {
    auto writer = ZipWriter::Create(archive(), &accessor);
    // The first path is valid; a single missing one is enough to fail the call.
    const FilePath missing[] = {FilePath("a.txt"), FilePath("gone")};
    EXPECT_FALSE(writer->AddMixedEntries(missing));
  }
  {
    auto writer = ZipWriter::Create(archive(), &accessor);
    // Kinds are not converted: a file is refused as a directory entry, and a directory is refused
    // among file entries.
    EXPECT_FALSE(writer->AddDirectoryEntry(FilePath("a.txt")));
    const FilePath not_files[] = {FilePath("d")};
    EXPECT_FALSE(writer->AddFileEntries(not_files));
  }
}

TEST_F(ZipWriterTest, FilesAreOpenedInBatchesOfFifty) {
  for (int i = 0; i < 120; ++i)
    tree_.WriteFile("src/many/" + std::to_string(i), "x");
  RecordingAccessor accessor(src());
  auto writer = ZipWriter::Create(archive(), &accessor);
  std::vector<FilePath> files;
  std::vector<FilePath> subdirs;
  // Listing through the accessor leaves batch_sizes untouched, as only Open records. The 120 files
  // then show up as 50 + 50 + 20.
  ASSERT_TRUE(accessor.List(FilePath("many"), &files, &subdirs));
  ASSERT_TRUE(writer->AddFileEntries(files));
  EXPECT_EQ(accessor.batch_sizes, (std::vector<size_t>{50, 50, 20}));
  EXPECT_TRUE(writer->Close());
}

TEST_F(ZipWriterTest, AnAccessorThatLosesAFileFailsTheJob) {
  RecordingAccessor accessor(src());
  // With two paths asked for, Open reports success but hands back one File. Both ways of adding
  // files have to treat that as an error rather than leave an entry out silently.
  accessor.drop_one = true;
  auto writer = ZipWriter::Create(archive(), &accessor);
  const FilePath paths[] = {FilePath("a.txt"), FilePath("d/b.txt")};
  EXPECT_FALSE(writer->AddFileEntries(paths));
  EXPECT_FALSE(writer->AddMixedEntries(paths));
}

TEST_F(ZipWriterTest, CancellingAtTheEndKeepsTheCompleteArchive) {
  DirectFileAccessor accessor(src());
  auto writer = ZipWriter::Create(archive(), &accessor);
  // Stays false while entries are added, so that the callback refuses nothing but the last call,
  // made by Close.
  bool closing = false;
  writer->SetProgressCallback(
      mav_base::BindRepeating(
          [](bool* closing, const Progress&) { return !*closing; }, &closing),
      TimeDelta());
  ASSERT_TRUE(writer->AddDirectoryContents(FilePath()));
  closing = true;
  // The refusal is passed on as a false result, but the archive is finished all the same and can
  // be read below.
  EXPECT_FALSE(writer->Close());
  // Not recursive: the directory's entry without its contents.
  EXPECT_EQ(ArchiveNames(), (std::vector<std::string>{"a.txt", "d/"}));
}

TEST_F(ZipWriterTest, DestroyingWithoutCloseStillClosesTheArchive) {
  DirectFileAccessor accessor(src());
  int calls = 0;
  {
    auto writer = ZipWriter::Create(archive(), &accessor);
    // With a period of an hour only the first check is due. Any further call would have to be the
    // final one, which belongs to Close and must not come from the destructor.
    writer->SetProgressCallback(mav_base::BindRepeating(
                                    [](int* calls, const Progress&) {
                                      ++*calls;
                                      return true;
                                    },
                                    &calls),
                                TimeDelta::FromSeconds(3600));
    File file(src().Append("d/b.txt"), File::kOpenExisting | File::kRead);
    ASSERT_TRUE(writer->AddFileEntry(FilePath("d/b.txt"), std::move(file)));
  }
  // The inner scope has ended, so the writer is already destroyed; the archive could not be read
  // back before that.
  EXPECT_EQ(calls, 1);  // no final call
  EXPECT_EQ(ArchiveNames(), (std::vector<std::string>{"d/b.txt"}));
}

TEST_F(ZipWriterTest, CreateFailsWithoutADirectoryForTheArchive) {
  DirectFileAccessor accessor(src());
  EXPECT_FALSE(ZipWriter::Create(tree_.Path("none/out.zip"), &accessor));
  // The number is chosen far above the descriptors a test normally has open, so it cannot be
  // turned into an archive handle.
  EXPECT_FALSE(ZipWriter::CreateWithFd(9999, &accessor));
}

}  // namespace
}  // namespace internal
}  // namespace mav_zip
