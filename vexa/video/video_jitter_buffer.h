// VideoJitterBuffer: holds the decodable frames of one remote video stream
// and releases them to the remote video channel at a paced rate: each frame
// goes out after the pts gap to the previous one divided by the speed rate
// its VideoJitterDecider picks from the cache level and from A/V sync with
// the remote audio clock. Cuts an overfull cache back to a key frame, gates
// the stream on the first key frame, releases SEI frames in pts order with
// the video, reports the output status (playing, blocked, reset), notices
// blocked output and late timers, and keeps statistics.
//
// Owned by the remote video channel and called on its worker thread; its
// timers are posted to that sequence (SequencedTaskRunnerHandle) bound to a
// weak pointer. GetStats may be called from any thread: what it reads is
// written under `stats_lock_`. The client is called on the worker thread,
// outside any lock. The client, when set, must outlive the buffer or be
// removed first (the destructor reports the reset status).
#ifndef VEXA_VIDEO_VIDEO_JITTER_BUFFER_H_
#define VEXA_VIDEO_VIDEO_JITTER_BUFFER_H_

#include <stdint.h>

#include <deque>
#include <list>
#include <memory>
#include <string>

#include "base/functional/cancelable_callback.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/sync/audio_sync_time_source_interface.h"
#include "vexa/video/key_frame_request_sender.h"
#include "vexa/video/video_jitter_decider.h"
#include "vexa/video/video_sync_time_source_interface.h"
#include "video/common/video_frame.h"

namespace vexa {

class VideoJitterBuffer : public VideoJitterDecider::Client {
 public:
  static constexpr size_t kMaxCacheFrames = 51;
  static constexpr size_t kMaxDecoderCacheEntries = 51;
  // SEI frames wait for the video frame of their pts. Two per frame the
  // cache can hold is plenty for a playing stream; more means no video goes
  // out (no key frame yet, a stalled sink) and the oldest go first.
  static constexpr size_t kMaxSeiFrames = 2 * kMaxCacheFrames;
  static constexpr int kMinIntervalMs = 5;
  static constexpr int kMaxIntervalMs = 500;
  // The step of 5-ms polling, and the least wait after a run that released
  // nothing (a refusing sink or a custom-data stream waiting for audio).
  static constexpr int kPollMs = 5;
  // On-time runs in a row that end 5-ms polling.
  static constexpr int kOnTimeRunsToLeavePolling = 10;

  class Client {
   public:
    virtual void OutputFrame(
        std::unique_ptr<mavel::video::VideoFrame> frame) = 0;
    virtual void OnOutputStatus(const StreamOutputStatus& status) = 0;
    virtual ~Client() = default;
  };

  struct Stats {
    int64_t cache_duration_ms = 0;
    int cache_frames = 0;
    int64_t cache_span_ms = 0;
    uint32_t voutput_pts = 0;
    int64_t av_network_gap_ms = 0;
    int64_t av_render_gap_ms = 0;
  };

  // `clock` (not owned) defaults to the process tick clock.
  VideoJitterBuffer(KeyFrameRequestSender* key_frame_sender,
                    AudioSyncTimeSourceInterface* audio,
                    VideoSyncTimeSourceInterface* video,
                    const internal::InnerChannelId& channel_id,
                    scoped_refptr<mavel::OnlineLogger> logger,
                    const mav_base::TickClock* clock = nullptr);
  VideoJitterBuffer(const VideoJitterBuffer&) = delete;
  VideoJitterBuffer& operator=(const VideoJitterBuffer&) = delete;
  ~VideoJitterBuffer() override;

  void SetClient(Client* client);
  void PushFrame(std::unique_ptr<mavel::video::VideoFrame> frame);
  void SetCacheParams(const CacheParams& params);
  void SetBlockJudgmentTime(unsigned ms);
  void SetAVSyncMaxMs(unsigned ms);
  void UpdateFinalLoss(unsigned loss);
  void UpdateReferenceFinderDropFrames(int dropped);
  void ResetOutputStatus();
  void Reset();
  void UpdateId(const internal::InnerChannelId& channel_id);
  Stats GetStats() const;

