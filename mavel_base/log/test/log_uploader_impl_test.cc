/*
 * Runs LogUploaderImpl on a temporary directory and reads back the files it leaves. Lines and
 * settings are handed over by the test, in one case from several threads, and Terminate comes
 * before the reading, so that accepted lines are in the files and compressed streams are ended.
 * ReadLogs then returns the text by file name, inflated where needed. The tests pin the order of
 * lines and settings, and that calls before Initialize or after Terminate leave nothing behind.
 */
#include "mavel_base/log/log_uploader_impl.h"

#include <string>
#include <thread>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"
#include "mavel_base/log/test/inflate_log_file.h"

namespace mavel {
namespace {

// The text of every log file under `dir`, by name.
std::vector<std::pair<std::string, std::string>> ReadLogs(
    const mav_base::FilePath& dir) {
  std::vector<std::pair<std::string, std::string>> logs;
  // false keeps the search to `dir` itself, without its subdirectories.
  mav_base::FileEnumerator files(dir, false, mav_base::FileEnumerator::kFiles,
                                 "*.clog");
  for (mav_base::FilePath p = files.Next(); !p.empty(); p = files.Next()) {
    std::string bytes;
    mav_base::ReadFileToString(p, &bytes);
    const std::string name = p.BaseName().value();
    // This prefix marks compressed files; others are read as they are. Exactly one finished stream
    // means that the file was closed properly and not cut off.
    if (name.rfind("Mavel_C_", 0) == 0) {
      const test::InflatedLog log = test::InflateLogBytes(bytes);
      EXPECT_TRUE(log.ok) << name;
      EXPECT_EQ(1, log.finished_streams) << name;
      bytes = log.text;
    }
    logs.emplace_back(name, bytes);
  }
  // The order of enumeration is not defined, so the files are sorted by name.
  std::sort(logs.begin(), logs.end());
  return logs;
}

class LogUploaderImplTest : public ::testing::Test {
 protected:
  mav_base::test::TempTree tree_;
};

TEST_F(LogUploaderImplTest, KeepsEachThreadsOrderAndFinishesTheStream) {
  const mav_base::FilePath dir = tree_.Path("logs");
  LogUploaderImpl uploader;
  // Nothing to apply to yet: ignored.
  uploader.SetCompressEnabled(false);
  uploader.Log("before\n", 0);
  uploader.SetLogPath(tree_.Path("ignored").value());
  uploader.Initialize(dir.value());

  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&uploader, t] {
      for (int i = 0; i < kLines; ++i)
        uploader.Log(mav_base::StringPrintf("t%d %d\n", t, i), 0);
    });
  }
  for (auto& thread : threads)
    thread.join();
  uploader.Terminate();
  uploader.Log("after\n", 0);

  const auto logs = ReadLogs(dir);
  ASSERT_EQ(1u, logs.size());
  EXPECT_EQ(0u, logs[0].first.rfind("Mavel_C_", 0));
  const std::vector<std::string> lines =
      mav_base::SplitString(logs[0].second, "\n", mav_base::KEEP_WHITESPACE,
                            mav_base::SPLIT_WANT_NONEMPTY);
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  // next[t] is the number that the next line of thread t must carry. Threads may mix freely, but
  // with 4 x 200 = 800 lines in all and no gap within a thread, no line is lost, doubled or out of
  // order.
  int next[kThreads] = {};
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(2, sscanf(line.c_str(), "t%d %d", &t, &i)) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(next[t]++, i);
  }
  EXPECT_FALSE(mav_base::PathExists(tree_.Path("ignored")));
}

// "plain" is written uncompressed to the first directory and "dropped" falls into the time when
// file output is off. The path and the compression change before "moved", so it lands compressed
// in the second directory.
TEST_F(LogUploaderImplTest, SwitchesAndPathApplyInPostingOrder) {
  const mav_base::FilePath first = tree_.Path("first");
  const mav_base::FilePath second = tree_.Path("second");
  LogUploaderImpl uploader;
  uploader.Initialize(first.value());
  uploader.SetCompressEnabled(false);
  uploader.Log("plain\n", 0);
  uploader.SetLogToFileEnabled(false);
  uploader.Log("dropped\n", 0);
  uploader.SetLogToFileEnabled(true);
  uploader.SetLogPath(second.value());
  uploader.SetCompressEnabled(true);
  uploader.Log("moved\n", 0);
  uploader.Terminate();

  const auto in_first = ReadLogs(first);
  ASSERT_EQ(1u, in_first.size());
  EXPECT_EQ(0u, in_first[0].first.rfind("Mavel_R_", 0));
  EXPECT_EQ("plain\n", in_first[0].second);
  const auto in_second = ReadLogs(second);
  ASSERT_EQ(1u, in_second.size());
  EXPECT_EQ(0u, in_second[0].first.rfind("Mavel_C_", 0));
  EXPECT_EQ("moved\n", in_second[0].second);
}

}  // namespace
}  // namespace mavel
