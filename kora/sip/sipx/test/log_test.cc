#include "kora/sip/sipx/log.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kora {
namespace sipx {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kora_log_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/KoraSDK.log";
    saved_level_ = Log::GetLevel();
  }
  void TearDown() override {
    Log::SetFile("", 0);
    Log::SetLevel(saved_level_);
    unlink(path_.c_str());
    unlink((path_ + ".1").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
  int32_t saved_level_ = Log::kInfo;
};

TEST_F(LogTest, WritesLinesAtOrBelowTheLevel) {
  struct Case {
    int32_t level;
    std::vector<int32_t> written;
  };
  const Case kCases[] = {
      {Log::kStack, {3, 4, 6, 7, 8}},
      {Log::kDebug, {3, 4, 6, 7}},
      {Log::kInfo, {3, 4, 6}},
      {Log::kWarning, {3, 4}},
      {Log::kErr, {3}},
      {Log::kCrit, {}},
      {Log::kNone, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    unlink(path_.c_str());
    ASSERT_TRUE(Log::SetFile(path_, Log::kMaxLinesPerFile));
    Log::SetLevel(c.level);
    for (int32_t level : {3, 4, 6, 7, 8})
      Log::Write(level, Log::kApp, __FILE__, __LINE__, "Fn",
                 "line " + std::to_string(level));
    const std::vector<std::string> lines = ReadLines(path_);
    ASSERT_EQ(lines.size(), c.written.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(Log::LevelName(c.written[i])), std::string::npos);
      EXPECT_NE(lines[i].find("| APP | log_test.cc:"), std::string::npos);
      EXPECT_NE(lines[i].find("| Fn | line " + std::to_string(c.written[i])),
                std::string::npos)
          << lines[i];
    }
  }
}

// Before a log file is set the lines go to the app's console, and only
// from WARNING up.
TEST_F(LogTest, WithoutAFileOnlyWarningsAndAboveReachStandardError) {
  Log::SetLevel(Log::kStack);
  ::testing::internal::CaptureStderr();
  for (int32_t level : {3, 4, 6, 7, 8})
    Log::Write(level, Log::kApp, __FILE__, __LINE__, "Fn",
               "console " + std::to_string(level));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERR | "), std::string::npos) << err;
  EXPECT_NE(err.find("| Fn | console 3\n"), std::string::npos) << err;
  EXPECT_NE(err.find("| Fn | console 4\n"), std::string::npos) << err;
  for (const char* absent : {"console 6", "console 7", "console 8"})
    EXPECT_EQ(err.find(absent), std::string::npos) << err;
}

TEST_F(LogTest, FullFileIsKeptAndAFreshOneStarted) {
  Log::SetLevel(Log::kInfo);
  ASSERT_TRUE(Log::SetFile(path_, 3));
  for (int i = 0; i < 7; ++i)
    KORA_APP_LOG(kInfo, "n" + std::to_string(i));
  const std::vector<std::string> kept = ReadLines(path_ + ".1");
  const std::vector<std::string> current = ReadLines(path_);
  ASSERT_EQ(kept.size(), 3u);
  ASSERT_EQ(current.size(), 1u);
  EXPECT_NE(kept[0].find("| n3"), std::string::npos);
  EXPECT_NE(current[0].find("| n6"), std::string::npos);
}

TEST_F(LogTest, ReopenedFileCountsItsLines) {
  Log::SetLevel(Log::kInfo);
  ASSERT_TRUE(Log::SetFile(path_, 2));
  KORA_APP_LOG(kInfo, "a");
  ASSERT_TRUE(Log::SetFile(path_, 2));
  KORA_APP_LOG(kInfo, "b");
  KORA_APP_LOG(kInfo, "c");
  EXPECT_EQ(ReadLines(path_ + ".1").size(), 2u);
  EXPECT_EQ(ReadLines(path_).size(), 1u);
}

TEST_F(LogTest, UnopenableFileKeepsTheEarlierDestination) {
  ASSERT_TRUE(Log::SetFile(path_, 10));
  EXPECT_FALSE(Log::SetFile(dir_ + "/missing/dir/x.log", 10));
  Log::SetLevel(Log::kInfo);
  KORA_APP_LOG(kErr, "still here");
  EXPECT_EQ(ReadLines(path_).size(), 1u);
}

}  // namespace
}  // namespace sipx
}  // namespace kora
