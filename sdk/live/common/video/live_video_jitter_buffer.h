// LiveVideoJitterBuffer: holds a live stream's encoded video frames
// between demultiplexer and video consumer and releases them on a
// repeating timer at the stream's pace: the interval to the next frame is
// the DTS gap, shortened for lateness and divided by a speed rate that
// follows how far video runs behind or ahead of audio. It waits for the
// first key frame (asking for one at most every 2 s), drops whole GOPs
// when video lags audio by more than 3 s, cuts the cache past 50 s (or
// past kMaxCacheFrames frames), releases SEI messages as playback reaches
// them and estimates the stream's frame rate. The drop rules run on every
// push as well as after every pop, so the cache stays bounded while pops
// are held (a busy consumer, or none); the SEI list holds at most
// kMaxSeiFrames, the oldest dropped first.
//
// Owned by a player network and used on the network's task runner only,
// where its timer fires too; the client is called there, outside any lock
// (the buffer has none).
#ifndef SDK_LIVE_COMMON_VIDEO_LIVE_VIDEO_JITTER_BUFFER_H_
#define SDK_LIVE_COMMON_VIDEO_LIVE_VIDEO_JITTER_BUFFER_H_

#include <stdint.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/timer/timer.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/rate_statistics.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/video/video_sync_time_source.h"
#include "video/common/video_frame.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace live {

class LiveVideoJitterBuffer : public Loggable {
 public:
  class Client {
   public:
    virtual void OnFrame(std::unique_ptr<video::VideoFrame> frame) = 0;
    virtual void OnSEIMessage(int payload_type,
                              std::unique_ptr<CopyOnWriteBuffer> payload) = 0;
    virtual void OnRequestKeyFrame() = 0;
    virtual ~Client() = default;
  };

  enum Mode : int32_t {
    // Arrival order (what the networks use).
    kModeArrival = 0,
    // Ordered by frame index; late and repeated indices dropped.
    kModeFrameIndex = 1,
  };

  enum TimerMode : int32_t {
    kTimerFast = 0,
    kTimerNormal = 1,
    kTimerLowLatency = 2,
  };

  // "Interval" values cover the time since the previous GetStats.
  struct Stats {
    int32_t output_fps = 0;
    int32_t held_pop_count = 0;  // Interval.
    int32_t stream_fps = 0;
    int32_t cache_duration_ms = 0;              // Now.
    int32_t cache_and_decoder_duration_ms = 0;  // Now.
    int32_t cache_frame_count = 0;              // Now.
    int32_t received_frame_count = 0;           // Interval.
    int32_t received_fps = 0;
    int32_t avg_cache_frame_count = 0;
    int32_t avg_cache_duration_ms = 0;
    int32_t avg_cache_and_decoder_duration_ms = 0;
    int32_t dropped_frame_count = 0;  // Interval.
    // Audio playing minus video rendering timestamp; 0 unless both known.
    int32_t av_diff_ms = 0;
    // Both 0 on the first call.
    int32_t block_duration_ms = 0;
    int32_t block_percent = 0;
    int32_t dts_rollback_total_ms = 0;
    int32_t dts_rollback_count = 0;
    int32_t pop_late_total_ms = 0;
    int32_t pop_late_absorbed_ms = 0;

    // The 19 values by name, space separated.
    std::string ToDebugString() const;
  };

  static constexpr int64_t kMaxCacheLimitMs = 50000;
  // 50 s at 60 fps: a stream whose DTS does not advance is bounded too.
  static constexpr size_t kMaxCacheFrames = 3000;
  static constexpr size_t kMaxSeiFrames = 1000;

  static const char* TimerModeName(TimerMode mode);
  static int TimerModeIntervalMs(TimerMode mode);

  // The time sources are not owned and must outlive the buffer. A null
  // `clock` is the monotonic clock; a null `runner` is the current
  // sequence's (the timer starts on the first push).
  LiveVideoJitterBuffer(
      Mode mode,
      Client* client,
      VideoSyncTimeSourceInterface* video_time_source,
      AudioSyncTimeSourceInterface* audio_time_source,
      const mav_base::TickClock* clock = nullptr,
      scoped_refptr<mav_base::SequencedTaskRunner> runner = nullptr);
  ~LiveVideoJitterBuffer() override;

  void SetMaxCacheDuration(unsigned ms);
  void PushFrame(std::unique_ptr<video::VideoFrame> frame);
  void Reset();
  Stats GetStats();
  std::optional<uint64_t> PeekLastIDRFramePts() const;
  // Removes the first key frame of `pts` and everything after it; false
  // when none matched.
  bool EraseFrame(uint64_t pts);
  int32_t GetJitterCacheDuration();
  int32_t GetJitterAndDecoderCacheDuration();

