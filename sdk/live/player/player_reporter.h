// PlayerReporter: reports the quality of one playback of a live player to
// the service's event report channel. The player core owns one, starts it
// when playback starts, hands it a Stats record every statistics tick and
// stops it when playback ends; from the records it keeps first, latest,
// maximal and summed values and sends JSON reports: a begin report once the
// first frames are known, an interval report every report interval, and an
// end report, or a fail report when the begin report never went out.
// Lives on the player's task runner, where its interval timer fires too; no
// lock.
#ifndef SDK_LIVE_PLAYER_PLAYER_REPORTER_H_
#define SDK_LIVE_PLAYER_PLAYER_REPORTER_H_

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/timer/timer.h"
#include "base/values.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/player/player_stats.h"

namespace mav_base {
class SequencedTaskRunner;
class TickClock;
}  // namespace mav_base

namespace mavel {
class IIriselConfigService;

namespace live {

class PlayerReporter : public Loggable {
 public:
  enum ReporterType : int32_t { kNormal = 0, kRtmpAccelerate = 1 };
  enum ServerType : int32_t {
    kServerPlain = 1,
    kServerRtmpRealTime = 2,
    kServerRtmpRoom = 3,
    kServerLowLatency = 4,
  };
  enum ChannelType : int32_t {
    kChannelPlain = 1,
    kChannelRtmpRealTime = 2,
    kChannelLowLatencyRtp = 3,
    kChannelLowLatencyOther = 4,
  };
  enum AudioDecoderType : int32_t {
    kAudioDecoderOther = 0,
    kAudioDecoder1 = 1,
    kAudioDecoder2 = 2,
  };
  enum VideoDecoderType : int32_t {
    kVideoDecoderSoftware = 0,
    kVideoDecoderHardwareH264 = 1,
    kVideoDecoderCustom = 2,
    kVideoDecoderHardwareH265 = 3,
  };

  // Every field is unset until something writes it.
  struct AudioStats {
    std::optional<int64_t> error_code;
    std::optional<int64_t> decode_fail_count;
    std::optional<int64_t> bitrate;
    std::optional<AudioDecoderType> decoder_type;
    std::optional<int64_t> thread_health;
    std::optional<int64_t> play_thread_cost_ms;
    std::optional<int64_t> first_frame_ms;  // Monotonic.
    std::optional<int64_t> avg_energy;
    std::optional<int64_t> discard_count;
    std::optional<int64_t> speed_change_count;
    std::optional<int64_t> avg_cache_ms;
    // Stalls below 60 ms, 60-199, ... 20000 ms or more.
    std::optional<int64_t> block_interval_counts[9];
    std::optional<int64_t> block_time_ms;
    std::optional<int64_t> max_block_ms;
    std::optional<int64_t> load_block_time_ms;
    std::optional<int64_t> block_count;  // Above the block threshold.
    std::optional<int64_t> received_packet_count;
    // Receive intervals 0-500, 500-1000, ... over 15000 ms.
    std::optional<int64_t> recv_interval_counts[10];
    std::optional<int64_t> max_recv_interval_ms;
    std::optional<std::string> interval_statistics;
    std::optional<std::string> end_statistics;
    std::optional<uint32_t> origin_loss_rate;
    std::optional<uint32_t> final_loss_rate;

    void Reset() { *this = AudioStats(); }
  };

  struct VideoStats {
    std::optional<ModuleVersion> module_version;
    std::optional<int64_t> error_code;
    std::optional<int64_t> bitrate;
    std::optional<VideoDecoderType> decoder_type;
    // Monotonic ms of the first frame from the network, decoded, rendered
    // and out of the jitter buffer.
    std::optional<int64_t> first_recv_ms;
    std::optional<int64_t> first_decoded_ms;
    std::optional<int64_t> first_rendered_ms;
    std::optional<int64_t> first_jitter_ms;
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<int64_t> recv_fps;
    std::optional<int64_t> output_fps;
    std::optional<int64_t> decode_fps;
    std::optional<int64_t> render_fps;
    std::optional<int64_t> av_play_diff_ms;
    std::optional<int64_t> received_frame_count;
    std::optional<int64_t> avg_cache_frame_count;
    std::optional<int64_t> avg_cache_decoder_ms;
    std::optional<int64_t> block_200_count;
    std::optional<int64_t> block_500_count;
    std::optional<int64_t> block_count;  // Over the block threshold.
    std::optional<int64_t> block_time_ms;
    std::optional<int64_t> block_1000_count;
    std::optional<int64_t> max_block_ms;
    std::optional<int64_t> drop_count;
    std::optional<int64_t> decoder_cache_count;
    std::optional<int64_t> avg_cache_ms;
    std::optional<uint32_t> decoder_startup_ms;
    std::optional<uint32_t> origin_loss_rate;
    std::optional<uint32_t> final_loss_rate;
    std::optional<uint32_t> dts_rollback_ms;
    std::optional<uint32_t> dts_rollback_count;

    void Reset() { *this = VideoStats(); }
  };

  struct NetworkStats {
    std::optional<bool> is_real_time;
    std::optional<bool> is_p2p;
    std::optional<ServerType> server_type;
    std::optional<ChannelType> channel_type;
    std::optional<std::string> server_ip;
    std::optional<int64_t> connect_ms;  // Monotonic.
    std::optional<int64_t> av_recv_diff_ms;
    std::optional<int64_t> error_code;
    std::optional<int32_t> dns_ms;
    std::optional<int64_t> slow_receive_count;
    std::optional<std::string> stream_response_info;
    std::optional<std::string> stream_uuid;
    std::optional<uint32_t> rtt_ms;

