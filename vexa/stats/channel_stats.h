// The statistics record of every media channel of a room, as the stats
// collector reads it after each heartbeat: LocalChannelStats for a local
// (sending) channel, RemoteChannelStats for a remote (receiving) one, and
// the smaller records they are made of. Plain copyable values: a channel
// fills one on its own thread and hands out copies. Fields keep their
// declaration order; readers refer to them by position.
#ifndef VEXA_STATS_CHANNEL_STATS_H_
#define VEXA_STATS_CHANNEL_STATS_H_

#include <stdint.h>

#include <string>
#include <utility>

#include "base/optional.h"

namespace vexa {

using OptU32 = mav_base::Optional<uint32_t>;
using OptI32 = mav_base::Optional<int32_t>;
using OptDouble = mav_base::Optional<double>;

// From the local audio channel's encoder.
struct AudioSourceStats {
  OptU32 bitrate;  // bps
  OptU32 source_value_2;
  OptU32 sample_rate;  // Hz
  OptU32 source_value_4;
};

// Send side of the local audio channel (N1..N14).
struct LocalAudioNetStats {
  uint32_t all_sent_bitrate = 0;        // N1, bps, copies included
  uint32_t redundancy_rate = 0;         // N2, percent
  uint32_t server_value_3 = 0;          // N3
  uint32_t server_value_4 = 0;          // N4
  uint32_t resend_count = 0;            // N5
  uint32_t sent_packets = 0;            // N6 (server value 1)
  uint32_t server_value_1_minus_2 = 0;  // N7
  uint32_t lost_packets = 0;            // N8 (server value 5)
  uint32_t frame_duration = 0;          // N9, ms
  uint32_t fec_bitrate = 0;             // N10, bps
  uint32_t arq_bitrate = 0;             // N11, bps
  uint32_t media_bitrate = 0;           // N12, bps
  OptU32 capture_to_encode_cost;        // N13, ms
  OptU32 pacing_duration;               // N14, ms
};

// From the local video stream's encoder, completed by the video channel.
struct VideoSourceStats {
  OptU32 source_value_1;
  OptU32 frame_rate;
  OptU32 bitrate;  // bps
  OptU32 source_value_4;
  OptU32 width;
  OptU32 height;
  OptU32 reference_distance;
  uint32_t encode_value = 0;
  uint32_t codec_type = 0;  // mavel::video::VideoCodec
  OptDouble frame_rate_health;
  OptDouble bitrate_health;
  OptDouble health_value;
  OptU32 produce_cost;  // ms
  OptI32 source_value_14;
  OptI32 source_value_15;
  OptI32 source_value_16;
  OptI32 source_value_17;
  OptI32 source_value_18;
};

// Send side of a local video channel (L1..L20).
struct LocalVideoNetStats {
  uint32_t server_frame_rate = 0;   // L1
  uint32_t value_2 = 0;             // L2
  uint32_t value_3 = 0;             // L3
  uint32_t total_bitrate = 0;       // L4, bps
  uint32_t fec_ratio = 0;           // L5, percent
  uint32_t previous_fec_ratio = 0;  // L6
  uint32_t server_value_7 = 0;      // L7
  uint32_t server_value_8 = 0;      // L8
  uint32_t resend_count = 0;        // L9
  uint32_t expected_packets = 0;    // L10
  uint32_t lost_packets = 0;        // L11, expected - received
  uint32_t final_lost_packets = 0;  // L12
  uint32_t value_13 = 0;            // L13
  uint32_t fec_bitrate = 0;         // L14, bps
  uint32_t media_bitrate = 0;       // L15, bps
  uint32_t arq_bitrate = 0;         // L16, bps
  OptI32 av_timestamp_diff;         // L17, ms
  OptU32 pacing_span;               // L18, ms
  OptU32 target_bitrate;            // L19, kbps
  OptU32 min_bitrate;               // L20, kbps
};

// The video QoS decision of one video channel.
struct LocalVideoQosStats {
  uint32_t value_1 = 0;
  uint32_t value_2 = 0;
  uint32_t value_3 = 0;
};

struct LocalChannelStats {
  int32_t stream_type = 0;  // StreamType
  AudioSourceStats audio_source;
  LocalAudioNetStats audio_net;
  VideoSourceStats video_source;
  LocalVideoNetStats video_net;
  mav_base::Optional<LocalVideoQosStats> video_qos;
};

// Render side of a remote audio stream (S1..S22).
struct AudioSinkStats {
  OptU32 values[22];
};

// Receive side of a remote video channel (R1..R21).
struct RemoteVideoNetStats {
  uint32_t values[16] = {};       // R1..R16
  OptI32 render_timestamp_gap;    // R17, ms
  int64_t creation_time_ms = 0;   // R18
  uint32_t expected_frames = 0;   // R19
  uint32_t decodable_frames = 0;  // R20
  OptU32 av_timestamp_gap{0u};    // R21, present by default
};

// Render side of a remote video stream (W1..W19).
struct VideoSinkStats {
  OptU32 values[12];                           // W1..W12
  std::pair<uint32_t, uint32_t> mode_codec{};  // W13
  OptU32 value_14;
  OptU32 value_15;
  OptDouble value_16;
  OptDouble value_17;
  OptI32 value_18;
  OptI32 value_19;
};

struct RemoteChannelStats {
  uint64_t tinyid = 0;
  std::string user_id;
  int32_t stream_type = 0;     // StreamType
  uint32_t audio_bitrate = 0;  // bps
  uint32_t audio_expected_packets = 0;
  uint32_t audio_received_packets = 0;
  uint32_t audio_jitter = 0;         // ms
  uint32_t audio_network_delay = 0;  // ms
  AudioSinkStats audio_sink;
  RemoteVideoNetStats video_net;
  VideoSinkStats video_sink;
};

// The audio device's statistics (D1..D8).
struct AudioDeviceStats {
  OptU32 values[8];
};

}  // namespace vexa

#endif  // VEXA_STATS_CHANNEL_STATS_H_
