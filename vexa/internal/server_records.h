// Records the signal manager takes from the servers' answers: the log-upload
// settings and the QoS part of the configuration answer, and the ping policy
// of the access answer. Plain copyable values.
#ifndef VEXA_INTERNAL_SERVER_RECORDS_H_
#define VEXA_INTERNAL_SERVER_RECORDS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"

namespace vexa {

struct LogUploadConfig {
  // The log uploader's enable flag is the negation of this.
  bool upload_forbidden = true;
  uint32_t interval_a = 7200;
  uint32_t interval_b = 7200;
  uint32_t max_upload_times = 10;
  uint32_t max_log_size = 10485760;
  bool online_log_enabled = true;
};

struct ServerQosConfig {
  int32_t pacing_strategy = 4;
  int32_t bitrate_adjust_strategy = 0;
  mav_base::Optional<uint32_t> qos_app_scene;
  mav_base::Optional<bool> video_bitrate_adjusting_by_dash_algorithm_disabled;
};

// Ping-policy flag bits.
inline constexpr uint32_t kPingFlagGateway = 0x1;
inline constexpr uint32_t kPingFlagTimeout = 0x2;
inline constexpr uint32_t kPingFlagWeakNetwork = 0x4;
inline constexpr uint32_t kPingFlagIplist = 0x8;

struct PingPolicy {
  uint32_t flags = kPingFlagGateway | kPingFlagTimeout;
  std::vector<std::string> ip_list;
  uint32_t packet_size = 0;
  uint32_t ping_interval = 0;  // ms
  uint32_t ping_count = 0;
  uint32_t run_period = 0;  // ms
  uint32_t gateway_permission = 0;
  uint32_t weak_threshold = 4;
  uint32_t weak_count = 10;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_SERVER_RECORDS_H_
