/*
 * Checks the level-to-severity table and the two outputs of the shared logger, the engine log and
 * the delegate. The logger is one process-wide object, so the delegate set here has to be taken
 * off again at the end.
 */
#include "video/mac/Utils/Logger/zyc_video_logger.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace zyc_video_logger_test {
namespace {

class RecordingDelegate : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    messages.push_back(message);
    levels.push_back(level);
  }
  std::vector<std::string> messages;
  std::vector<int> levels;
};

TEST(ZyCVideoLoggerTest, LevelMapping) {
  struct Case {
    int level;
    mav_base::Optional<int> severity;
  };
  // -1 and 6 lie just outside the range at either end and have no severity.
  const Case kCases[] = {
      {-1, mav_base::nullopt}, {0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3},
      {6, mav_base::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.severity, ZyCVideoLogger::EngineSeverityForLevel(c.level))
        << c.level;
  }
}

TEST(ZyCVideoLoggerTest, WritesEngineLinesAndTellsTheDelegate) {
  struct Case {
    int level;
    bool line;
    int errors;
  };
  // Level 5 counts as one error because it is written as an error, not as a fatal line. Level 6
  // writes no line, yet the delegate still receives it.
  const Case kCases[] = {
      {2, true, 0}, {3, true, 0}, {4, true, 1}, {5, true, 1}, {6, false, 0},
  };
  ZyCVideoLogger* logger = ZyCVideoLogger::sharedInstance();
  EXPECT_EQ(logger, ZyCVideoLogger::sharedInstance());
  auto delegate = std::make_shared<RecordingDelegate>();
  logger->setDelegate(delegate);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    // A new recorder for each case, so the counts cover one message only.
    mav_testing::ScopedLogRecorder log;
    logger->logAtLevel(c.level, "texture %d of %s", c.level, "gl");
    const std::string text = "texture " + std::to_string(c.level) + " of gl";
    EXPECT_EQ(c.line ? 1 : 0, log.Count(text));
    EXPECT_EQ(c.errors, log.Errors());
    ASSERT_FALSE(delegate->messages.empty());
    EXPECT_EQ(text, delegate->messages.back());
    EXPECT_EQ(c.level, delegate->levels.back());
  }

  // Not UTF-8: an empty message.
  logger->logAtLevel(2, "%s", "\xff\xfe");
  EXPECT_EQ("", delegate->messages.back());

  // The delegate is weak.
  const size_t count = delegate->messages.size();
  std::weak_ptr<RecordingDelegate> weak = delegate;
  // This was the only strong reference; if the logger held another, the weak pointer would not
  // expire.
  delegate.reset();
  EXPECT_TRUE(weak.expired());
  logger->logAtLevel(2, "after");
  EXPECT_TRUE(logger->delegate().expired());
  // Five messages from the table and the one that was not UTF-8.
  EXPECT_EQ(5u + 1u, count);
  logger->setDelegate(std::weak_ptr<ZyCVideoLoggerDelegate>());
}

}  // namespace
}  // namespace zyc_video_logger_test
}  // namespace mavel
