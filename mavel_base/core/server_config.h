// Server configuration records: the settings of the room service's
// configuration answer, carried to the modules that apply them. Plain values,
// usually held in mav_base::Optional and copied freely; whoever holds a copy
// owns it, and one sequence uses a copy at a time. A field holding
// kServerConfigNotSet was not set by the server, and its module keeps its own
// behaviour. The records do no storage; their persisted keys are in
// server_config_keys.h.
#ifndef MAVEL_BASE_CORE_SERVER_CONFIG_H_
#define MAVEL_BASE_CORE_SERVER_CONFIG_H_

#include <stdint.h>

#include <string>

#include "base/optional.h"

namespace mavel {

inline constexpr int32_t kServerConfigNotSet = 9999;

struct AudioConfigCommon {
  int32_t force_sample_rate = 0;
  int32_t force_channels = 0;
  int32_t force_bitrate_kbps = 0;
  int32_t force_encode_mode = 0;
  int32_t force_system_type = 0;
  int32_t aec_level = -1;
  int32_t ans_level = -1;
  int32_t agc_level = -1;
  bool enable_sync_3a = true;
  // Unnamed fields keep their place; their meaning belongs to the
  // configuration reader.
  bool reserved_flag_1 = false;
  int32_t dsp_feed_strategy = kServerConfigNotSet;
  int32_t ai_3a_enable_strategy = 0;
  int32_t enable_device_abnormal_detection = kServerConfigNotSet;
  bool restart_device_on_exception = true;
  int32_t min_restart_device_interval_ms = 5000;
  int32_t max_stream_to_play = kServerConfigNotSet;
  int32_t enable_fixed_gain = kServerConfigNotSet;
  // Read only when the answer carries it; nothing applies it yet.
  mav_base::Optional<uint32_t> chorus_bgm_delay;
  int32_t enable_vad = kServerConfigNotSet;
  int32_t howling_process_type = kServerConfigNotSet;
  int32_t drop_ec_beginning_reference = 0;
  int32_t echo_detection_mode = kServerConfigNotSet;
};

// Carried and copied, not applied on this platform; fields by position.
struct AudioConfigAndroid {
  bool field_1 = false;
  bool field_2 = false;
  bool field_3 = false;
  int64_t field_4 = 604800;
  int32_t field_5 = kServerConfigNotSet;
  mav_base::Optional<bool> field_6;
  mav_base::Optional<uint32_t> field_7;
  int32_t field_8 = kServerConfigNotSet;
  int32_t field_9 = 0;
  int32_t field_10 = kServerConfigNotSet;
  int32_t field_11 = kServerConfigNotSet;
  bool field_12 = false;
};

struct AudioConfigiOS {
  bool enable_hook_audio_session = false;
  bool enable_inactivate_audio_session = false;
  int32_t force_voip_when_capture_only = 0;
  int32_t audiounit_iobuffer_duration_factor = 0;
  int32_t ipad_hardware_agc_level = kServerConfigNotSet;
  int32_t reset_audio_session_category_on_stop = kServerConfigNotSet;
};

// Carried and copied, not applied on this platform; fields by position.
struct AudioConfigWindows {
  bool field_1 = false;
  int32_t field_2 = 0;
  int32_t field_3 = 12;
  int32_t field_4 = 25;
  int32_t field_5 = 25;
  int32_t field_6 = -2;
  int32_t field_7 = 5;
  int32_t field_8 = 3;
  int32_t field_9 = 15;
  int32_t field_10 = 0;
};

struct ServerAudioConfig {
  AudioConfigCommon common;
  AudioConfigAndroid android;
  AudioConfigiOS ios;
  AudioConfigWindows windows;
};

// Jitter-buffer settings of playback, in ms unless the name says otherwise.
struct ServerAudioPlayConfig {
  int32_t min_cache_anchor = 300;
  int32_t max_cache_anchor = 1600;
  int32_t min_cache_audience = 700;
  int32_t max_cache_audience = 2500;
  int32_t min_cache_chorus = 20;
  int32_t max_cache_chorus = 100;
  int32_t stutter_delimit = 250;
  int32_t neteq_expired_threshold = 300;
  int32_t neteq_peak_factor = 10;
  int32_t neteq_keep_factor = 20;
  int32_t neteq_limit_probability = 950;
  int32_t max_cache_chorus_by_packet_receive_jitter = 200;
  int32_t max_loading = 500;
  int32_t low_latency_packet_receive_jitter = 40;
};

struct ServerVideoConfig {
  int32_t max_capture_framerate = 0;
  bool disable_nature_beauty_filter = false;
  bool enable_vui = true;
  int32_t high_decoder_cache_threshold = 8;
  int32_t low_decoder_cache_threshold = 6;
  int32_t freeze_delimit = 600;  // ms
  int32_t unlimited_gop = 0;
  mav_base::Optional<int32_t> svc;
  int32_t producer_implementor = 1;
  int32_t apple_system_rendering_interface = 0;
  int32_t adjust_audio_jitter_buffer_cache_threshold_ms = 600;
  int32_t reserved_value_1 = kServerConfigNotSet;
  int32_t reserved_value_2 = 0;
  // Regions of interest may be encoded; encode sizes up to 3840 by 2160.
  bool enable_roi = false;
  bool enable_4k_resolution = false;
};

struct ServerBaseConfig {
  ServerBaseConfig();
  ServerBaseConfig(const ServerBaseConfig& other);
  ServerBaseConfig& operator=(const ServerBaseConfig& other);
  ~ServerBaseConfig();

  // Non-zero forbids the local debug dumps.
  int32_t forbid_local_dumping_ = 0;
  std::string reserved_text_;
};

struct ServerExtraAbilityConfig {
  mav_base::Optional<uint32_t> value_added_services;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_SERVER_CONFIG_H_
