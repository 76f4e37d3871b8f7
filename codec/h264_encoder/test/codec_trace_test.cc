#include "codec/h264_encoder/common/codec_trace.h"

#include <string.h>

#include <string>

#include "codec/h264_encoder/common/qv264_utils.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

using Qv264Common::Qv264Log;

TEST(Qv264LogTest, PrefixNamesLevelAndInstance) {
  const struct {
    int level;
    const char* word;
  } kCases[] = {{1, "Error"},   {2, "Warning"}, {4, "Info"},   {8, "Debug"},
                {16, "Detail"}, {3, "Detail"},  {5, "Detail"}, {6, "Detail"},
                {7, "Detail"},  {0, "Detail"},  {9, "Detail"}, {-1, "Detail"}};
  for (const auto& c : kCases) {
    LogCapture capture(1000);
    int instance = 0;
    capture.trace()->SetCodecInstance(&instance);
    Qv264Log(capture.log(), c.level, "value=%d", 7);
    ASSERT_EQ(capture.lines().size(), 1u) << c.level;
    char expected[128];
    snprintf(expected, sizeof(expected), "[QV264] this = 0x%p, %s:value=7",
             static_cast<void*>(&instance), c.word);
    EXPECT_EQ(capture.lines()[0].text, expected);
    EXPECT_EQ(capture.lines()[0].level, c.level);
  }
}

TEST(Qv264LogTest, TraceLevelFiltersLines) {
  const struct {
    int trace_level;
    int line_level;
    bool passes;
  } kCases[] = {{2, 1, true},    {2, 2, true},   {2, 4, false},  {2, 16, false},
                {15, 16, false}, {16, 16, true}, {17, 16, true}, {4, 4, true},
                {4, 8, false},   {0, 1, false}};
  for (const auto& c : kCases) {
    LogCapture capture(c.trace_level);
    Qv264Log(capture.log(), c.line_level, "x");
    EXPECT_EQ(capture.lines().size(), c.passes ? 1u : 0u)
        << c.trace_level << " " << c.line_level;
  }
}

TEST(Qv264LogTest, DefaultTraceLevelPassesErrorsAndWarnings) {
  Qv264Common::qv264CodecTrace trace;
  EXPECT_EQ(trace.trace_level(), 2);
}

TEST(Qv264LogTest, NegativeTraceLevelKeepsThePreviousOne) {
  LogCapture capture(16);
  capture.trace()->SetTraceLevel(-1);
  EXPECT_EQ(capture.trace()->trace_level(), 16);
  capture.trace()->SetTraceLevel(4);
  capture.trace()->SetTraceLevel(-100);
  EXPECT_EQ(capture.trace()->trace_level(), 4);
}

TEST(Qv264LogTest, NullCallbackSilencesTheTrace) {
  LogCapture capture;
  Qv264Log(capture.log(), 1, "kept");
  ASSERT_EQ(capture.lines().size(), 1u);
  capture.trace()->SetTraceCallback(nullptr);
  testing::internal::CaptureStderr();
  Qv264Log(capture.log(), 1, "dropped");
  const std::string printed = testing::internal::GetCapturedStderr();
  // Neither the old callback nor the console gets the line.
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(printed, "");
}

TEST(Qv264LogTest, LongLinesAreCutAt1023Characters) {
  LogCapture capture;
  const std::string long_text(3000, 'a');
  Qv264Log(capture.log(), 1, "%s", long_text.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].text.size(), 1023u);
  // A format longer than the buffer is cut too, before formatting.
  const std::string long_format(2000, 'b');
  Qv264Log(capture.log(), 1, "%s", "");
  capture.Clear();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  Qv264Log(capture.log(), 1, long_format.c_str());
#pragma GCC diagnostic pop
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].text.size(), 1023u);
}

TEST(Qv264StringTest, CopiesAndAppendsWithinTheBound) {
  const struct {
    const char* start;
    const char* source;
    size_t size;
    const char* copied;
    const char* appended;
  } kCases[] = {
      {"", "abc", 8, "abc", "abc"},
      {"xy", "abcdefgh", 4, "abc", "xya"},
      {"xyz", "a", 4, "a", "xyz"},
      {"", "", 1, "", ""},
  };
  for (const auto& c : kCases) {
    char copy[16];
    memset(copy, 'z', sizeof(copy));
    Qv264Common::Qv264Strncpy(copy, c.size, c.source);
    EXPECT_STREQ(copy, c.copied);
    char cat[16];
    memset(cat, 'z', sizeof(cat));
    strcpy(cat, c.start);
    Qv264Common::Qv264Strcat(cat, c.size, c.source);
    EXPECT_STREQ(cat, c.appended);
    EXPECT_LT(strlen(cat), c.size);
  }
}

}  // namespace
}  // namespace Qv264Enc
