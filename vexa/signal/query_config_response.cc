/*
 * Turns the numbered sections of a configuration answer into typed records. GetSection classifies
 * a section as absent, present or broken, and the Take overloads then copy single fields, leaving
 * a record's defaults where the answer is silent. The getters differ on an absent section: log
 * upload, audio play, audio and stream encode give a default record, while QoS, base and extra
 * ability give nullopt. GetVideoConfig returns a record in every case.
 */
#include "vexa/signal/query_config_response.h"

#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

using mavel::pb::PbBase;
using signal_internal::Has;
using signal_internal::HasNumber;
using signal_internal::ReadString;
using signal_internal::ReadUint32;

// A field of the answer overwrites its record field only when present; a
// number keeps its low 32 bits, a bool is true when not 0.
void Take(const PbBase* m, int32_t tag, int32_t* field) {
  // The cast brings negative settings back: 4294967295 on the wire becomes -1.
  if (HasNumber(m, tag))
    *field = static_cast<int32_t>(ReadUint32(m, tag));
}
void Take(const PbBase* m, int32_t tag, uint32_t* field) {
  if (HasNumber(m, tag))
    *field = ReadUint32(m, tag);
}
// Goes through int32_t on purpose of sign: 4294967295 is stored as -1, not as a large positive
// number, although the field has 64 bits.
void Take(const PbBase* m, int32_t tag, int64_t* field) {
  if (HasNumber(m, tag))
    *field = static_cast<int32_t>(ReadUint32(m, tag));
}
void Take(const PbBase* m, int32_t tag, bool* field) {
  if (HasNumber(m, tag))
    *field = ReadUint32(m, tag) != 0;
}
// Leaves the optional empty when the field is missing, so "not sent" stays distinct from a sent 0.
// The inner call picks the overload for T, which must be declared above this template:
// argument-dependent lookup would not find a later one for these types.
template <typename T>
void Take(const PbBase* m, int32_t tag, mav_base::Optional<T>* field) {
  if (!HasNumber(m, tag))
    return;
  T value{};
  Take(m, tag, &value);
  *field = value;
}

}  // namespace

QueryConfigResponse::~QueryConfigResponse() = default;

// Sets *message to the section only for kPresent; for the other two results it is null. kBroken
// means the tag is there but Message yields nothing for it.
QueryConfigResponse::Section QueryConfigResponse::GetSection(int32_t tag,
                                                             PbBase** message) {
  *message = nullptr;
  if (!Has(payload(), tag))
    return Section::kAbsent;
  *message = Message(payload(), tag);
  return *message ? Section::kPresent : Section::kBroken;
}

// Here nullopt means a broken section, not a missing one. When the section is absent m is null,
// and the Take calls rely on HasNumber being false for a null message, so the defaults come back.
mav_base::Optional<LogUploadConfig> QueryConfigResponse::GetLogUploadConfig() {
  PbBase* m;
  if (GetSection(1, &m) == Section::kBroken)
    return mav_base::nullopt;
  LogUploadConfig config;
  Take(m, 1, &config.upload_forbidden);
  Take(m, 2, &config.interval_a);
  Take(m, 3, &config.interval_b);
  Take(m, 4, &config.max_upload_times);
  Take(m, 5, &config.max_log_size);
  Take(m, 6, &config.online_log_enabled);
  return config;
}

// Reads section 2, which GetVideoConfig shares: that getter takes tags 3, 4, 6 and 19 from it,
// this one the rest listed here.
mav_base::Optional<mavel::ServerAudioPlayConfig>
QueryConfigResponse::GetAudioPlayConfig() {
  PbBase* m;
  if (GetSection(2, &m) == Section::kBroken)
    return mav_base::nullopt;
  mavel::ServerAudioPlayConfig c;
  Take(m, 11, &c.min_cache_anchor);
  Take(m, 12, &c.max_cache_anchor);
  Take(m, 13, &c.min_cache_audience);
  Take(m, 14, &c.max_cache_audience);
  Take(m, 15, &c.min_cache_chorus);
  Take(m, 16, &c.max_cache_chorus);
  Take(m, 5, &c.stutter_delimit);
  Take(m, 7, &c.neteq_expired_threshold);
  Take(m, 8, &c.neteq_peak_factor);
  Take(m, 9, &c.neteq_keep_factor);
  Take(m, 10, &c.neteq_limit_probability);
  Take(m, 20, &c.max_cache_chorus_by_packet_receive_jitter);
  Take(m, 21, &c.max_loading);
  Take(m, 24, &c.low_latency_packet_receive_jitter);
  return c;
}

