/*
 * Checks how "key=value" texts turn into audio buffer tuning values. The tests fill a
 * StaticConfigService through SetFromText, pass it to functions that overwrite a tuning struct in
 * place, and compare the results with literals. Those functions read the service when called, so
 * assignments have to go in first. Malformed texts are refused when they are set.
 */
#include "sdk/live/common/audio/live_audio_config.h"

#include "gtest/gtest.h"
#include "sdk/live/common/audio/static_config_service.h"

namespace mavel {
namespace live {
namespace {

TEST(LiveAudioConfigTest, NormalBufferKeys) {
  struct Case {
    // Unused slots are null through aggregate initialization, so the loop below has to skip null
    // entries.
    const char* assignments[3];
    // In order: min cache, max cache, block threshold, max consume interval, fast rate, normal
    // rate. The consume interval is bounded: 100 reads back as 200, and 9000 as 5000.
    NormalBufferTuning expected;
  };
  const Case kCases[] = {
      {{}, {1000, 5000, 800, 500, 1.1f, 1.02f}},
      // Without the force key the cache limits stay.
      {{"tarn.audio.jitterbuffer.min_cache_time=300",
        "tarn.audio.jitterbuffer.max_consume_interval=100"},
       {1000, 5000, 800, 200, 1.1f, 1.02f}},
      {{"tarn.audio.jitterbuffer.force_update_cache_time=true",
        "tarn.audio.jitterbuffer.min_cache_time=300",
        "tarn.audio.jitterbuffer.max_consume_interval=9000"},
       {300, 5000, 800, 5000, 1.1f, 1.02f}},
      {{"tarn.audio.jitterbuffer.force_update_cache_time=false",
        "tarn.audio.jitterbuffer.max_cache_time=9000",
        "tarn.audio.jitterbuffer.fast_accelerate_factor=1.25"},
       {1000, 5000, 800, 500, 1.25f, 1.02f}},
      {{"tarn.audio.jitterbuffer.block_threshold=120",
        "tarn.audio.jitterbuffer.normal_accelerate_factor=1.05"},
       {1000, 5000, 120, 500, 1.1f, 1.05f}},
  };
  for (const Case& c : kCases) {
    StaticConfigService config;
    for (const char* a : c.assignments) {
      if (a) {
        ASSERT_TRUE(config.SetFromText(a)) << a;
      }
    }
    NormalBufferTuning t;
    ApplyNormalBufferConfig(&config, &t);
    EXPECT_EQ(c.expected.min_cache_ms, t.min_cache_ms);
    EXPECT_EQ(c.expected.max_cache_ms, t.max_cache_ms);
    EXPECT_EQ(c.expected.block_threshold_ms, t.block_threshold_ms);
    EXPECT_EQ(c.expected.max_consume_interval_ms, t.max_consume_interval_ms);
    EXPECT_FLOAT_EQ(c.expected.fast_speed_rate, t.fast_speed_rate);
    EXPECT_FLOAT_EQ(c.expected.normal_speed_rate, t.normal_speed_rate);
  }
}

TEST(LiveAudioConfigTest, LowLatencyKeysAndCostThreshold) {
  StaticConfigService config;
  EXPECT_EQ(1700, ReadPlayThreadCostThreshold(&config));
  LowLatencyBufferTuning t;
  ApplyLowLatencyBufferConfig(&config, &t);
  EXPECT_EQ(500, t.min_cache_ms);
  EXPECT_EQ(1500, t.max_cache_ms);
  EXPECT_EQ(50, t.block_threshold_ms);
  for (const char* a :
       {"quor.audio.jitterbuffer.min_cache_time=200",
        "quor.audio.jitterbuffer.max_cache_time=900",
        "quor.audio.jitterbuffer.block_threshold=70",
        "live.audio.hardware_decoder.play_thread_cost_threshold="
        "900"}) {
    ASSERT_TRUE(config.SetFromText(a)) << a;
  }
  // This call works on the struct the first one filled, so it must replace values already there:
  // 500 by 200, 1500 by 900, 50 by 70.
  ApplyLowLatencyBufferConfig(&config, &t);
  EXPECT_EQ(200, t.min_cache_ms);
  EXPECT_EQ(900, t.max_cache_ms);
  EXPECT_EQ(70, t.block_threshold_ms);
  EXPECT_EQ(900, ReadPlayThreadCostThreshold(&config));
}

TEST(LiveAudioConfigTest, RefusesUnknownKeysAndBadValues) {
  StaticConfigService config;
  // Refused in turn: an unknown key, a negative number, an empty value, a boolean written as 1, a
  // rate that is no number, and a text without an equals sign.
  for (const char* a :
       {"tarn.audio.jitterbuffer.nothing=1",
        "tarn.audio.jitterbuffer.block_threshold=-1",
        "tarn.audio.jitterbuffer.block_threshold=",
        "tarn.audio.jitterbuffer.force_update_cache_time=1",
        "tarn.audio.jitterbuffer.fast_accelerate_factor=x", "no-equals"}) {
    EXPECT_FALSE(config.SetFromText(a)) << a;
  }
}

}  // namespace
}  // namespace live
}  // namespace mavel
