/*
 * Turns measurements of one video stream into a speed rate for releasing frames and into extra
 * delay for the audio jitter buffer, so that audio waits for late video. Pts samples give the
 * frame rate, one-second windows judge how evenly frames arrive, and dropped frames add a
 * temporary penalty. CalculateSpeedRate picks one of three policies from these and from live
 * values read through the client and the two time sources. AdjustAudioJitterBufferCache works
 * separately, with its own smoothing and hold-off state. Nothing here locks, so calls must not
 * overlap.
 */
#include "vexa/video/video_jitter_decider.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace vexa {

namespace {

constexpr int64_t kWindowMs = 1000;
constexpr int64_t kWindowHistoryMs = 20000;
constexpr int64_t kPenaltyQuietMs = 20000;
constexpr int kBigPenaltyMs = 300;
constexpr int kSmallPenaltyMs = 150;
constexpr int kAbnormalWindowsForJitterPolicy = 5;
constexpr int kAbnormalPolicyMinCacheMs = 700;
constexpr int64_t kAdjustWaitMs = 3000;
constexpr int64_t kStepDownIntervalMs = 500;
constexpr int kStepDownMs = 25;

// Wrap-aware: x is at or after y.
bool AtOrAfter(uint32_t x, uint32_t y) {
  return mavel::AheadOrAt<uint32_t>(x, y);
}

}  // namespace

VideoJitterDecider::VideoJitterDecider(Client* client,
                                       AudioSyncTimeSourceInterface* audio,
                                       VideoSyncTimeSourceInterface* video,
                                       const mav_base::TickClock* clock)
    : client_(client),
      audio_(audio),
      video_(video),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {
  cache_params_.min_cache = 300;
  cache_params_.max_cache = 1500;
}

VideoJitterDecider::~VideoJitterDecider() = default;

int64_t VideoJitterDecider::NowMs() const {
  return (clock_->NowTicks() - mav_base::TimeTicks()).InMilliseconds();
}

std::string VideoJitterDecider::ToString() const {
  return client_ ? client_->ToString() : std::string();
}

// Clears measurements only; the cache parameters and the A/V sync limit survive. Start times need
// no clearing because their flags make the next call set them again.
void VideoJitterDecider::Reset() {
  final_loss_ = 0;
  has_smoothed_gap_ = false;
  smoothed_gap_ = 0;
  audio_adjust_ms_ = 0;
  adjust_wait_started_ = false;
  has_step_down_ = false;
  window_open_ = false;
  window_frames_ = 0;
  windows_.clear();
  fps_ = 0;
  fps_samples_ = 0;
  fps_start_pts_ = 0;
  drop_penalty_ms_ = 0;
  drop_started_ = false;
  drop_count_ = 0;
}

void VideoJitterDecider::SetCacheParams(const CacheParams& params) {
  cache_params_ = params;
}

void VideoJitterDecider::SetAVSyncMaxMs(unsigned ms) {
  av_sync_max_ms_ = ms;
}

void VideoJitterDecider::UpdateFinalLoss(unsigned loss) {
  final_loss_ = loss;
}

void VideoJitterDecider::EvaluateFps(unsigned long long pts) {
  ++fps_samples_;
  if (fps_samples_ == 1) {
    fps_start_pts_ = pts;
    return;
  }
  if (fps_samples_ < 6)
    return;
  if (pts > fps_start_pts_) {
    // Six samples span five gaps: pts 0 to 200 ms gives 5000 / 200 = 25 fps. If pts did not
    // advance, the previous estimate stays.
    const double fps =
        std::round(5.0 * 1000.0 / static_cast<double>(pts - fps_start_pts_));
    // The lower bound keeps a measured rate nonzero, so 0 means not measured yet and the divisions
    // by fps_ rely on that.
    fps_ = static_cast<int>(std::clamp(fps, 2.0, 200.0));
  }
  fps_samples_ = 0;
  fps_start_pts_ = 0;
}

void VideoJitterDecider::NotifyValidFrameReceived() {
  // Frames before the first window opens are not counted here; UpdateReceivedFrameStats starts
  // that window at 1 and later ones at 0.
  if (window_open_)
    ++window_frames_;
}

