// The records of the periodic statistics report to the access server, as
// the statistics collector fills them and the report request writes them.
// Each member travels under the field number in its name; bit rates (bits
// per second) are marked and go as kbit, the others as they are. Optional
// members are sent only when present. Plain copyable values.
#ifndef VEXA_INTERNAL_STATS_REPORT_RECORDS_H_
#define VEXA_INTERNAL_STATS_REPORT_RECORDS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"

namespace vexa {

// The local audio part (fields 3 to 36) or a remote user's audio part
// (fields 1 to 7).
struct AudioStatsReport {
  uint32_t field_1 = 0;  // remote: bit rate
  uint32_t field_2 = 0;
  uint32_t field_3 = 0;  // local: bit rate
  uint32_t field_4 = 0;  // local: bit rate
  uint32_t field_5 = 0;  // remote: only when not 0
  uint32_t field_6 = 0;
  uint32_t field_7 = 0;  // remote: only when not 0
  uint32_t field_9 = 0;
  uint32_t field_10 = 0;
  uint32_t field_11 = 0;
  uint32_t field_12 = 0;
  uint32_t field_13 = 0;
  uint32_t field_30 = 0;
  uint32_t field_33 = 0;
  mav_base::Optional<uint32_t> field_32;
  mav_base::Optional<uint32_t> field_35;
  // Only when present and not 0.
  mav_base::Optional<uint32_t> field_36;
};

// One video stream, local or remote.
struct VideoStatsReport {
  uint32_t field_1 = 2;  // stream type
  uint32_t field_2 = 15;
  uint32_t field_3 = 15;  // local only
  uint32_t field_4 = 0;
  uint32_t field_5 = 640;
  uint32_t field_6 = 480;
  uint32_t field_10 = 0;  // local only
  uint32_t field_11 = 0;  // bit rate
  uint32_t field_12 = 0;  // bit rate
  uint32_t field_13 = 0;
  uint32_t field_14 = 0;
  uint32_t field_16 = 0;
  uint32_t field_17 = 0;
  uint32_t field_18 = 0;
  uint32_t field_19 = 0;
  uint32_t field_20 = 0;
  uint32_t field_21 = 0;  // remote only
  uint32_t field_22 = 0;  // remote only
  uint32_t field_24 = 0;  // remote only
  uint32_t field_25 = 0;  // remote only
  uint32_t field_29 = 0;  // bit rate
  uint32_t field_30 = 0;  // bit rate
  // Local: only when not 0.
  mav_base::Optional<uint32_t> field_33;
  // Remote: only when its magnitude is above 75.
  mav_base::Optional<int32_t> field_34;
  // Remote only.
  mav_base::Optional<uint32_t> field_36;
};

// One stream's QoS values: the second pair for audio (kind 1), the first
// pair for the others.
struct QosStatsReport {
  uint32_t field_5 = 0;  // bit rate
  uint32_t field_6 = 0;
  uint32_t field_8 = 0;  // bit rate
  uint32_t field_9 = 0;
  uint32_t field_10 = 2;  // kind: the stream type
};

struct LocalChannelStatsReport {
  mav_base::Optional<AudioStatsReport> audio;
  std::vector<VideoStatsReport> video;
  // The network part.
  uint32_t network_field_1 = 0;  // bit rate
  uint32_t network_field_2 = 0;
  uint32_t network_field_3 = 0;
  uint32_t network_field_5 = 0;  // only when not 0
  uint32_t network_field_7 = 0;  // only when not 0
  std::vector<QosStatsReport> qos;
};

// A remote user's network part.
struct RemoteNetworkStatsReport {
  uint32_t field_3 = 0;  // bit rate
  uint32_t field_4 = 0;  // bit rate
  uint32_t field_6 = 0;
  uint32_t field_7 = 0;
  uint32_t field_9 = 0;
  uint32_t field_10 = 0;
  uint32_t field_11 = 0;
  uint32_t field_12 = 0;
  uint32_t field_13 = 0;
  uint32_t field_14 = 0;
  uint32_t field_22 = 0;
  uint32_t field_25 = 0;
  uint32_t field_26 = 0;
  uint32_t field_31 = 0;
};

struct RemoteChannelStatsReport {
  std::string user_id;
  uint64_t tinyid = 0;
  mav_base::Optional<AudioStatsReport> audio;
  std::vector<VideoStatsReport> video;
  RemoteNetworkStatsReport network;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_STATS_REPORT_RECORDS_H_