  TimerMode timer_mode() const { return timer_mode_; }
  bool timer_running() const { return timer_.IsRunning(); }
  size_t frame_count() const { return frames_.size(); }
  size_t sei_count() const { return sei_frames_.size(); }
  float speed_rate() const { return speed_rate_; }
  int64_t next_pop_ms() const { return next_pop_ms_; }
  int64_t last_pop_ms() const { return last_pop_ms_; }
  // Frames dropped for lagging audio and for a too large cache since the
  // buffer was made (Reset keeps them); for tools.
  int64_t lag_dropped_total() const { return lag_dropped_total_; }
  int64_t cache_dropped_total() const { return cache_dropped_total_; }
  // SEI frames dropped for a full SEI list since the buffer was made.
  int64_t sei_dropped_total() const { return sei_dropped_total_; }

 private:
  using FrameList = std::deque<std::unique_ptr<video::VideoFrame>>;

  int64_t NowMs() const;
  void StartTimer(TimerMode mode);
  void RestartTimer(TimerMode mode);
  void TimeLoopPopFrame();
  void PopFront(int64_t now);
  void ComputeNextPopTime(int64_t late);
  int64_t OutputInterval(int64_t gap);
  float ComputeSpeedRate(int64_t tolerance);
  bool IsAudioPlaying();
  uint32_t VideoTimestamp() const;
  uint32_t AudioTimestamp() const;
  void UpdateFrameRate(int64_t dts);
  void DropWhenLagAudio();
  size_t DropFrontGop();
  void DropWhenCacheTooLarge();
  // Drops the oldest SEI frames so that one more fits.
  void MakeRoomForSEI();
  void DeliverSEI(uint64_t up_to);
  int32_t DecoderCacheDuration();
  void SampleCache(int64_t now);
  void CheckTimer(video::WritableState state);
  void ClearStats();

  const Mode mode_;
  Client* const client_;
  VideoSyncTimeSourceInterface* const video_time_source_;
  AudioSyncTimeSourceInterface* const audio_time_source_;
  const mav_base::TickClock* const clock_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;

  mav_base::RepeatingTimer timer_;
  TimerMode timer_mode_ = kTimerFast;
  int64_t last_tick_ms_ = 0;
  int32_t abnormal_tick_count_ = 0;
  int64_t last_check_ms_ = 0;
  uint32_t last_audio_timestamp_ = 0;
  int64_t audio_timestamp_changed_ms_ = 0;
  bool got_key_frame_ = false;
  int64_t last_pop_ms_ = 0;
  int64_t next_pop_ms_ = 0;
  bool has_last_pop_dts_ = false;
  int64_t last_pop_dts_ = 0;
  float speed_rate_ = 0.0f;
  int64_t fps_window_start_dts_ = 0;
  int32_t fps_window_count_ = 0;
  int32_t stream_fps_ = 0;
  int64_t max_cache_duration_ms_ = 5000;
  FrameList frames_;
  FrameList sei_frames_;
  int64_t last_key_frame_request_ms_ = 0;
  int64_t last_pop_frame_index_ = -1;
  mavel::Throtter sync_log_gate_;
  mavel::Throtter audio_log_gate_;
  mavel::Throtter decoder_log_gate_;
  RateStatistics push_meter_;
  RateStatistics pop_meter_;

  // Interval statistics.
  int32_t held_pop_count_ = 0;
  int32_t received_frame_count_ = 0;
  int32_t dropped_frame_count_ = 0;
  int64_t sample_count_ = 0;
  int64_t sample_frames_sum_ = 0;
  int64_t sample_cache_sum_ = 0;
  int64_t sample_cache_decoder_sum_ = 0;
  int64_t last_sample_ms_ = 0;
  int64_t block_duration_ms_ = 0;
  int64_t dts_rollback_total_ms_ = 0;
  int32_t dts_rollback_count_ = 0;
  int64_t pop_late_total_ms_ = 0;
  int64_t pop_late_absorbed_ms_ = 0;
  int64_t block_begin_ms_ = 0;
  int64_t last_stats_ms_ = 0;
  int64_t lag_dropped_total_ = 0;
  int64_t cache_dropped_total_ = 0;
  int64_t sei_dropped_total_ = 0;
  // One warning per overflow of the SEI list, until it drains.
  bool sei_overflow_warned_ = false;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_VIDEO_LIVE_VIDEO_JITTER_BUFFER_H_