    void Reset() { *this = NetworkStats(); }
  };

  struct Stats {
    std::optional<int64_t> start_ms;  // Monotonic.
    std::optional<std::string> user_id;
    std::optional<std::string> url;
    std::optional<std::string> session_id;
    std::optional<std::string> stream_id;
    std::vector<int64_t> errors;
    std::optional<std::string> bizid;
    AudioStats audio;
    VideoStats video;
    NetworkStats network;

    void Reset() { *this = Stats(); }
  };

  // Where the reporter reads time and configuration; the defaults are the
  // process's. Not owned; they must outlive the reporter.
  struct Environment {
    const mav_base::TickClock* clock = nullptr;
    // Wall-clock ms since 1970.
    std::function<int64_t()> unix_ms;
    // The runner of the interval timer (null: the current sequence's).
    scoped_refptr<mav_base::SequencedTaskRunner> runner;
    IIriselConfigService* config = nullptr;
    // Told of each report withheld ("disabled" or "whitelist"); for tools.
    std::function<void(int32_t command, const char* reason)> on_dropped;
  };

  PlayerReporter();
  explicit PlayerReporter(Environment environment);
  ~PlayerReporter() override;

  void Start(ReporterType type);
  void UpdateStats(const Stats& stats);
  void Stop();

  bool started() const { return started_; }
  bool begin_sent() const { return begin_sent_; }
  uint32_t report_interval_ms() const { return report_interval_ms_; }

 private:
  // Interval totals and totals since start share one shape.
  struct Sums {
    int64_t ticks = 0;
    int64_t memory_mb = 0;
    double cpu = 0;
    int64_t decode_fps = 0, recv_fps = 0, output_fps = 0, render_fps = 0;
    int64_t avg_audio_cache_ms = 0, audio_energy = 0;
    int64_t audio_bitrate = 0, video_bitrate = 0;
    int64_t received_frames = 0, cache_decoder_ms = 0, avg_cache_frames = 0;
    int64_t block_200 = 0, block_500 = 0, block_1000 = 0;
    int64_t block_count = 0, block_time_ms = 0;
    int64_t drop = 0, decoder_cache = 0, avg_video_cache_ms = 0;
    int64_t dts_rollback_count = 0, dts_rollback_ms = 0;
    int64_t speed_change = 0, audio_decode_fail = 0, discard = 0;
    int64_t stall[9] = {};
    int64_t stall_time_ms = 0, load_stall_time_ms = 0, audio_block_count = 0;
    int64_t received_packets = 0;
    int64_t recv_intervals[10] = {};
    int64_t slow_receive = 0;
  };

  int64_t NowMs() const;
  int64_t UnixMs() const;
  IIriselConfigService* Config() const;
  bool IsReadyForBegin();
  void Merge(const Stats& in);
  void Add(const Stats& in, Sums* sums);
  void StartTimer(uint32_t period_ms);
  void OnTimer();
  void Reset();

  int32_t IntervalCommand() const;
  void RefreshCommon();
  void SendBegin();
  void SendInterval();
  void SendEnd();
  void SendFail();
  void SendExtraEnd();
  void DoSend(int32_t command, int32_t module, const mav_base::Value& report);

  int64_t PlayTimeMs() const;
  std::string Diff(const std::optional<int64_t>& time) const;
  int64_t StartUnixMs() const;
  std::string ErrorText(const std::vector<int64_t>& errors) const;

  const Environment env_;
  ReporterType type_ = kNormal;
  bool started_ = false;
  Stats stored_;
  mav_base::RepeatingTimer timer_;
  uint32_t report_interval_ms_ = 10000;
  bool begin_sent_ = false;
  int64_t interval_start_ms_ = 0;
  int64_t ready_checks_ = 0;

  std::string token_;
  const std::string device_uuid_;
  const std::string app_name_;
  const std::string app_version_;
  const std::string sdk_version_;
  const std::string app_and_bundle_;
  const uint32_t platform_ = 1;

  Sums total_;
  Sums interval_;
  int64_t max_avg_cache_frames_ = 0;
  int64_t max_video_block_ms_ = 0;
  int64_t max_audio_block_ms_ = 0;
  int64_t max_recv_interval_ms_ = 0;
  std::string interval_text_;
  uint32_t interval_max_audio_origin_loss_ = 0;
  uint32_t interval_max_audio_final_loss_ = 0;
  uint32_t interval_max_video_origin_loss_ = 0;
  uint32_t interval_max_video_final_loss_ = 0;
  uint32_t interval_max_rtt_ = 0;

  mav_base::Value common_{mav_base::Value::Type::DICTIONARY};
  mav_base::Value begin_{mav_base::Value::Type::DICTIONARY};
  mav_base::Value interval_report_{mav_base::Value::Type::DICTIONARY};
  mav_base::Value end_{mav_base::Value::Type::DICTIONARY};
  std::vector<int64_t> fail_list_;
};

// Writes the fields of `out` that the player's statistics give; the others
// keep their values.
void ConvertStats(PlayerReporter::Stats* out, const PlayerStats& in);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_REPORTER_H_
