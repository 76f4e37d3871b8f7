// RemoteQosStats: the server's receive statistics of the local streams, as
// the local channel manager hands them to the QoS controller. A plain value.
#ifndef VEXA_CHANNEL_REMOTE_QOS_STATS_H_
#define VEXA_CHANNEL_REMOTE_QOS_STATS_H_

#include <stdint.h>

namespace vexa {

struct RemoteQosStats {
  uint32_t loss = 0;
  uint64_t packet_receive = 0;
  uint32_t rtt_ms = 0;
  uint32_t bandwidth = 0;
  uint32_t server_ability = 0;
  // 15 without a big stream.
  uint32_t big_stream_encode_fps = 15;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_QOS_STATS_H_
