// The statistics a heartbeat carries to the access server and those its
// answer brings back. The counters' meaning lies with the stats collector;
// these records carry them in order. Plain copyable values.
#ifndef VEXA_INTERNAL_HEARTBEAT_STATS_H_
#define VEXA_INTERNAL_HEARTBEAT_STATS_H_

#include <stdint.h>

namespace vexa {

struct AudioStats {
  uint32_t values[5] = {};
};

// One local video stream: stream type, six counters; the codec type is the
// fifth value.
struct VideoStats {
  uint32_t values[8] = {};
};

struct NetStats {
  uint32_t send_bps = 0;
  uint32_t rtt_ms = 0;
  uint32_t remote_counter_1 = 0;
  uint32_t remote_counter_2 = 0;
  uint32_t recv_bps = 0;
};

struct BandwidthStats {
  uint32_t bandwidth = 0;
};

struct SysLoadStats {
  uint32_t cpu_load = 0;  // percent
};

// The server's view of one local video stream: six values, then the stream
// type.
struct RemoteVideoStats {
  uint32_t values[7] = {};
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_HEARTBEAT_STATS_H_