void VideoJitterDecider::UpdateReceivedFrameStats() {
  const int64_t now = NowMs();
  if (!window_open_) {
    window_open_ = true;
    window_start_ms_ = now;
    window_frames_ = 1;
    return;
  }
  if (now - window_start_ms_ < kWindowMs)
    return;
  // A window closes on the first call at least 1000 ms after its start, so sparse calls make it
  // longer.
  ReceivedFrameStatistics closed;
  closed.start_ms = window_start_ms_;
  closed.frames = window_frames_;
  // Integer bounds: at 25 fps, 18 to 31 frames are normal. While fps_ is 0, any window with frames
  // counts as abnormal, which is why CalculateSpeedRate also tests fps_.
  closed.abnormal =
      window_frames_ < fps_ * 3 / 4 || window_frames_ > fps_ * 5 / 4;
  windows_.push_back(closed);
  window_start_ms_ = now;
  window_frames_ = 0;
  while (!windows_.empty() &&
         now - windows_.front().start_ms > kWindowHistoryMs) {
    windows_.pop_front();
  }
}

int VideoJitterDecider::GetReceivedFrameAbnormalCount() const {
  return static_cast<int>(
      std::count_if(windows_.begin(), windows_.end(),
                    [](const ReceivedFrameStatistics& w) { return w.abnormal; }));
}

int VideoJitterDecider::GetPeriodMinMaxAverageFPS() const {
  if (windows_.empty())
    return fps_;
  auto [lo, hi] = std::minmax_element(
      windows_.begin(), windows_.end(),
      [](const ReceivedFrameStatistics& a, const ReceivedFrameStatistics& b) {
        return a.frames < b.frames;
      });
  // Midpoint of the slowest and fastest window, not a mean over all: 10 and 30 frames give 20
  // whatever lies between.
  return (lo->frames + hi->frames) / 2;
}

void VideoJitterDecider::UpdateReferenceFinderDropFrames(int dropped) {
  const int64_t now = NowMs();
  if (!drop_started_) {
    drop_started_ = true;
    drop_window_start_ms_ = now;
    drop_change_ms_ = now;
    drop_count_ = 0;
    return;
  }
  if (dropped > 0)
    drop_count_ += dropped;
  if (now - drop_window_start_ms_ < kWindowMs)
    return;
  if (drop_count_ > 0) {
    // A lone drop after more than 20 s without drops costs 150 ms; several in one window, or one
    // sooner after the last, cost 300 ms. The penalty lifts after more than 20 s without drops and
    // acts only through the delay estimate in CalculateSpeedRateInAVScene.
    drop_penalty_ms_ =
        drop_count_ == 1 && now - drop_change_ms_ > kPenaltyQuietMs
            ? kSmallPenaltyMs
            : kBigPenaltyMs;
    drop_change_ms_ = now;
    drop_count_ = 0;
  } else if (now - drop_change_ms_ > kPenaltyQuietMs) {
    drop_penalty_ms_ = 0;
  }
  drop_window_start_ms_ = now;
}

float VideoJitterDecider::CalculateSpeedRate(unsigned gap_ms) {
  // The abnormal policy needs a min_cache above 700 ms, so the constructor's default of 300 never
  // selects it.
  if (cache_params_.min_cache > kAbnormalPolicyMinCacheMs &&
      GetReceivedFrameAbnormalCount() >= kAbnormalWindowsForJitterPolicy &&
      fps_ != 0) {
    return CalculateSpeedRateInAbnormalJitter(gap_ms);
  }
  if (client_->IsAudioPlaying())
    return CalculateSpeedRateInAVScene(gap_ms);
  return CalculateSpeedRateInPureVideo(gap_ms);
}

// Releases frames at the observed arrival rate, then corrects by cache depth. At 25 fps with a
// period rate of 20 and an estimated delay of 600, the target is 800 ms or 20 frames, and a 40 ms
// gap gives 40 / 50 = 0.8. Fewer than 10 frames lower that to about 0.62, 25 to 30 give 1.0, and
// more than 30 give 1.25.
float VideoJitterDecider::CalculateSpeedRateInAbnormalJitter(unsigned gap_ms) {
  const int frames = client_->GetDecoderCacheFrameCount() +
                     client_->GetJitterBufferCacheFrameCount();
  const int estimated = audio_ ? static_cast<int>(audio_->GetEstimatedDelay())
                               : 0;
  const int fps = fps_ == 0 ? 2 : fps_;
  const int frame_interval = 1000 / fps;
  // The floor of 2 avoids dividing by zero when the windows held almost no frames.
  const int period_fps = std::max(GetPeriodMinMaxAverageFPS(), 2);
  const int period_interval = 1000 / period_fps;
  const int target =
      std::clamp(period_fps * frame_interval, estimated + 100, estimated + 300);
  const int target_frames = target / frame_interval;
  float rate = static_cast<float>(gap_ms) / static_cast<float>(period_interval);
  if (target_frames > 2 * frames)
    rate = rate / 1.3f;
  else if (frames > 1.5 * target_frames)
    rate = 1.25f;
  else if (frames > 1.2 * target_frames)
    rate = 1.0f;
  return std::clamp(rate, 0.5f, 1.5f);
}

