#include "mavel_base/log/log_file_writer.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"
#include "mavel_base/log/test/inflate_log_file.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace log_file_writer_test {
namespace {

constexpr int64_t kPid = 4242;
// 2026-03-14 12:00:00 UTC.
constexpr int64_t kStartMs = 1773489600000;

mav_base::Time g_now;
mav_base::Time TestNow() {
  return g_now;
}

std::string DayBase(const char* kind, mav_base::Time time, int64_t pid) {
  mav_base::Time::Exploded e;
  time.LocalExplode(&e);
  return mav_base::StringPrintf("Mavel_%s_%04d%02d%02d-%lld", kind, e.year,
                                e.month, e.day_of_month,
                                static_cast<long long>(pid));
}

std::string RandomLetters(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string text;
  for (size_t i = 0; i < size; ++i)
    text.push_back(static_cast<char>(letter(rng)));
  return text;
}

std::string ReadAll(const mav_base::FilePath& path) {
  std::string bytes;
  mav_base::ReadFileToString(path, &bytes);
  return bytes;
}

// Sets a file's last-modified time to `age` before `now`.
void SetAge(const mav_base::FilePath& path,
            mav_base::Time now,
            mav_base::TimeDelta age) {
  const int64_t seconds = (now - age - mav_base::Time::UnixEpoch()).InSeconds();
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0},
                             {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(0, utimes(path.value().c_str(), times));
}

// A file of `size` bytes that takes no disk space.
mav_base::FilePath MakeSparse(const mav_base::FilePath& path, int64_t size) {
  FILE* f = fopen(path.value().c_str(), "ab");
  EXPECT_NE(nullptr, f);
  if (f)
    fclose(f);
  EXPECT_EQ(0, truncate(path.value().c_str(), size));
  return path;
}

std::vector<std::string> NamesIn(const mav_base::FilePath& dir) {
  std::vector<std::string> names;
  mav_base::FileEnumerator files(dir, true, mav_base::FileEnumerator::kFiles);
  for (mav_base::FilePath p = files.Next(); !p.empty(); p = files.Next())
    names.push_back(p.BaseName().value());
  std::sort(names.begin(), names.end());
  return names;
}

class LogFileWriterTest : public ::testing::Test {
 protected:
  LogFileWriterTest() {
    g_now = mav_base::Time::FromJavaTime(kStartMs);
    dir_ = tree_.MakeDirectory("logs");
  }

  std::unique_ptr<LogFileWriter> MakeWriter(int64_t pid = kPid) {
    LogFileWriter::Options options;
    options.tick_clock = &clock_;
    options.wall_clock = &TestNow;
    options.process_id = pid;
    return std::make_unique<LogFileWriter>(dir_, options);
  }

  // Lets the per-minute and hourly checks run at the next line.
  void PassAnHour() { clock_.Advance(mav_base::TimeDelta::FromSeconds(3601)); }

  mav_base::FilePath InDir(const std::string& name) const {
    return dir_.AppendASCII(name);
  }

