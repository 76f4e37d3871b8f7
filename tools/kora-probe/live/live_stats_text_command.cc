// live-stats-text: a filled sample of the live player's statistics printed
// in their multi-line text form (the dashboard's), for its layout.
#include <stdio.h>

#include "sdk/live/player/player_stats.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

int RunLiveStatsText(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("live-stats-text");
  mavel::live::PlayerStats p;
  p.app_cpu = 12;
  p.device_cpu = 47;
  mavel::live::PlayerNetworkStats& n = p.network;
  n.server_ip = "127.0.0.1";
  n.net_speed = 2100000;
  n.audio_bitrate = 128000;
  n.video_bitrate = 1800000;
  n.gop_s = 2;
  n.av_recv_interval_ms = -35;
  n.audio_jitter.audio_bitrate = 127000;
  n.audio_jitter.cache_ms = 1493;
  n.audio_jitter.target_cache_ms = 3000;
  n.audio_jitter.discard_count = 4;
  n.audio_jitter.input_sample_rate = 44100;
  n.audio_jitter.input_channels = 1;
  n.audio_jitter.output_sample_rate = 48000;
  n.audio_jitter.output_channels = 2;
  mavel::live::LiveVideoJitterBuffer::Stats& v = n.video_jitter;
  v.received_fps = 25;
  v.output_fps = 24;
  v.stream_fps = 25;
  v.cache_and_decoder_duration_ms = 320;
  v.cache_duration_ms = 280;
  v.cache_frame_count = 8;
  v.held_pop_count = 1;
  v.pop_late_total_ms = 60;
  v.pop_late_absorbed_ms = 55;
  v.av_diff_ms = -12;
  v.dropped_frame_count = 3;
  p.video_stream.ranged.decoded_width = 1280;
  p.video_stream.ranged.decoded_height = 720;
  p.video_stream.ranged.render_fps = 24;
  p.video_stream.ranged.decode_fps = 25;
  p.video_stream.ranged.value_4005 = 2;
  p.audio_stream.thread_health = 2000;
  p.audio_stream.play_thread_cost_ms = 3;
  p.audio_stream.average_energy = 812;
  printf("%s\n", p.ToFormatString(false).c_str());
  return 0;
}

}  // namespace kora_probe
