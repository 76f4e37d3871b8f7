/*
 * Pins the exact texts and values that the audio types produce, so a changed space, default or
 * order of parts fails here. The tests build up in layers: enum names first, then SystemError,
 * which formats a code with its message, then AudioEventMsg, which takes a SystemError apart and
 * puts the code into its message and the error text into its detail. The last two cover plain data
 * holders: their starting values and, for AudioBgmParams, copying.
 */
#include "common_audio/base/audio_types.h"

#include <string>

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(AudioTypesTest, RouteAndSourceNames) {
  struct RouteCase {
    int32_t value;
    const char* name;
  };
  // Values past the last enumerator and below zero are cast in to reach the fallback name.
  const RouteCase kRoutes[] = {
      {0, "kUnknown"},      {1, "kEarPhone"},           {2, "kSpeakerPhone"},
      {3, "kWiredHeadset"}, {4, "kBluetoothHeadset"},   {5, "InvalidType"},
      {-1, "InvalidType"},  {INT32_MAX, "InvalidType"},
  };
  for (const RouteCase& c : kRoutes) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(AudioRouteTypeToString(static_cast<AudioRouteType>(c.value)),
                 c.name);
  }

  struct SourceCase {
    int32_t value;
    const char* name;
  };
  // The known sources end in a space, while the fallback has none.
  const SourceCase kSources[] = {
      {0, "recorder "},      {1, "loopback recorder "}, {2, "player "},
      {3, "unknown source"}, {-1, "unknown source"},
  };
  for (const SourceCase& c : kSources) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(IOSourceToString(static_cast<IOSource>(c.value)), c.name);
  }
  // The name is made to be followed directly by a noun.
  EXPECT_EQ(std::string(IOSourceToString(kIOSourcePlayer)) + "started",
            "player started");
}

TEST(AudioTypesTest, SystemErrorTexts) {
  struct Case {
    int64_t code;
    const char* message;
    const char* text;
    const char* code_text;
  };
  // ToString is the message, then " with system error", the code and ". ", with no separator
  // before the number: code -50 with an empty message gives " with system error-50. ", leading
  // space included. CodeToString leaves the message out and adds a colon. The INT64 limits show
  // that no digit of a 64-bit code is lost.
  const Case kCases[] = {
      {0, "", "", ""},
      // Success formats to nothing whatever the message says.
      {0, "set audio session mode failed", "", ""},
      {-1, "restart too fast!", "restart too fast! with system error-1. ",
       "system error:-1. "},
      {561017449, "set audio session mode failed",
       "set audio session mode failed with system error561017449. ",
       "system error:561017449. "},
      {-50, "", " with system error-50. ", "system error:-50. "},
      {INT64_MIN, "x", "x with system error-9223372036854775808. ",
       "system error:-9223372036854775808. "},
      {INT64_MAX, "x", "x with system error9223372036854775807. ",
       "system error:9223372036854775807. "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    const SystemError error(c.code, c.message);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.ToString(), c.text);
    EXPECT_EQ(error.CodeToString(), c.code_text);
  }

  const SystemError none;
  EXPECT_EQ(none.code, 0);
  EXPECT_TRUE(none.message.empty());
  EXPECT_TRUE(none.ToString().empty());

  // Assigning from a temporary and then copying shows that each object owns its text, because the
  // temporary is gone before the message is read.
  SystemError copy(none);
  copy = SystemError(-1, "restart too fast!");
  const SystemError again(copy);
  EXPECT_EQ(again.code, -1);
  EXPECT_EQ(again.message, "restart too fast!");
}