  mav_base::test::TempTree tree_;
  mav_base::FilePath dir_;
  mav_base::SimpleTestTickClock clock_;
};

TEST_F(LogFileWriterTest, NamesTheDaysFileAfterKindDateAndProcess) {
  struct Case {
    bool compress;
    const char* kind;
  } const kCases[] = {{true, "C"}, {false, "R"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    auto writer = MakeWriter();
    writer->SetCompressEnabled(c.compress);
    writer->Write("first\n");
    EXPECT_EQ(InDir(DayBase(c.kind, g_now, kPid) + ".clog"),
              writer->current_path());
    EXPECT_TRUE(mav_base::PathExists(writer->current_path()));
  }
  // A plain file holds the lines as they came.
  EXPECT_EQ("first\n", ReadAll(InDir(DayBase("R", g_now, kPid) + ".clog")));
}

TEST_F(LogFileWriterTest, AnotherProcessNeverAppendsToOurFiles) {
  // Ids that start with ours are other processes, whatever their index.
  MakeSparse(InDir(DayBase("C", g_now, 42) + "1_05.clog"), 10);
  MakeSparse(InDir(DayBase("C", g_now, 421) + ".clog"), 10);
  auto first = MakeWriter(42);
  first->Write("a\n");
  EXPECT_EQ(InDir(DayBase("C", g_now, 42) + ".clog"), first->current_path());
  auto second = MakeWriter(43);
  second->Write("b\n");
  EXPECT_EQ(InDir(DayBase("C", g_now, 43) + ".clog"), second->current_path());
}

TEST_F(LogFileWriterTest, RotatesToNumberedFilesAtTenMegabytes) {
  auto writer = MakeWriter();
  writer->SetCompressEnabled(false);
  writer->Write("start\n");
  const std::string base = DayBase("R", g_now, kPid);
  const std::string kNames[] = {base + ".clog", base + "_01.clog",
                                base + "_02.clog"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(InDir(kNames[i]), writer->current_path());
    // Just below the limit the file stays.
    MakeSparse(writer->current_path(), LogFileWriter::kMaxFileSize - 1);
    clock_.Advance(mav_base::TimeDelta::FromSeconds(61));
    writer->Write("same file\n");
    EXPECT_EQ(InDir(kNames[i]), writer->current_path());
    MakeSparse(writer->current_path(), LogFileWriter::kMaxFileSize);
    // Noticed within a minute, not before.
    clock_.Advance(mav_base::TimeDelta::FromSeconds(30));
    writer->Write("still\n");
    EXPECT_EQ(InDir(kNames[i]), writer->current_path());
    clock_.Advance(mav_base::TimeDelta::FromSeconds(31));
    writer->Write("next\n");
  }
  EXPECT_EQ(InDir(kNames[2]), writer->current_path());
  EXPECT_EQ("next\n", ReadAll(InDir(kNames[2])));
}

TEST_F(LogFileWriterTest, ANewDayStartsANewFile) {
  auto writer = MakeWriter();
  writer->Write("today\n");
  const mav_base::FilePath today = writer->current_path();
  g_now = g_now + mav_base::TimeDelta::FromSeconds(86400);
  clock_.Advance(mav_base::TimeDelta::FromSeconds(61));
  writer->Write("tomorrow\n");
  EXPECT_NE(today, writer->current_path());
  EXPECT_EQ(InDir(DayBase("C", g_now, kPid) + ".clog"), writer->current_path());
}

TEST_F(LogFileWriterTest, CompressionTogglesSwitchFilesAndAppendAStream) {
  auto writer = MakeWriter();
  const mav_base::FilePath c_file = InDir(DayBase("C", g_now, kPid) + ".clog");
  const mav_base::FilePath r_file = InDir(DayBase("R", g_now, kPid) + ".clog");
  writer->Write("c one\n");
  // The same value again changes nothing.
  writer->SetCompressEnabled(true);
  writer->Write("c two\n");
  writer->SetCompressEnabled(false);
  writer->Write("r one\n");
  EXPECT_EQ(r_file, writer->current_path());
  writer->SetCompressEnabled(true);
  writer->Write("c three\n");
  EXPECT_EQ(c_file, writer->current_path());
  writer->Finish();
  writer.reset();

  EXPECT_EQ("r one\n", ReadAll(r_file));
  const test::InflatedLog log = test::InflateLogBytes(ReadAll(c_file));
  EXPECT_TRUE(log.ok);
  EXPECT_EQ("c one\nc two\nc three\n", log.text);
  // Only the stream that was open at the end has a final block.
  EXPECT_EQ(1, log.finished_streams);
  EXPECT_EQ((std::vector<std::string>{c_file.BaseName().value(),
                                      r_file.BaseName().value()}),
            NamesIn(dir_));
}

TEST_F(LogFileWriterTest, LongLinesInflateWholeAcrossAToggle) {
  // Each line's compressed form is several times the output buffer.
  const std::string kLines[] = {RandomLetters(40000, 1) + "\n",
                                RandomLetters(40000, 2) + "\n",
                                RandomLetters(40000, 3) + "\n"};
  auto writer = MakeWriter();
  const mav_base::FilePath c_file = InDir(DayBase("C", g_now, kPid) + ".clog");
  writer->Write(kLines[0]);
  writer->Write(kLines[1]);
  // Closing the file without a final block must leave both lines whole.
  writer->SetCompressEnabled(false);
  writer->Write("plain\n");
  const test::InflatedLog closed = test::InflateLogBytes(ReadAll(c_file));
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(kLines[0] + kLines[1], closed.text);
  const std::string bytes = ReadAll(c_file);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string("\x00\x00\xff\xff", 4), bytes.substr(bytes.size() - 4));

  writer->SetCompressEnabled(true);
  writer->Write(kLines[2]);
  writer->Finish();
  writer.reset();
  const test::InflatedLog all = test::InflateLogBytes(ReadAll(c_file));
  EXPECT_TRUE(all.ok);
  EXPECT_EQ(kLines[0] + kLines[1] + kLines[2], all.text);
  EXPECT_EQ(1, all.finished_streams);
}

TEST_F(LogFileWriterTest, AFileDeletedFromOutsideIsReplaced) {
  auto writer = MakeWriter();
  writer->SetCompressEnabled(false);
  writer->Write("old\n");
  ASSERT_TRUE(mav_base::DeleteFile(writer->current_path(), false));
  writer->Write("new\n");
  EXPECT_EQ("new\n", ReadAll(writer->current_path()));
}

TEST_F(LogFileWriterTest, InABatchTheFileIsLookedAtOnce) {
  auto writer = MakeWriter();
  writer->SetCompressEnabled(false);
  writer->Write("before\n");
  const mav_base::FilePath path = writer->current_path();
  writer->BeginBatch();
  writer->Write("first of the batch\n");
  ASSERT_TRUE(mav_base::DeleteFile(path, false));
  // Still the handle of the deleted file: the batch was handed over whole.
  writer->Write("same batch\n");
  EXPECT_FALSE(mav_base::PathExists(path));
  writer->EndBatch();
  writer->BeginBatch();
  writer->Write("next batch\n");
  writer->EndBatch();
  EXPECT_EQ("next batch\n", ReadAll(path));
}

TEST_F(LogFileWriterTest, FilesOlderThanTenDaysGoAtTheFirstLine) {
  struct Case {
    const char* name;
    int64_t age_s;
    bool kept;
  } const kCases[] = {
      {"old.clog", 10 * 86400 + 60, false},
      {"sub/old.xlog", 11 * 86400, false},
      {"young.clog", 10 * 86400 - 60, true},
      {"sub/young.xlog", 86400, true},
      // Not a log file: never touched.
      {"old.txt", 30 * 86400, true},
  };
  for (const auto& c : kCases) {
    const mav_base::FilePath path =
        tree_.WriteFile(std::string("logs/") + c.name, "x");
    SetAge(path, g_now, mav_base::TimeDelta::FromSeconds(c.age_s));
  }
  auto writer = MakeWriter();
  writer->Write("line\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kept, mav_base::PathExists(InDir(c.name)));
  }
}

TEST_F(LogFileWriterTest, TotalCapPrunesOldestFilesButNeverTheCurrentOne) {
  auto writer = MakeWriter();
  writer->SetCompressEnabled(false);
  writer->Write("line\n");
  const mav_base::FilePath current = writer->current_path();
  // 25 old files of 10 MB (250 MB); the current file is the oldest of all.
  const int64_t kSize = 10 * 1000 * 1000;
  std::vector<mav_base::FilePath> old;
  for (int i = 0; i < 25; ++i) {
    old.push_back(
        MakeSparse(InDir(mav_base::StringPrintf("old_%02d.clog", i)), kSize));
    SetAge(old.back(), g_now,
           mav_base::TimeDelta::FromSeconds(3600 * (50 - i)));
  }
  SetAge(current, g_now, mav_base::TimeDelta::FromSeconds(3600 * 100));
  PassAnHour();
  writer->Write("after\n");
  int64_t remaining = 0;
  int kept = 0;
  for (size_t i = 0; i < old.size(); ++i) {
    if (mav_base::PathExists(old[i])) {
      remaining += kSize;
      ++kept;
    } else {
      // Oldest first: nothing newer went before it.
      EXPECT_EQ(0, kept) << "file " << i;
    }
  }
  int64_t current_size = 0;
  ASSERT_TRUE(mav_base::GetFileSize(current, &current_size));
  remaining += current_size;
  EXPECT_LT(remaining, LogFileWriter::kPruneTargetSize);
  EXPECT_GE(remaining + kSize, LogFileWriter::kPruneTargetSize);
  EXPECT_EQ(current, writer->current_path());
}

TEST_F(LogFileWriterTest, BelowTheCapNothingIsPruned) {
  std::vector<mav_base::FilePath> old;
  for (int i = 0; i < 19; ++i) {
    old.push_back(MakeSparse(InDir(mav_base::StringPrintf("old_%02d.xlog", i)),
                             10 * 1024 * 1024));
  }
  auto writer = MakeWriter();
  writer->Write("line\n");
  for (const auto& path : old)
    EXPECT_TRUE(mav_base::PathExists(path));
}

TEST_F(LogFileWriterTest, WithFilesOffLinesAreDroppedAndNothingIsTouched) {
  tree_.WriteFile("logs/old.clog", "x");
  SetAge(InDir("old.clog"), g_now,
         mav_base::TimeDelta::FromSeconds(20 * 86400));
  auto writer = MakeWriter();
  writer->SetLogToFileEnabled(false);
  writer->Write("dropped\n");
  EXPECT_TRUE(writer->current_path().empty());
  EXPECT_TRUE(mav_base::PathExists(InDir("old.clog")));
  writer->SetLogToFileEnabled(true);
  writer->Write("kept\n");
  EXPECT_FALSE(mav_base::PathExists(InDir("old.clog")));
  writer->Finish();
  writer.reset();
  EXPECT_EQ("kept\n", test::InflateLogBytes(
                          ReadAll(InDir(DayBase("C", g_now, kPid) + ".clog")))
                          .text);
}

TEST_F(LogFileWriterTest, MovingTheDirectoryClosesTheFile) {
  auto writer = MakeWriter();
  writer->SetCompressEnabled(false);
  writer->Write("here\n");
  const mav_base::FilePath other = tree_.Path("other");
  writer->SetLogPath(other);
  writer->Write("there\n");
  EXPECT_EQ(other.AppendASCII(DayBase("R", g_now, kPid) + ".clog"),
            writer->current_path());
  EXPECT_EQ("there\n", ReadAll(writer->current_path()));
  EXPECT_EQ("here\n", ReadAll(InDir(DayBase("R", g_now, kPid) + ".clog")));
}

TEST_F(LogFileWriterTest, LinesAfterFinishAreNotWritten) {
  auto writer = MakeWriter();
  writer->SetCompressEnabled(false);
  writer->Write("last\n");
  writer->Finish();
  writer->Write("late\n");
  EXPECT_EQ("last\n", ReadAll(writer->current_path()));
}

}  // namespace
}  // namespace log_file_writer_test
}  // namespace mavel
