#include "ffmpeg_log/ffmpeg_log.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/logging.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace {

// An FFmpeg context of our own, so that lines carry "[name @ 0x...]" as
// those of a demuxer or a codec do.
const char* ContextName(void*) {
  return "probe";
}
const AVClass kClass = {"probe", &ContextName, nullptr, LIBAVUTIL_VERSION_INT};
struct Context {
  const AVClass* av_class = &kClass;
};

class FfmpegLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = mav_logging::GetMinLogLevel();
    saved_av_level_ = av_log_get_level();
    mav_logging::SetMinLogLevel(-3);
    av_log_set_level(AV_LOG_TRACE);
  }
  void TearDown() override {
    mav_logging::SetMinLogLevel(saved_level_);
    av_log_set_level(saved_av_level_);
  }

  // What `log` wrote to standard error and to the engine's log.
  struct Seen {
    std::string err;
    std::vector<std::string> lines;
  };
  template <typename Fn>
  Seen Capture(Fn log) {
    Seen seen;
    mav_testing::ScopedLogRecorder recorder;
    ::testing::internal::CaptureStderr();
    log();
    seen.err = ::testing::internal::GetCapturedStderr();
    seen.lines = recorder.All();
    return seen;
  }

  int saved_level_ = 0;
  int saved_av_level_ = AV_LOG_INFO;
  Context context_;
};

TEST_F(FfmpegLogTest, LevelsMapToEngineSeverities) {
  struct Case {
    int av_level;
    int severity;
  } const kCases[] = {
      {AV_LOG_PANIC, mav_logging::LOG_ERROR},
      {AV_LOG_FATAL, mav_logging::LOG_ERROR},
      {AV_LOG_ERROR, mav_logging::LOG_ERROR},
      {AV_LOG_WARNING, mav_logging::LOG_WARNING},
      {AV_LOG_INFO, mav_logging::LOG_INFO},
      {AV_LOG_VERBOSE, -1},
      {AV_LOG_DEBUG, -2},
      {AV_LOG_TRACE, -3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.av_level);
    EXPECT_EQ(c.severity, ScopedFfmpegLog::SeverityForLevel(c.av_level));
  }
}

// While held, every message reaches the engine's log as one line with its
// level's letter and the context's prefix, and none reaches standard error.
TEST_F(FfmpegLogTest, MessagesGoToTheEngineLogNotToStandardError) {
  ScopedFfmpegLog hold;
  struct Case {
    int av_level;
    const char* letter;
  } const kCases[] = {
      {AV_LOG_ERROR, "[E]"},   {AV_LOG_WARNING, "[W]"}, {AV_LOG_INFO, "[I]"},
      {AV_LOG_VERBOSE, "[V1]"}, {AV_LOG_DEBUG, "[V2]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.letter);
    const Seen seen = Capture([&] {
      av_log(&context_, c.av_level, "Could not seek to %d.\n", 1026);
    });
    EXPECT_EQ("", seen.err);
    ASSERT_EQ(1u, seen.lines.size());
    EXPECT_EQ(0u, seen.lines[0].rfind(c.letter, 0)) << seen.lines[0];
    EXPECT_NE(std::string::npos,
              seen.lines[0].find("[probe @ 0x"))
        << seen.lines[0];
    EXPECT_NE(std::string::npos, seen.lines[0].find("Could not seek to 1026.\n"))
        << seen.lines[0];
  }
}

// FFmpeg writes some lines in parts; the log gets the whole line once, and
// nothing above FFmpeg's own level.
TEST_F(FfmpegLogTest, PartsMakeOneLineAndFFmpegsLevelFilters) {
  ScopedFfmpegLog hold;
  Seen seen = Capture([&] {
    av_log(&context_, AV_LOG_WARNING, "frame size ");
    av_log(&context_, AV_LOG_WARNING, "%d, ", 417);
    av_log(&context_, AV_LOG_WARNING, "skipped\n");
  });
  ASSERT_EQ(1u, seen.lines.size());
  EXPECT_NE(std::string::npos,
            seen.lines[0].find("] frame size 417, skipped\n"))
      << seen.lines[0];

  av_log_set_level(AV_LOG_WARNING);
  seen = Capture([&] { av_log(&context_, AV_LOG_INFO, "chatter\n"); });
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_EQ("", seen.err);
}

// The first holder installs the forwarding, the last one to go gives FFmpeg
// its own default back (which writes to standard error).
TEST_F(FfmpegLogTest, LastHolderRestoresFFmpegsDefault) {
  std::optional<ScopedFfmpegLog> first(std::in_place);
  std::optional<ScopedFfmpegLog> second(std::in_place);
  EXPECT_EQ(2, ScopedFfmpegLog::HoldersForTesting());
  first.reset();
  Seen seen = Capture([&] { av_log(&context_, AV_LOG_ERROR, "still held\n"); });
  EXPECT_EQ(1u, seen.lines.size());
  EXPECT_EQ("", seen.err);

  second.reset();
  EXPECT_EQ(0, ScopedFfmpegLog::HoldersForTesting());
  seen = Capture([&] { av_log(&context_, AV_LOG_ERROR, "released\n"); });
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_NE(std::string::npos, seen.err.find("released")) << seen.err;
}

// Holders come and go on several threads while each writes its lines in
// parts: the count ends at zero and no line takes parts of another thread's.
TEST_F(FfmpegLogTest, ThreadsHoldAndLogAtOnce) {
  std::vector<std::string> lines;
  {
    mav_testing::ScopedLogRecorder recorder;
    std::optional<ScopedFfmpegLog> held(std::in_place);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([this, t] {
        for (int i = 0; i < 50; ++i) {
          ScopedFfmpegLog hold;
          av_log(&context_, AV_LOG_ERROR, "thread %d ", t);
          av_log(&context_, AV_LOG_ERROR, "line %d\n", i);
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    held.reset();
    lines = recorder.All();
  }
  EXPECT_EQ(0, ScopedFfmpegLog::HoldersForTesting());
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // "...[probe @ 0x...] thread T line I\n", nothing after.
    const size_t at = line.find("] thread ");
    ASSERT_NE(std::string::npos, at) << line;
    EXPECT_NE(std::string::npos, line.rfind("[probe @ 0x", at)) << line;
    int thread = -1, index = -1, end = 0;
    EXPECT_EQ(2, sscanf(line.c_str() + at, "] thread %d line %d\n%n", &thread,
                        &index, &end))
        << line;
    EXPECT_TRUE(thread >= 0 && thread < 4 && index >= 0 && index < 50) << line;
    EXPECT_EQ(line.size(), at + static_cast<size_t>(end)) << line;
  }
}

}  // namespace
}  // namespace mavel
