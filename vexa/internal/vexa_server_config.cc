/*
 * Renders a server configuration as one line of log text and works out the SVC value the server
 * permits. Each part has its own function, which collects its settings in a Pairs object and wraps
 * them in a named brace block; VexaServerConfigToString joins the blocks of the parts that are
 * present. Many settings are compared with a default-constructed part and left out when equal, so
 * the text mostly shows what the server changed. The functions share no state and only read their
 * arguments.
 */
#include "vexa/internal/vexa_server_config.h"

#include <sstream>

#include "vexa/internal/internal_types.h"

namespace vexa {

namespace {

// The bit of value_added_services that SvcSupportBitMask demands before it looks at the SVC value.
constexpr uint32_t kValueAddedSvc = 0x4;

// Collects ", name:value" pairs.
class Pairs {
 public:
  // Every pair starts with its own comma, so a caller can append the collected text straight after
  // a first setting written by hand.
  template <typename T>
  void Add(const char* name, const T& value) {
    out_ << ", " << name << ":" << value;
  }
  // A bool argument picks this overload, because a non-template function wins over a template that
  // matches equally well. It pins the text to 1 or 0, whatever the stream's flags are.
  void Add(const char* name, bool value) {
    out_ << ", " << name << ":" << (value ? 1 : 0);
  }
  // T is deduced from both value and base, so the two must have exactly the same type. A bool
  // setting still reaches the bool overload of Add from here.
  template <typename T>
  void AddIfChanged(const char* name, const T& value, const T& base) {
    if (value != base)
      Add(name, value);
  }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

}  // namespace

std::string ServerAudioConfigCommonToLogString(
    const mavel::AudioConfigCommon& c) {
  // A default-constructed part is the baseline. When a default changes in the struct, the log
  // follows without an edit here.
  const mavel::AudioConfigCommon d;
  Pairs p;
  p.AddIfChanged("aec_level", c.aec_level, d.aec_level);
  p.AddIfChanged("ans_level", c.ans_level, d.ans_level);
  p.AddIfChanged("agc_level", c.agc_level, d.agc_level);
  p.AddIfChanged("restart_device_when_abnormal", c.restart_device_on_exception,
                 d.restart_device_on_exception);
  p.AddIfChanged("restart_device_min_interval_ms",
                 c.min_restart_device_interval_ms,
                 d.min_restart_device_interval_ms);
  p.AddIfChanged("max_streams_to_play", c.max_stream_to_play,
                 d.max_stream_to_play);
  p.AddIfChanged("enable_sync_3a", c.enable_sync_3a, d.enable_sync_3a);
  p.AddIfChanged("dsp_data_feeding_strategy", c.dsp_feed_strategy,
                 d.dsp_feed_strategy);
  p.AddIfChanged("enable_ai_3a", c.ai_3a_enable_strategy,
                 d.ai_3a_enable_strategy);
  p.AddIfChanged("enable_abnormal_detection",
                 c.enable_device_abnormal_detection,
                 d.enable_device_abnormal_detection);
  p.AddIfChanged("force_sample_rate", c.force_sample_rate,
                 d.force_sample_rate);
  p.AddIfChanged("force_channels", c.force_channels, d.force_channels);
  p.AddIfChanged("force_bitrate_kbps", c.force_bitrate_kbps,
                 d.force_bitrate_kbps);
  p.AddIfChanged("force_encode_mode", c.force_encode_mode,
                 d.force_encode_mode);
  p.AddIfChanged("force_volume_type", c.force_system_type,
                 d.force_system_type);
  p.AddIfChanged("enable_fixed_gain", c.enable_fixed_gain,
                 d.enable_fixed_gain);
  p.AddIfChanged("drop_ec_beginning_reference", c.drop_ec_beginning_reference,
                 d.drop_ec_beginning_reference);
  p.AddIfChanged("enable_vad", c.enable_vad, d.enable_vad);
  p.AddIfChanged("howling_process_type", c.howling_process_type,
                 d.howling_process_type);
  p.AddIfChanged("echo_detection_mode", c.echo_detection_mode,
                 d.echo_detection_mode);
  // An optional setting has no default to compare with; its presence alone decides, so an explicit
  // zero is logged too.
  if (c.chorus_bgm_delay.has_value())
    p.Add("chorus_bgm_delay", *c.chorus_bgm_delay);
  // When nothing differs from the defaults the whole block is dropped, not written as empty
  // braces.
  const std::string pairs = p.str();
  return pairs.empty() ? std::string() : "Common: { " + pairs + " }";
}

// Here the settings are tested against fixed "unset" values, not against a default object: false
// or 0 for some, kServerConfigNotSet for others. A new setting needs the test that fits its own
// unset value. The block is written even when no setting is present, and it starts with a comma
// because it follows the common part.
std::string ServerAudioConfigiOSToLogString(const mavel::AudioConfigiOS& c) {
  Pairs p;
  if (c.enable_hook_audio_session)
    p.Add("enable_hook_audio_session", c.enable_hook_audio_session);
  if (c.force_voip_when_capture_only != 0)
    p.Add("force_voip_when_capture_only", c.force_voip_when_capture_only);
  if (c.audiounit_iobuffer_duration_factor != 0) {
    p.Add("audiounit_iobuffer_duration_factor",
          c.audiounit_iobuffer_duration_factor);
  }
  // Compared with kServerConfigNotSet and not with 0, so a level of 0 from the server still shows
  // in the log.
  if (c.ipad_hardware_agc_level != mavel::kServerConfigNotSet)
    p.Add("ipad_hardware_agc_level", c.ipad_hardware_agc_level);
  if (c.reset_audio_session_category_on_stop != mavel::kServerConfigNotSet) {
    p.Add("reset_audio_session_category_on_stop",
          c.reset_audio_session_category_on_stop);
  }
  if (c.enable_inactivate_audio_session)
    p.Add("enable_inactivate_audio_session", c.enable_inactivate_audio_session);
  return ", iOS: { " + p.str() + " }";
}

std::string ServerAudioConfigToString(const mavel::ServerAudioConfig& config) {
  return "AudioConfig: { " + ServerAudioConfigCommonToLogString(config.common) +
         ServerAudioConfigiOSToLogString(config.ios) + " }";
}

std::string ServerAudioPlayConfigToString(
    const mavel::ServerAudioPlayConfig& c) {
  const mavel::ServerAudioPlayConfig d;
  Pairs p;
  // The six cache bounds are written even at their defaults, so the log line shows the complete
  // playout limits; the settings after them appear only when changed.
  p.Add("max_cache_anchor", c.max_cache_anchor);
  p.Add("min_cache_anchor", c.min_cache_anchor);
  p.Add("max_cache_audience", c.max_cache_audience);
  p.Add("min_cache_audience", c.min_cache_audience);
  p.Add("max_cache_chorus", c.max_cache_chorus);
  p.Add("min_cache_chorus", c.min_cache_chorus);
  p.AddIfChanged("stutter_delimit", c.stutter_delimit, d.stutter_delimit);
  p.AddIfChanged("neteq_expired_threshold", c.neteq_expired_threshold,
                 d.neteq_expired_threshold);
  p.AddIfChanged("neteq_keep_factor", c.neteq_keep_factor,
                 d.neteq_keep_factor);
  p.AddIfChanged("neteq_peak_factor", c.neteq_peak_factor,
                 d.neteq_peak_factor);
  p.AddIfChanged("neteq_limit_probability", c.neteq_limit_probability,
                 d.neteq_limit_probability);
  p.AddIfChanged("max_cache_chorus_by_packet_receive_jitter",
                 c.max_cache_chorus_by_packet_receive_jitter,
                 d.max_cache_chorus_by_packet_receive_jitter);
  p.AddIfChanged("max_loading", c.max_loading, d.max_loading);
  p.AddIfChanged("low_latency_packet_receive_jitter",
                 c.low_latency_packet_receive_jitter,
                 d.low_latency_packet_receive_jitter);
  return "AudioPlayConfig: { " + p.str() + " }";
}

std::string ServerVideoConfigToString(const mavel::ServerVideoConfig& c) {
  const mavel::ServerVideoConfig d;
  Pairs p;
  p.AddIfChanged("unlimited_gop", c.unlimited_gop, d.unlimited_gop);
  // An absent value is treated as 0 on both sides, so the log does not tell a missing SVC value
  // from an explicit 0.
  p.AddIfChanged("svc", c.svc.value_or(0), d.svc.value_or(0));
  p.AddIfChanged("freeze_delimit", c.freeze_delimit, d.freeze_delimit);
  p.AddIfChanged("max_capture_framerate", c.max_capture_framerate,
                 d.max_capture_framerate);
  p.AddIfChanged("disable_nature_beauty_filter",
                 c.disable_nature_beauty_filter,
                 d.disable_nature_beauty_filter);
  p.AddIfChanged("enable_vui", c.enable_vui, d.enable_vui);
  p.AddIfChanged("high_decoder_cache_threshold",
                 c.high_decoder_cache_threshold,
                 d.high_decoder_cache_threshold);
  p.AddIfChanged("low_decoder_cache_threshold", c.low_decoder_cache_threshold,
                 d.low_decoder_cache_threshold);
  p.AddIfChanged("apple_system_rendering_interface",
                 c.apple_system_rendering_interface,
                 d.apple_system_rendering_interface);
  // The producer is written unconditionally and first; the leading comma of the collected pairs
  // then serves as the separator.
  return "VideoConfig: { producer_implementor:" +
         std::to_string(c.producer_implementor) + p.str() + " }";
}

std::string ServerQosConfigToString(const ServerQosConfig& c) {
  // The packed word: strategy in bits 30-31, the reset threshold in bits
  // 8-15 and the threshold in bits 0-7.
  const uint32_t adjust = static_cast<uint32_t>(c.bitrate_adjust_strategy);
  // The unsigned copy keeps the shift by 30 from spreading a sign bit, so the strategy is 0 to 3.
  // For example 0x80000A05 gives strategy 2, reset threshold 10 and threshold 5.
  Pairs p;
  p.Add("bitrate_adjust_strategy", adjust >> 30);
  p.Add("bitrate_adjust_reset_threshold", (adjust >> 8) & 0xFF);
  p.Add("bitrate_adjust_threshold", adjust & 0xFF);
  // Both remaining settings are optional and are written when the server sent them, whatever their
  // value.
  if (c.qos_app_scene.has_value())
    p.Add("qos_app_scene", internal::QosAppSceneToString(*c.qos_app_scene));
  if (c.video_bitrate_adjusting_by_dash_algorithm_disabled.has_value()) {
    p.Add("video_bitrate_adjusting_by_dash_algorithm_disabled",
          *c.video_bitrate_adjusting_by_dash_algorithm_disabled);
  }
  return "QosConfig: { pacing_strategy:" + std::to_string(c.pacing_strategy) +
         p.str() + " }";
}

std::string ServerBaseConfigToString(const mavel::ServerBaseConfig& c) {
  return "BaseConfig: { forbid_local_dumping_:" +
         std::to_string(c.forbid_local_dumping_) + " }";
}

std::string ServerExtraAbilityConfigToString(
    const mavel::ServerExtraAbilityConfig& c) {
  if (!c.value_added_services.has_value())
    return std::string();
  return "ExtraAbilityConfig: { value_added_services:" +
         std::to_string(*c.value_added_services) + " }";
}

// Joins the blocks in a fixed order. The log_upload part is not written, so its arrival cannot be
// seen in this text.
std::string VexaServerConfigToString(const VexaServerConfig& config) {
  std::string out;
  if (config.audio.has_value())
    out += ServerAudioConfigToString(*config.audio);
  if (config.audio_play.has_value())
    out += ", " + ServerAudioPlayConfigToString(*config.audio_play);
  if (config.video.has_value())
    out += ", " + ServerVideoConfigToString(*config.video);
  if (config.qos.has_value())
    out += ", " + ServerQosConfigToString(*config.qos);
  if (config.base.has_value())
    out += ", " + ServerBaseConfigToString(*config.base);
  if (config.extra_ability.has_value())
    out += ", " + ServerExtraAbilityConfigToString(*config.extra_ability);
  return out + " }";
}

// The tests run left to right and each optional is checked before it is dereferenced, so their
// order must stay. With value_added_services 6 and svc 3 the result is 3; with
// value_added_services 3, which lacks bit 0x4, it is 0 whatever svc holds.
uint32_t SvcSupportBitMask(const VexaServerConfig& config) {
  if (!config.extra_ability.has_value() ||
      !config.extra_ability->value_added_services.has_value() ||
      !(*config.extra_ability->value_added_services & kValueAddedSvc) ||
      !config.video.has_value() || !config.video->svc.has_value()) {
    return 0;
  }
  return static_cast<uint32_t>(*config.video->svc);
}

}  // namespace vexa