float VideoJitterDecider::CalculateSpeedRateInAVScene(unsigned gap_ms) {
  const uint32_t video = video_ ? video_->GetRenderingTimestamp() : 0;
  const bool mixed = audio_ && audio_->IsAudioMixedByServer();
  const uint32_t audio =
      mixed || !audio_ ? video : audio_->GetPlayingTimestamp();
  const int64_t estimated =
      (audio_ ? static_cast<int64_t>(audio_->GetEstimatedDelay()) : 0) +
      drop_penalty_ms_;
  const int64_t cache = client_->GetVideoCacheDuration();
  const int frames = client_->GetJitterBufferCacheFrameCount();
  // Where video should sit relative to audio, in ms. A negative value lets video trail, which
  // leaves more frames in the cache when delay is high or there is loss.
  int offset;
  if ((estimated >= 400 && cache_params_.min_cache <= 300) ||
      final_loss_ != 0) {
    offset = cache < estimated ? -100 : -50;
  } else {
    offset = estimated > cache_params_.min_cache + 50 ? 0 : 50;
  }
  // The unsigned cast subtracts modulo 2^32 for negative offsets: audio 10000 with -100 gives
  // 9900, and wrapped pts still work.
  const uint32_t target = audio + static_cast<uint32_t>(offset);
  if (AtOrAfter(target, video)) {
    // Video is behind its target. With audio at 10000, offset 50 and an estimate of at most 300,
    // video at 9800 gives 1.5, at 9950 gives 1.3 and at 10020 gives 1.2.
    if (AtOrAfter(audio, video + 200) && estimated <= 300)
      return 1.5f;
    if (AtOrAfter(target, video + 50))
      return 1.3f;
    return 1.2f;
  }
  // From here video is ahead of its target, so slowing down is affordable; a nearly empty cache
  // under high delay is refilled first.
  if (estimated >= 321 && (cache < 90 || frames < 2))
    return 0.8f;
  if (estimated >= 640 && frames < 4)
    return 0.8f;
  if (AtOrAfter(video, target + 2 * gap_ms))
    return 0.9f;
  return 1.0f;
}

float VideoJitterDecider::CalculateSpeedRateInPureVideo(unsigned gap_ms) {
  const uint32_t video = video_ ? video_->GetRenderingTimestamp() : 0;
  const uint32_t newest = client_->GetMaxPtsFromCacheFrames();
  if (video != newest && AtOrAfter(video, newest))
    return 1.0f;
  const int64_t cache = client_->GetVideoCacheDuration();
  int64_t lead = 0;
  if (client_->IsVideoPlaying()) {
    // Unsigned subtraction read as signed stays correct across a pts wrap. Oldest cached 10200,
    // rendering 10000 and gap 40 give a lead of 160; a negative result counts as no lead.
    const int32_t ahead = static_cast<int32_t>(
        client_->GetMinPtsFromCacheFrames() - video - gap_ms);
    lead = std::max<int64_t>(ahead, 0);
  }
  const int64_t target = std::max<int64_t>(cache_params_.min_cache, lead);
  const int64_t gap = gap_ms;
  if (cache_params_.max_cache <= 100)
    return 1.5f;
  // With min 300, max 1500, gap 40 and no lead, a cache above 1540 gives 1.2, above 380 gives 1.1
  // and below 300 gives 0.9. The band from 300 to 380 stays at 1.0 so the rate does not flip
  // around the target.
  if (cache > cache_params_.max_cache + gap)
    return 1.2f;
  if (cache > target + 2 * gap)
    return 1.1f;
  if (cache < target)
    return 0.9f;
  return 1.0f;
}