// Merges two sections, the shared section 2 and the video section 3. The results of GetSection are
// ignored on purpose of tolerance: a broken section leaves a null pointer and counts like an
// absent one, so the other still applies.
mav_base::Optional<mavel::ServerVideoConfig>
QueryConfigResponse::GetVideoConfig() {
  PbBase* common;
  PbBase* video;
  GetSection(2, &common);
  GetSection(3, &video);
  mavel::ServerVideoConfig c;
  Take(video, 2, &c.max_capture_framerate);
  Take(video, 3, &c.disable_nature_beauty_filter);
  Take(video, 1, &c.enable_vui);
  Take(common, 3, &c.high_decoder_cache_threshold);
  Take(common, 4, &c.low_decoder_cache_threshold);
  Take(common, 6, &c.freeze_delimit);
  Take(video, 4, &c.unlimited_gop);
  Take(video, 5, &c.svc);
  Take(video, 6, &c.producer_implementor);
  Take(video, 7, &c.apple_system_rendering_interface);
  Take(common, 19, &c.adjust_audio_jitter_buffer_cache_threshold_ms);
  Take(video, 8, &c.reserved_value_1);
  Take(video, 9, &c.reserved_value_2);
  return c;
}

// `audio` is null when GetAudioConfig found no section. Take is given that null, but Message is
// called only on a real section, hence the test. The forced encoding values sit one level deeper,
// in message 23.
mavel::AudioConfigCommon QueryConfigResponse::GetAudioConfigCommon(
    PbBase* audio) {
  mavel::AudioConfigCommon c;
  PbBase* force = audio ? Message(audio, 23) : nullptr;
  Take(force, 1, &c.force_sample_rate);
  Take(force, 2, &c.force_channels);
  Take(force, 3, &c.force_bitrate_kbps);
  Take(force, 4, &c.force_encode_mode);
  Take(force, 5, &c.force_system_type);
  Take(audio, 2, &c.aec_level);
  Take(audio, 3, &c.ans_level);
  Take(audio, 4, &c.agc_level);
  Take(audio, 12, &c.enable_sync_3a);
  Take(audio, 13, &c.reserved_flag_1);
  Take(audio, 24, &c.dsp_feed_strategy);
  Take(audio, 18, &c.ai_3a_enable_strategy);
  Take(audio, 19, &c.enable_device_abnormal_detection);
  Take(audio, 6, &c.restart_device_on_exception);
  Take(audio, 7, &c.min_restart_device_interval_ms);
  Take(audio, 9, &c.max_stream_to_play);
  Take(audio, 26, &c.enable_fixed_gain);
  Take(audio, 25, &c.chorus_bgm_delay);
  Take(audio, 28, &c.enable_vad);
  Take(audio, 29, &c.howling_process_type);
  Take(audio, 27, &c.drop_ec_beginning_reference);
  Take(audio, 32, &c.echo_detection_mode);
  return c;
}

// All fields sit directly in the audio section, with no nested message as for Android and Windows.
mavel::AudioConfigiOS QueryConfigResponse::GetAudioConfigiOS(PbBase* audio) {
  mavel::AudioConfigiOS c;
  Take(audio, 21, &c.enable_hook_audio_session);
  Take(audio, 14, &c.enable_inactivate_audio_session);
  Take(audio, 1, &c.audiounit_iobuffer_duration_factor);
  Take(audio, 30, &c.ipad_hardware_agc_level);
  Take(audio, 31, &c.reset_audio_session_category_on_stop);
  return c;
}

// Fields 1, 3 and 4 come from the audio section itself, the others from its message 22; the same
// number, such as 5, names different fields in the two.
mavel::AudioConfigAndroid QueryConfigResponse::GetAudioConfigAndroid(
    PbBase* audio) {
  mavel::AudioConfigAndroid c;
  PbBase* nested = audio ? Message(audio, 22) : nullptr;
  Take(audio, 5, &c.field_1);
  Take(nested, 2, &c.field_2);
  Take(audio, 10, &c.field_3);
  Take(audio, 11, &c.field_4);
  Take(nested, 3, &c.field_5);
  Take(nested, 4, &c.field_6);
  Take(nested, 5, &c.field_7);
  Take(nested, 6, &c.field_8);
  Take(nested, 7, &c.field_9);
  Take(nested, 8, &c.field_10);
  Take(nested, 9, &c.field_11);
  Take(nested, 10, &c.field_12);
  return c;
}

