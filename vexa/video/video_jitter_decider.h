// VideoJitterDecider: the pacing decisions of one video jitter buffer: the
// speed rate the next pts gap is divided by (below 1 slows video down,
// above 1 drains the cache), the evaluated output frame rate, per-second
// receive windows, a delay penalty after the reference finder dropped
// frames, and how far the remote audio jitter buffer should grow its cache
// so that audio can wait for late video.
//
// Created and owned by the jitter buffer and called on its thread only; it
// holds no lock. Times come from the injected tick clock.
#ifndef VEXA_VIDEO_VIDEO_JITTER_DECIDER_H_
#define VEXA_VIDEO_VIDEO_JITTER_DECIDER_H_

#include <stdint.h>

#include <deque>
#include <string>

#include "base/time/tick_clock.h"
#include "vexa/internal/cache_params.h"
#include "vexa/sync/audio_sync_time_source_interface.h"
#include "vexa/video/video_sync_time_source_interface.h"

namespace vexa {

class VideoJitterDecider {
 public:
  class Client {
   public:
    virtual bool IsAudioPlaying() = 0;
    virtual bool IsVideoPlaying() = 0;
    virtual uint32_t GetMinPtsFromCacheFrames() = 0;
    virtual uint32_t GetMaxPtsFromCacheFrames() = 0;
    virtual int GetDecoderCacheFrameCount() = 0;
    virtual int GetJitterBufferCacheFrameCount() = 0;
    virtual int64_t GetVideoCacheDuration() = 0;
    virtual std::string ToString() const = 0;
    virtual ~Client() = default;
  };

  // One closed one-second receive window.
  struct ReceivedFrameStatistics {
    int64_t start_ms = 0;
    int frames = 0;
    bool abnormal = false;
  };

  // `clock` (not owned) defaults to the process tick clock.
  VideoJitterDecider(Client* client,
                     AudioSyncTimeSourceInterface* audio,
                     VideoSyncTimeSourceInterface* video,
                     const mav_base::TickClock* clock = nullptr);
  VideoJitterDecider(const VideoJitterDecider&) = delete;
  VideoJitterDecider& operator=(const VideoJitterDecider&) = delete;
  ~VideoJitterDecider();

  // The cache parameters and the A/V sync maximum survive a reset.
  void Reset();
  std::string ToString() const;

  void SetCacheParams(const CacheParams& params);
  void SetAVSyncMaxMs(unsigned ms);
  void UpdateFinalLoss(unsigned loss);

  void EvaluateFps(unsigned long long pts);
  int GetEvaluateFps() const { return fps_; }
  void NotifyValidFrameReceived();
  void UpdateReceivedFrameStats();
  void UpdateReferenceFinderDropFrames(int dropped);
  float CalculateSpeedRate(unsigned gap_ms);
  void AdjustAudioJitterBufferCache();

  int drop_penalty_ms() const { return drop_penalty_ms_; }
  const std::deque<ReceivedFrameStatistics>& received_windows() const {
    return windows_;
  }
  int audio_cache_adjust_ms() const { return audio_adjust_ms_; }

 private:
  int64_t NowMs() const;
  int GetReceivedFrameAbnormalCount() const;
  int GetPeriodMinMaxAverageFPS() const;
  float CalculateSpeedRateInAbnormalJitter(unsigned gap_ms);
  float CalculateSpeedRateInAVScene(unsigned gap_ms);
  float CalculateSpeedRateInPureVideo(unsigned gap_ms);
  int CalculateAdjustMsByAVReceivedPtsGap();
  int CalculateAdjustMsByDecoderCache();
  bool CheckAdjustAudioCacheFrequency(int adjust_ms);
  int SmoothAdjustAudioCache(int adjust_ms);

  Client* const client_;
  AudioSyncTimeSourceInterface* const audio_;
  VideoSyncTimeSourceInterface* const video_;
  const mav_base::TickClock* const clock_;

  CacheParams cache_params_;
  unsigned av_sync_max_ms_ = 0;
  unsigned final_loss_ = 0;

  int fps_ = 0;
  unsigned long long fps_start_pts_ = 0;
  int fps_samples_ = 0;

  bool window_open_ = false;
  int64_t window_start_ms_ = 0;
  int window_frames_ = 0;
  std::deque<ReceivedFrameStatistics> windows_;

  int drop_penalty_ms_ = 0;
  bool drop_started_ = false;
  int64_t drop_change_ms_ = 0;
  int64_t drop_window_start_ms_ = 0;
  int drop_count_ = 0;

  bool has_smoothed_gap_ = false;
  double smoothed_gap_ = 0;
  int audio_adjust_ms_ = 0;
  bool adjust_wait_started_ = false;
  int64_t adjust_wait_start_ms_ = 0;
  bool has_step_down_ = false;
  int64_t last_step_down_ms_ = 0;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_VIDEO_JITTER_DECIDER_H_
