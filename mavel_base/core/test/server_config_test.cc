/*
 * Pins the default value of the server configuration structs and checks that their copies are
 * independent of the source. The default tests construct a struct, set nothing, and compare its
 * plain fields through tables of name, actual and expected value; optional fields are checked
 * apart for being unset. The copy test changes the source after copying, so a copy that shared
 * state with it would fail.
 */
#include "mavel_base/core/server_config.h"

#include <stdint.h>

#include <string>

#include "base/optional.h"
#include "gtest/gtest.h"

namespace mavel {
namespace {

// One table row. Values are widened to int64_t so that fields of different integer types and flags
// fit the same table. Rows are filled with braces, where the language forbids narrowing, so a
// floating-point field does not belong here. The name serves only the failure message.
struct Field {
  const char* name;
  int64_t value;
  int64_t expected;
};

void ExpectFields(const Field* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // EXPECT rather than ASSERT lets the loop go on, so one run reports each wrong default by
    // name.
    EXPECT_EQ(fields[i].expected, fields[i].value) << fields[i].name;
  }
}

// Takes the row count from the array type, so adding a row to a table needs no second edit. The
// two-argument call inside picks the pointer overload above, not this template.
template <size_t N>
void ExpectFields(const Field (&fields)[N]) {
  ExpectFields(fields, N);
}

TEST(ServerConfigTest, AudioDefaults) {
  const ServerAudioConfig config;
  const AudioConfigCommon& c = config.common;
  // Expected values are written as literals rather than taken from the config code, so that
  // changing a default there fails here until the table is changed on purpose.
  const Field kCommon[] = {
      {"force_sample_rate", c.force_sample_rate, 0},
      {"force_channels", c.force_channels, 0},
      {"force_bitrate_kbps", c.force_bitrate_kbps, 0},
      {"force_encode_mode", c.force_encode_mode, 0},
      {"force_system_type", c.force_system_type, 0},
      {"aec_level", c.aec_level, -1},
      {"ans_level", c.ans_level, -1},
      {"agc_level", c.agc_level, -1},
      {"enable_sync_3a", c.enable_sync_3a, 1},
      {"reserved_flag_1", c.reserved_flag_1, 0},
      {"dsp_feed_strategy", c.dsp_feed_strategy, 9999},
      {"ai_3a_enable_strategy", c.ai_3a_enable_strategy, 0},
      {"enable_device_abnormal_detection", c.enable_device_abnormal_detection,
       9999},
      {"restart_device_on_exception", c.restart_device_on_exception, 1},
      {"min_restart_device_interval_ms", c.min_restart_device_interval_ms,
       5000},
      {"max_stream_to_play", c.max_stream_to_play, 9999},
      {"enable_fixed_gain", c.enable_fixed_gain, 9999},
      {"enable_vad", c.enable_vad, 9999},
      {"howling_process_type", c.howling_process_type, 9999},
      {"drop_ec_beginning_reference", c.drop_ec_beginning_reference, 0},
      {"echo_detection_mode", c.echo_detection_mode, 9999},
  };
  ExpectFields(kCommon);

  const AudioConfigiOS& i = config.ios;
  const Field kIos[] = {
      {"enable_hook_audio_session", i.enable_hook_audio_session, 0},
      {"enable_inactivate_audio_session", i.enable_inactivate_audio_session, 0},
      {"force_voip_when_capture_only", i.force_voip_when_capture_only, 0},
      {"audiounit_iobuffer_duration_factor",
       i.audiounit_iobuffer_duration_factor, 0},
      {"ipad_hardware_agc_level", i.ipad_hardware_agc_level, 9999},
      {"reset_audio_session_category_on_stop",
       i.reset_audio_session_category_on_stop, 9999},
  };
  ExpectFields(kIos);

  const AudioConfigAndroid& a = config.android;
  // Rows are named by field number. Numbers 6 and 7 are missing because those fields are optional
  // and have no value to compare; they are checked for being unset after the table.
  const Field kAndroid[] = {
      {"1", a.field_1, 0},      {"2", a.field_2, 0},
      {"3", a.field_3, 0},      {"4", a.field_4, 604800},
      {"5", a.field_5, 9999},   {"8", a.field_8, 9999},
      {"9", a.field_9, 0},      {"10", a.field_10, 9999},
      {"11", a.field_11, 9999}, {"12", a.field_12, 0},
  };
  ExpectFields(kAndroid);
  // Unset is a state of its own for these fields, different from holding 0, so it can't be
  // expressed as a table row.
  EXPECT_FALSE(c.chorus_bgm_delay.has_value());
  EXPECT_FALSE(a.field_6.has_value());
  EXPECT_FALSE(a.field_7.has_value());

  const AudioConfigWindows& w = config.windows;
  // Field 6 defaults to a negative number, so it has to stay a signed type.
  const Field kWindows[] = {
      {"1", w.field_1, 0},   {"2", w.field_2, 0},  {"3", w.field_3, 12},
      {"4", w.field_4, 25},  {"5", w.field_5, 25}, {"6", w.field_6, -2},
      {"7", w.field_7, 5},   {"8", w.field_8, 3},  {"9", w.field_9, 15},
      {"10", w.field_10, 0},
  };
  ExpectFields(kWindows);
}

TEST(ServerConfigTest, AudioPlayDefaults) {
  const ServerAudioPlayConfig p;
  // In each min and max cache pair the default minimum lies below the maximum, for example 20 and
  // 100 for chorus; keep that order when changing one of them.
  const Field kPlay[] = {
      {"min_cache_anchor", p.min_cache_anchor, 300},
      {"max_cache_anchor", p.max_cache_anchor, 1600},
      {"min_cache_audience", p.min_cache_audience, 700},
      {"max_cache_audience", p.max_cache_audience, 2500},
      {"min_cache_chorus", p.min_cache_chorus, 20},
      {"max_cache_chorus", p.max_cache_chorus, 100},
      {"stutter_delimit", p.stutter_delimit, 250},
      {"neteq_expired_threshold", p.neteq_expired_threshold, 300},
      {"neteq_peak_factor", p.neteq_peak_factor, 10},
      {"neteq_keep_factor", p.neteq_keep_factor, 20},
      {"neteq_limit_probability", p.neteq_limit_probability, 950},
      {"max_cache_chorus_by_packet_receive_jitter",
       p.max_cache_chorus_by_packet_receive_jitter, 200},
      {"max_loading", p.max_loading, 500},
      {"low_latency_packet_receive_jitter", p.low_latency_packet_receive_jitter,
       40},
  };
  ExpectFields(kPlay);
}

TEST(ServerConfigTest, VideoBaseAndExtraDefaults) {
  const ServerVideoConfig v;
  const Field kVideo[] = {
      {"max_capture_framerate", v.max_capture_framerate, 0},
      {"disable_nature_beauty_filter", v.disable_nature_beauty_filter, 0},
      {"enable_vui", v.enable_vui, 1},
      {"high_decoder_cache_threshold", v.high_decoder_cache_threshold, 8},
      {"low_decoder_cache_threshold", v.low_decoder_cache_threshold, 6},
      {"freeze_delimit", v.freeze_delimit, 600},
      {"unlimited_gop", v.unlimited_gop, 0},
      {"producer_implementor", v.producer_implementor, 1},
      {"apple_system_rendering_interface", v.apple_system_rendering_interface,
       0},
      {"adjust_audio_jitter_buffer_cache_threshold_ms",
       v.adjust_audio_jitter_buffer_cache_threshold_ms, 600},
      {"reserved_value_1", v.reserved_value_1, 9999},
      {"reserved_value_2", v.reserved_value_2, 0},
  };
  ExpectFields(kVideo);
  // An unset svc must remain distinguishable from one set to 0.
  EXPECT_FALSE(v.svc.has_value());

  const ServerBaseConfig base;
  EXPECT_EQ(0, base.forbid_local_dumping_);
  EXPECT_TRUE(base.reserved_text_.empty());

  const ServerExtraAbilityConfig extra;
  EXPECT_FALSE(extra.value_added_services.has_value());
}

// Gives fields values that differ from their defaults before copying, since a field that the copy
// dropped would otherwise still compare equal to its default.
TEST(ServerConfigTest, CopiesCarryEveryKindOfField) {
  ServerAudioConfig audio;
  audio.common.aec_level = 2;
  audio.common.enable_sync_3a = false;
  audio.android.field_4 = -1;
  audio.android.field_7 = 7u;
  audio.ios.ipad_hardware_agc_level = 12;
  audio.windows.field_6 = 40;
  // The copy is taken here, while aec_level is 2; the later write of 3 to the source must not
  // reach it.
  mav_base::Optional<ServerAudioConfig> held(audio);
  audio.common.aec_level = 3;
  // ASSERT stops the test before the held value is dereferenced, which is only allowed when there
  // is one.
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(2, held->common.aec_level);
  EXPECT_FALSE(held->common.enable_sync_3a);
  EXPECT_EQ(-1, held->android.field_4);
  ASSERT_TRUE(held->android.field_7.has_value());
  EXPECT_EQ(7u, *held->android.field_7);
  EXPECT_EQ(12, held->ios.ipad_hardware_agc_level);
  EXPECT_EQ(40, held->windows.field_6);

  ServerVideoConfig video;
  video.svc = 2;
  ServerVideoConfig video_copy;
  // Assignment over an existing object is a separate path from copy construction. Clearing the
  // source afterwards shows that the copy keeps its own 2.
  video_copy = video;
  video.svc = mav_base::nullopt;
  EXPECT_EQ(2, video_copy.svc);

  ServerBaseConfig base;
  base.forbid_local_dumping_ = 1;
  // A hundred characters exceed the inline buffer of the common std::string implementations, so
  // this covers text kept on the heap. Changing the first character of the source then shows that
  // the buffer isn't shared.
  base.reserved_text_ = std::string(100, 'x');
  ServerBaseConfig base_copy(base);
  base.reserved_text_[0] = 'y';
  EXPECT_EQ(1, base_copy.forbid_local_dumping_);
  EXPECT_EQ(std::string(100, 'x'), base_copy.reserved_text_);
  // Repeats the check through assignment, starting from an object whose text is empty.
  ServerBaseConfig assigned;
  assigned = base_copy;
  EXPECT_EQ(base_copy.reserved_text_, assigned.reserved_text_);

  ServerExtraAbilityConfig extra;
  extra.value_added_services = 5u;
  // The copy is made from a set optional, so both the value and the fact that it is set have to be
  // carried over.
  const ServerExtraAbilityConfig extra_copy = extra;
  EXPECT_EQ(5u, extra_copy.value_added_services);
}

}  // namespace
}  // namespace mavel
