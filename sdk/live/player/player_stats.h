// The records in which one live player gathers its statistics every tick:
// PlayerStats holds the CPU figures, the network's PlayerNetworkStats
// (with the two jitter buffers' records), the audio stream's and the video
// stream's. Plain copyable values, all zero by default but where a field
// says otherwise; made on the player's thread and copied to whoever
// reports them.
#ifndef SDK_LIVE_PLAYER_PLAYER_STATS_H_
#define SDK_LIVE_PLAYER_PLAYER_STATS_H_

#include <stdint.h>

#include <string>

#include "sdk/live/common/audio/audio_jitter_buffer.h"
#include "sdk/live/common/demuxer/flv_demuxer.h"
#include "sdk/live/common/video/live_video_jitter_buffer.h"
#include "video/common/video_stats.h"

namespace mavel {
namespace live {

struct PlayerNetworkStats {
  std::string server_ip;
  uint32_t gop_s = 0;        // Key-frame interval.
  uint32_t bitrate = 0;      // All media, bit/s.
  uint32_t net_speed = 0;    // bit/s on the wire.
  uint32_t video_bytes = 0;  // From the demuxer on.
  uint32_t video_bitrate = 0;
  uint32_t audio_bytes = 0;
  uint32_t audio_bitrate = 0;
  uint32_t bytes = 0;  // All media.
  // When the first audio packet and video frame came; 0 = not yet.
  int64_t first_audio_packet_ms = 0;
  int64_t first_video_frame_ms = 0;
  // Last audio minus last video receive timestamp.
  int32_t av_recv_interval_ms = 0;
  // Loss rates after and before recovery.
  float audio_final_loss_rate = 0;
  float video_final_loss_rate = 0;
  float audio_origin_loss_rate = 0;
  float video_origin_loss_rate = 0;
  int32_t audio_cache_ms = 0;
  int32_t audio_stall_ms = 0;
  int32_t audio_stall_percent = 0;
  int32_t video_stall_ms = 0;
  int32_t video_stall_percent = 0;
  int32_t rtt_ms = 0;
  int32_t dns_ms = 0;
  // Receive intervals over the network's own threshold.
  uint32_t slow_receive_count = 0;
  int32_t max_audio_recv_interval_ms = 0;
  // Audio receive intervals by bucket.
  uint32_t recv_interval_counts[10] = {};
  std::string stream_response_info;
  bool is_p2p = false;
  AudioJitterBuffer::Stats audio_jitter;
  LiveVideoJitterBuffer::Stats video_jitter;

  // Empties the strings and zeroes everything before the jitter-buffer
  // records.
  void Reset();
  // Takes the demuxer's key-frame interval, byte counts and bit rates.
  void Update(const FLVDemuxer::Stats& demuxer);
};

struct PlayerAudioStreamStats {
  int64_t first_frame_ms = 0;
  int32_t thread_health = 0;
  int32_t play_thread_cost_ms = 0;
  int32_t average_energy = -1;
  // Frames played since the previous snapshot.
  int32_t played_frame_count = 0;
};

struct PlayerVideoStreamStats {
  int32_t module_version = 0;
  video::RangedStats ranged;
  // Monotonic ms of the first received, decoded and rendered frame; 0 =
  // not yet.
  int64_t first_frame_received_ms = 0;
  int64_t first_frame_decoded_ms = 0;
  int64_t first_frame_rendered_ms = 0;
  int32_t decoder_type = 1;  // 0 software, 1 hardware, 2 custom.
  int32_t codec = 0;         // 0 H264, 1 H265, 2 VP8, 3 AV1.
  int64_t last_error_code = 0;
};

struct PlayerStats {
  uint32_t app_cpu = 0;
  uint32_t device_cpu = 0;
  PlayerNetworkStats network;
  PlayerAudioStreamStats audio_stream;
  PlayerVideoStreamStats video_stream;

  // Five groups (server, CPU, frame rates, queues, audio format), joined
  // by two spaces on one line or one per line (the dashboard's form).
  std::string ToFormatString(bool one_line) const;
  // Figures of an unhealthy tick: a large audio/video gap, nothing on the
  // wire, empty or dropping buffers, no rendering, a backed-up decoder, an
  // audio thread off its pace, stalled audio or any loss left after
  // recovery.
  bool IsInvalid() const;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_STATS_H_
