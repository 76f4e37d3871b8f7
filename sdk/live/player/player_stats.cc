#include "sdk/live/player/player_stats.h"

#include <sstream>

namespace mavel {
namespace live {

void PlayerNetworkStats::Reset() {
  AudioJitterBuffer::Stats audio = audio_jitter;
  LiveVideoJitterBuffer::Stats video = video_jitter;
  *this = PlayerNetworkStats();
  audio_jitter = audio;
  video_jitter = video;
}

void PlayerNetworkStats::Update(const FLVDemuxer::Stats& demuxer) {
  gop_s = demuxer.gop;
  video_bytes = demuxer.video_bytes;
  video_bitrate = demuxer.video_bitrate;
  audio_bytes = demuxer.audio_bytes;
  audio_bitrate = demuxer.audio_bitrate;
}

std::string PlayerStats::ToFormatString(bool one_line) const {
  const AudioJitterBuffer::Stats& a = network.audio_jitter;
  const LiveVideoJitterBuffer::Stats& v = network.video_jitter;
  const video::RangedStats& r = video_stream.ranged;
  std::ostringstream s;
  const char* gap = one_line ? "  " : "\n";
  s << "SVR:" << network.server_ip << "|SPD:" << network.net_speed
    << "|ARA:" << network.audio_bitrate << "," << a.audio_bitrate
    << "|VRA:" << network.video_bitrate;
  s << gap << "CPU:" << app_cpu << "|" << device_cpu
    << "|RES:" << r.decoded_width << "*" << r.decoded_height
    << "|GOP:" << network.gop_s << "s";
  s << gap << "FPS:" << v.received_fps << "," << v.output_fps << "("
    << v.stream_fps << ")," << r.render_fps << "," << r.decode_fps;
  s << gap << "QUE:" << a.cache_ms << "| " << v.cache_and_decoder_duration_ms
    << "," << v.cache_duration_ms << "," << v.cache_frame_count << ","
    << r.value_4005 << "," << v.held_pop_count << "," << v.pop_late_total_ms
    << "," << v.pop_late_absorbed_ms << " | " << network.av_recv_interval_ms
    << "," << v.av_diff_ms << "," << a.network_jitter_ms << " | "
    << a.target_cache_ms << "|DRP:" << a.discard_count << " | "
    << v.dropped_frame_count;
  s << gap << "AUDIO:" << a.input_sample_rate << "," << a.input_channels << "|"
    << a.output_sample_rate << "," << a.output_channels << "|"
    << audio_stream.thread_health << ","
    << static_cast<uint32_t>(audio_stream.play_thread_cost_ms) << ","
    << audio_stream.average_energy;
  return s.str();
}

bool PlayerStats::IsInvalid() const {
  const LiveVideoJitterBuffer::Stats& video = network.video_jitter;
  const AudioJitterBuffer::Stats& audio = network.audio_jitter;
  return video.av_diff_ms > 499 || video.av_diff_ms < -499 ||
         network.net_speed == 0 || video.cache_duration_ms == 0 ||
         video.cache_frame_count == 0 || video.dropped_frame_count != 0 ||
         video_stream.ranged.render_fps == 0 ||
         video_stream.ranged.value_4005 > 15 ||
         audio_stream.thread_health < 1961 ||
         audio_stream.thread_health > 2039 || audio.audio_bitrate == 0 ||
         audio.cache_ms == 0 || audio.block_duration_ms != 0 ||
         network.audio_final_loss_rate != 0 ||
         network.video_final_loss_rate != 0;
}

}  // namespace live
}  // namespace mavel