// Positive when received audio is ahead of received video. The caller has already checked audio_.
int VideoJitterDecider::CalculateAdjustMsByAVReceivedPtsGap() {
  const uint32_t received = audio_->GetReceivedTimestamp();
  if (received == 0)
    return 0;
  double gap = static_cast<int32_t>(received -
                                    client_->GetMaxPtsFromCacheFrames());
  // Smoothing runs before the 200 ms threshold, so small gaps also pull the average down. A
  // previous 400 and a new 800 give 500, which with min_cache 300 asks for 200 ms.
  if (has_smoothed_gap_)
    gap = 0.25 * gap + 0.75 * smoothed_gap_;
  smoothed_gap_ = gap;
  has_smoothed_gap_ = true;
  if (gap < 200)
    return 0;
  const double adjust = gap - cache_params_.min_cache;
  return adjust > 0 ? static_cast<int>(adjust) : 0;
}

int VideoJitterDecider::CalculateAdjustMsByDecoderCache() {
  const int frames = client_->GetDecoderCacheFrameCount();
  const int estimated = static_cast<int>(audio_->GetEstimatedDelay());
  if (frames == 0 || fps_ == 0 || frames * 1000 < fps_)
    return 0;
  const int cache = frames * 1000 / fps_;
  if (frames < 3 && estimated + 100 < cache)
    return cache - estimated + 200;
  // Four frames at 20 fps are 200 ms; against an estimated audio delay of 120 this asks for 200 -
  // 120 + 100 = 180 ms.
  if (frames > 2 && estimated < cache)
    return cache - estimated + 100;
  return 0;
}

bool VideoJitterDecider::CheckAdjustAudioCacheFrequency(int adjust_ms) {
  const int64_t now = NowMs();
  // A zero request restarts the 3 s wait but lets an adjustment in force start shrinking at once.
  // A positive one must persist for more than 3 s first; after that, changes pass without a new
  // wait.
  if (adjust_ms <= 0) {
    adjust_wait_started_ = true;
    adjust_wait_start_ms_ = now;
    return audio_adjust_ms_ != 0;
  }
  if (!adjust_wait_started_) {
    adjust_wait_started_ = true;
    adjust_wait_start_ms_ = now;
  }
  return now - adjust_wait_start_ms_ > kAdjustWaitMs &&
         adjust_ms != audio_adjust_ms_;
}

int VideoJitterDecider::SmoothAdjustAudioCache(int adjust_ms) {
  // Increases apply in full; decreases go at most 25 ms per 500 ms. Returning the current value in
  // between makes the caller stop without touching audio.
  if (adjust_ms >= audio_adjust_ms_)
    return adjust_ms;
  const int64_t now = NowMs();
  if (has_step_down_ && now - last_step_down_ms_ < kStepDownIntervalMs)
    return audio_adjust_ms_;
  has_step_down_ = true;
  last_step_down_ms_ = now;
  return std::max(adjust_ms, audio_adjust_ms_ - kStepDownMs);
}

void VideoJitterDecider::AdjustAudioJitterBufferCache() {
  if (av_sync_max_ms_ == 0 || !audio_ || !client_->IsAudioPlaying())
    return;
  // The cap keeps the conversion to int in range.
  const int max_ms = static_cast<int>(
      std::min<unsigned>(av_sync_max_ms_, 1u << 30));
  const int by_gap = CalculateAdjustMsByAVReceivedPtsGap();
  const int by_decoder = CalculateAdjustMsByDecoderCache();
  const int wanted = std::min(std::max(by_gap, by_decoder), max_ms);
  if (!CheckAdjustAudioCacheFrequency(wanted))
    return;
  // Capped again because a step down can still lie above a lowered limit: from 400 with a new
  // limit of 200, smoothing gives 375 and the cap 200.
  const int value = std::min(SmoothAdjustAudioCache(wanted), max_ms);
  if (value == audio_adjust_ms_)
    return;
  audio_->AdjustJitterBufferCache(value);
  audio_adjust_ms_ = value;
  LOG(INFO) << ToString()
            << "AdjustAudioJitterBufferCache decoder_cache_adjust_ms:"
            << by_decoder << " received_pts_gap_adjust_ms:" << by_gap
            << " actual_audio_cache_adjust_ms:" << value;
}

}  // namespace vexa