  // VideoJitterDecider::Client:
  std::string ToString() const override;
  bool IsVideoPlaying() override;
  bool IsAudioPlaying() override;
  uint32_t GetMinPtsFromCacheFrames() override;
  uint32_t GetMaxPtsFromCacheFrames() override;
  int GetDecoderCacheFrameCount() override;
  int GetJitterBufferCacheFrameCount() override;
  int64_t GetVideoCacheDuration() override;

  float speed_rate() const { return speed_rate_; }
  int output_interval_ms() const { return interval_ms_; }
  bool high_frequency() const { return high_frequency_; }
  size_t sei_frames() const { return sei_cache_.size(); }
  // SEI frames dropped because the SEI cache was full.
  uint64_t sei_frames_dropped() const { return sei_dropped_; }
  const VideoJitterDecider& decider() const { return decider_; }

 private:
  int64_t NowMs() const;
  bool IsCustomData() const;
  void DropFramesIfNeeded();
  void InsertVideoFrame(std::unique_ptr<mavel::video::VideoFrame> frame);
  void InsertSeiFrame(std::unique_ptr<mavel::video::VideoFrame> frame);
  void HandleFrames(int64_t post_time_ms, int64_t delay_ms);
  void CheckDelayedTask(int64_t post_time_ms, int64_t delay_ms);
  // True when a frame went out.
  bool PopFrameIfNeeded();
  bool IsTimeToPopFrame();
  void UpdateNextPopFrameTimestamp();
  int AdjustOutputInterval(int64_t gap_ms);
  void HandleSei(uint32_t pts);
  void CheckVideoIsBlock();
  void NotifyBufferStatusChange(uint32_t status);
  void CheckIsAbnormal();
  void UpdateStats();
  int64_t GetBufferCacheMs() const;
  int64_t AvNetworkGap();
  int64_t AvRenderGap();
  void PostHandler(int64_t delay_ms);
  void RunHandlerNow();

  KeyFrameRequestSender* const key_frame_sender_;
  AudioSyncTimeSourceInterface* const audio_;
  VideoSyncTimeSourceInterface* const video_;
  internal::InnerChannelId channel_id_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  Client* client_ = nullptr;
  VideoJitterDecider decider_;

  // By unwrapped frame id; SEI frames by their 32-bit pts.
  std::list<std::unique_ptr<mavel::video::VideoFrame>> cache_;
  std::list<std::unique_ptr<mavel::video::VideoFrame>> sei_cache_;
  uint64_t sei_dropped_ = 0;
  // A full-cache episode was logged; it ends once the cache has drained to
  // half.
  bool sei_overflow_ = false;
  CacheParams cache_params_;
  unsigned block_judgment_ms_ = 600;
  bool key_frame_seen_ = false;

  // 0: pacing not started.
  int64_t last_output_pts_ = 0;
  uint32_t voutput_pts_ = 0;
  bool has_output_ = false;
  int64_t last_output_ms_ = 0;
  int64_t next_output_ms_ = 0;
  int interval_ms_ = 0;
  float speed_rate_ = 1.0f;
  // 32-bit pts of the last output frames, newest first.
  std::deque<uint32_t> decoder_cache_;

  int64_t lateness_ms_ = 0;
  int late_count_ = 0;
  int on_time_count_ = 0;
  bool high_frequency_ = false;

  uint32_t status_ = StreamOutputStatus::kStatusNone;
  int input_frames_ = 0;
  int output_frames_ = 0;
  int unwritable_count_ = 0;
  int big_jump_count_ = 0;
  int64_t last_summary_ms_ = 0;

  uint32_t last_audio_playing_pts_ = 0;
  int64_t audio_changed_ms_ = 0;
  uint32_t last_video_rendering_pts_ = 0;

  mavel::Throtter same_frame_throtter_;
  mavel::Throtter unwritable_throtter_;
  mavel::Throtter sync_info_throtter_;

  mutable mav_base::Lock stats_lock_;
  Stats stats_;                       // guarded by stats_lock_
  mavel::RateStatistics output_rate_;  // guarded by stats_lock_

  mav_base::CancelableOnceClosure handler_task_;
  mav_base::CancelableOnceClosure block_task_;
  mav_base::WeakPtrFactory<VideoJitterBuffer> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_VIDEO_VIDEO_JITTER_BUFFER_H_