// Only field_1 is read from the audio section; the other nine come from its message 15.
mavel::AudioConfigWindows QueryConfigResponse::GetAudioConfigWindows(
    PbBase* audio) {
  mavel::AudioConfigWindows c;
  PbBase* nested = audio ? Message(audio, 15) : nullptr;
  Take(audio, 16, &c.field_1);
  int32_t* const kFields[] = {&c.field_2, &c.field_3, &c.field_4,
                              &c.field_5, &c.field_6, &c.field_7,
                              &c.field_8, &c.field_9, &c.field_10};
  // Matched by position with kFields, so both lists must keep the same length and order. The tags
  // are not ascending: index 3 reads tag 6 into field_5, and index 8 reads tag 5 into field_10.
  static constexpr int32_t kTags[] = {1, 2, 3, 6, 7, 8, 9, 10, 5};
  for (size_t i = 0; i < std::size(kTags); ++i)
    Take(nested, kTags[i], kFields[i]);
  return c;
}

// All four platform parts are filled from the same section, whatever platform this runs on; an
// absent section gives four default parts.
mav_base::Optional<mavel::ServerAudioConfig>
QueryConfigResponse::GetAudioConfig() {
  PbBase* m;
  if (GetSection(4, &m) == Section::kBroken)
    return mav_base::nullopt;
  mavel::ServerAudioConfig c;
  c.common = GetAudioConfigCommon(m);
  c.android = GetAudioConfigAndroid(m);
  c.ios = GetAudioConfigiOS(m);
  c.windows = GetAudioConfigWindows(m);
  return c;
}

// Absent and broken sections both give nullopt, so a returned record means the server did send the
// section.
mav_base::Optional<ServerQosConfig> QueryConfigResponse::GetQosConfig() {
  PbBase* m;
  if (GetSection(5, &m) != Section::kPresent)
    return mav_base::nullopt;
  ServerQosConfig c;
  Take(m, 1, &c.pacing_strategy);
  Take(m, 2, &c.bitrate_adjust_strategy);
  Take(m, 4, &c.qos_app_scene);
  Take(m, 5, &c.video_bitrate_adjusting_by_dash_algorithm_disabled);
  return c;
}

// Needs tag 1 as well as the section: a message holding only the text at tag 3 gives nullopt.
mav_base::Optional<mavel::ServerBaseConfig>
QueryConfigResponse::GetBaseConfig() {
  PbBase* m;
  if (GetSection(6, &m) != Section::kPresent || !HasNumber(m, 1))
    return mav_base::nullopt;
  mavel::ServerBaseConfig c;
  Take(m, 1, &c.forbid_local_dumping_);
  c.reserved_text_ = ReadString(m, 3);
  return c;
}

mav_base::Optional<internal::ServerStreamEncodeConfig>
QueryConfigResponse::GetStreamEncodeConfig() {
  PbBase* m;
  if (GetSection(7, &m) == Section::kBroken)
    return mav_base::nullopt;
  internal::ServerStreamEncodeConfig c;
  // The position sets the tag, index plus 1: width is tag 1 and the codec type tag 9. Inserting or
  // reordering an entry shifts the tags after it, and the loop bound has to match the count.
  uint32_t* const kFields[] = {
      &c.video_encode_width,       &c.video_encode_height,
      &c.video_encode_fps,         &c.video_encode_gop,
      &c.video_encode_kbps,        &c.audio_encode_sample_rate,
      &c.audio_encode_channel_num, &c.audio_encode_kbps,
      &c.audio_encode_codec_type};
  for (int i = 0; i < 9; ++i)
    Take(m, i + 1, kFields[i]);
  return c;
}

// A present section without tag 1 still gives a record, with value_added_services at its default.
mav_base::Optional<mavel::ServerExtraAbilityConfig>
QueryConfigResponse::GetExtraAbilityConfig() {
  PbBase* m;
  if (GetSection(8, &m) != Section::kPresent)
    return mav_base::nullopt;
  mavel::ServerExtraAbilityConfig c;
  Take(m, 1, &c.value_added_services);
  return c;
}

}  // namespace vexa