TEST(AudioTypesTest, EventMessagesJoinTextErrorAndDetail) {
  struct Case {
    AudioEventMsg event;
    const char* message;
    const char* detail;
    const char* text;
  };
  // Parts are joined without separators, so each brings its own trailing space. With code
  // 561017449, "session busy. " and "retrying", the message gets the prefix, the text and "system
  // error:561017449. ", the detail becomes "session busy. retrying", and ToString is the message
  // followed by the detail.
  const Case kCases[] = {
      {AudioEventMsg("start capture device failed. "),
       "AudioDevice: start capture device failed. ", "",
       "AudioDevice: start capture device failed. "},
      {AudioEventMsg("", ""), "AudioDevice: ", "", "AudioDevice: "},
      {AudioEventMsg("route changed. ", "to speaker"),
       "AudioDevice: route changed. ", "to speaker",
       "AudioDevice: route changed. to speaker"},
      {AudioEventMsg("start capture device failed. ",
                     SystemError(-1, "restart too fast!"), ""),
       "AudioDevice: start capture device failed. system error:-1. ",
       "restart too fast!",
       "AudioDevice: start capture device failed. system error:-1. "
       "restart too fast!"},
      {AudioEventMsg("set category failed. ",
                     SystemError(561017449, "session busy. "), "retrying"),
       "AudioDevice: set category failed. system error:561017449. ",
       "session busy. retrying",
       "AudioDevice: set category failed. system error:561017449. "
       "session busy. retrying"},
      // A success adds no code; its message still leads the detail.
      {AudioEventMsg("stopped. ", SystemError(0, "note "), "done"),
       "AudioDevice: stopped. ", "note done",
       "AudioDevice: stopped. note done"},
      {AudioEventMsg("stopped. ", SystemError(), ""), "AudioDevice: stopped. ",
       "", "AudioDevice: stopped. "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.event.message, c.message);
    EXPECT_EQ(c.event.detail, c.detail);
    EXPECT_EQ(c.event.ToString(), c.text);
  }
}

TEST(AudioTypesTest, NewStatsAreZeroWithEveryOptionalEmpty) {
  const AudioStats stats;
  EXPECT_EQ(stats.capture_energy, 0);
  EXPECT_EQ(stats.playout_energy, 0);
  EXPECT_EQ(stats.capture_health_ms, 0);
  EXPECT_EQ(stats.playout_health_ms, 0);
  EXPECT_EQ(stats.playout_buffer_ms, 0);
  // Pointers to members let one loop check the optionals; an optional added to AudioStats is
  // checked only once it is listed here. Empty is not the same as 0: it means that no value has
  // been set.
  const std::optional<int32_t> AudioStats::*kOptionals[] = {
      &AudioStats::reserved_1,
      &AudioStats::reserved_2,
      &AudioStats::reserved_3,
      &AudioStats::reserved_4,
      &AudioStats::abnormal_detect_flags,
      &AudioStats::reserved_5,
      &AudioStats::echo_leak_count,
      &AudioStats::dsp_reset_count,
  };
  for (auto member : kOptionals)
    EXPECT_FALSE((stats.*member).has_value());
}

TEST(AudioTypesTest, BgmParamsDefaultsAndCopies) {
  const AudioBgmParams defaults;
  EXPECT_TRUE(defaults.path.empty());
  EXPECT_EQ(defaults.loop_count, 0);
  EXPECT_EQ(defaults.cache_clean_mode, 0);
  EXPECT_EQ(defaults.preload_length_ms, 400);
  EXPECT_EQ(defaults.start_time_ms, 0);
  EXPECT_EQ(defaults.end_time_ms, 0);
  EXPECT_FALSE(defaults.enable_seek_precisely);
  EXPECT_TRUE(defaults.publish);

  AudioBgmParams set;
  // Each field gets a value different from its default, so a field missed by a copy would show.
  // Both times exceed 4294967295 and would also reveal a cut to 32 bits.
  set.path = "/music/a.m4a";
  set.loop_count = -1;
  set.cache_clean_mode = 2;
  set.preload_length_ms = -1;
  set.start_time_ms = 5000000000LL;
  set.end_time_ms = 6000000000LL;
  set.enable_seek_precisely = true;
  set.publish = false;

  const AudioBgmParams copied(set);
  // Declared first and assigned afterwards, since initialising it from set in one statement would
  // use the copy constructor again.
  AudioBgmParams assigned;
  assigned = set;
  const AudioBgmParams* const kCopies[] = {&copied, &assigned};
  for (const AudioBgmParams* p : kCopies) {
    EXPECT_EQ(p->path, "/music/a.m4a");
    EXPECT_EQ(p->loop_count, -1);
    EXPECT_EQ(p->cache_clean_mode, 2);
    EXPECT_EQ(p->preload_length_ms, -1);
    EXPECT_EQ(p->start_time_ms, 5000000000LL);
    EXPECT_EQ(p->end_time_ms, 6000000000LL);
    EXPECT_TRUE(p->enable_seek_precisely);
    EXPECT_FALSE(p->publish);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
