/*
 * Turns network measurements into a maximum cache, a minimum delay and an expired duration. The
 * update methods only store values, as histories of up to kHistorySize entries or smoothed
 * numbers; UpdateNeteqDelay combines them when it is called. It keeps the additions it chose last
 * time, so delays rise at once but fall in small steps. The two jitter tests are not plain
 * queries: they also rewrite effective_max_cache_ and remember when they fired, so the order of
 * calls matters.
 */
#include "vexa/audio/jitter/rtc_adaptive_network_assessment.h"

#include <math.h>

#include <algorithm>

#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {
// A jitter test that has fired keeps answering true for this long after its last hit.
constexpr int64_t kJitterMemoryMs = 4000;
}  // namespace

RtcAdaptiveNetworkAssessment::RtcAdaptiveNetworkAssessment(
    const Loggable* owner,
    const mav_base::TickClock* clock)
    : owner_(owner),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

void RtcAdaptiveNetworkAssessment::Push(std::deque<int>* history, int value) {
  history->push_back(value);
  while (history->size() > kHistorySize)
    history->pop_front();
}

// The history must not be empty, since the code reads its front and divides by its size; both
// callers check the size first. For 40, 60 and 80 the mean is 60, the deviation sqrt(800 / 3),
// about 16.3, and the largest 80.
void RtcAdaptiveNetworkAssessment::Describe(const std::deque<int>& history,
                                            double* mean,
                                            double* deviation,
                                            int* largest) {
  double sum = 0;
  int top = history.front();
  for (int v : history) {
    sum += v;
    top = std::max(top, v);
  }
  const double mu = sum / history.size();
  double squares = 0;
  for (int v : history)
    squares += (v - mu) * (v - mu);
  *mean = mu;
  *deviation = sqrt(squares / history.size());
  *largest = top;
}

void RtcAdaptiveNetworkAssessment::SetCacheParams(const CacheParams& params) {
  cache_ = params;
  effective_max_cache_ = params.chorus ? 40 : params.max_cache;
}

void RtcAdaptiveNetworkAssessment::SetNetEQParams(const NetEQParams& params) {
  expired_base_ = params.expired_duration;
  hold_time_ = params.hold_time;
}

void RtcAdaptiveNetworkAssessment::UpdateRtt(int rtt) {
  Push(&rtt_history_, rtt);
  // Outside chorus mode the newest RTT is published and HasLocalJitter is not called. In chorus
  // mode with jitter, the smallest RTT of the history is used, so single spikes do not raise the
  // delay.
  if (!cache_.chorus || !HasLocalJitter()) {
    rtt_.store(rtt, std::memory_order_relaxed);
    return;
  }
  rtt_.store(*std::min_element(rtt_history_.begin(), rtt_history_.end()),
             std::memory_order_relaxed);
}

void RtcAdaptiveNetworkAssessment::UpdateLossFactor(int unrecovered_percent,
                                                    int discarded_packets) {
  loss_factor_ = unrecovered_percent;
  const int d = discarded_packets;
  // A higher count is taken at once. A lower one lets the factor drop to five above it and then by
  // one per call: from 20, repeated counts of 3 give 8, 7, 6 and so on.
  discard_factor_ = discard_factor_ > 0
                        ? std::max(d, std::min(d + 5, discard_factor_ - 1))
                        : d;
}

void RtcAdaptiveNetworkAssessment::UpdateLossRatio(uint32_t loss_percent) {
  Push(&local_loss_history_, static_cast<int>(loss_percent));
}

// Large changes are followed in bounded steps, small ones by averaging. From 40, a jitter of 100
// gives 40 + 30 = 70, and 65 gives 40 + 20 = 60. From 100, a jitter of 10 gives min(60, 80) = 60.
// Zero means that no value has been taken yet.
void RtcAdaptiveNetworkAssessment::UpdateReceiveJitter(int j) {
  int& J = receive_jitter_;
  if (J == 0)
    J = j;
  else if (j > J + 20)
    J = J + std::max((j - J) / 2, 20);
  else if (j + 20 < J)
    J = std::min(j + 50, J - 20);
  else
    J = static_cast<int>(0.5 * j + 0.5 * J);
}

void RtcAdaptiveNetworkAssessment::AddRemoteJitter(int jitter_ms) {
  Push(&remote_jitter_, jitter_ms);
}

void RtcAdaptiveNetworkAssessment::AddRemoteLoss(int loss_percent) {
  Push(&remote_loss_, loss_percent);
}

// Lets the maximum rise by at most 50 ms above the configured one. With 200 configured, a peak of
// 230 gives 230 if the deviation is over 30, but stays at 200 if it is not; a steady peak of 300
// gives 250.
void RtcAdaptiveNetworkAssessment::AdjustMaxCacheByJitter(uint32_t max_value,
                                                          uint32_t deviation) {
  const int64_t m = cache_.max_cache;
  const int64_t v = max_value;
  if (deviation > 30 && v > m)
    effective_max_cache_ = static_cast<int>(m + std::min<int64_t>(v - m, 50));
  else if (deviation <= 30 && v > m + 50)
    effective_max_cache_ = static_cast<int>(m + 50);
  else
    effective_max_cache_ = static_cast<int>(m);
}

// Needs three RTTs. A higher mean lets a smaller deviation count as jitter: a mean of 75 fires
// from a deviation above 15, a mean of 55 only above 25.
bool RtcAdaptiveNetworkAssessment::HasLocalJitter() {
  if (rtt_history_.size() < 3)
    return false;
  double mu, sigma;
  int v;
  Describe(rtt_history_, &mu, &sigma, &v);
  AdjustMaxCacheByJitter(static_cast<uint32_t>(std::max(v, 0)),
                         static_cast<uint32_t>(static_cast<int>(sigma)));
  const int64_t now = clock_->NowMs();
  if ((mu >= 70 && sigma > 15) || (mu >= 50 && sigma > 25)) {
    last_local_jitter_ms_ = now;
    return true;
  }
  return now - last_local_jitter_ms_ < kJitterMemoryMs;
}

// Works like HasLocalJitter on the anchor's values, but with two samples and a lower second
// threshold. It sets effective_max_cache_ afresh, replacing what the other test left there.
bool RtcAdaptiveNetworkAssessment::HasRemoteJitter() {
  if (remote_jitter_.size() < 2)
    return false;
  double mu, sigma;
  int v;
  Describe(remote_jitter_, &mu, &sigma, &v);
  AdjustMaxCacheByJitter(static_cast<uint32_t>(std::max(v, 0)),
                         static_cast<uint32_t>(static_cast<int>(sigma)));
  const int64_t now = clock_->NowMs();
  if ((mu >= 70 && sigma > 15) || (mu >= 50 && sigma > 20)) {
    last_remote_jitter_ms_ = now;
    return true;
  }
  return now - last_remote_jitter_ms_ < kJitterMemoryMs;
}

int RtcAdaptiveNetworkAssessment::GetLocalLoss() const {
  if (local_loss_history_.size() < 2)
    return 0;
  double sum = 0;
  for (int v : local_loss_history_)
    sum += v;
  const double mu = sum / local_loss_history_.size();
  int above = 0;
  for (int v : local_loss_history_)
    above += v > mu + 3 ? 1 : 0;
  // Two or more samples that stand out add 3 to the mean: 0, 0, 10, 10 has mean 5, both tens
  // exceed 8, and the result is 8.
  return static_cast<int>(above > 1 ? mu + 3 : mu);
}

int RtcAdaptiveNetworkAssessment::GetRemoteLoss() const {
  if (remote_loss_.size() < 2)
    return 0;
  double sum = 0;
  for (int v : remote_loss_)
    sum += v;
  const double mu = sum / remote_loss_.size();
  double result = mu;
  // local_loss_ was stored by the last UpdateNeteqDelay that got past its shortcut, so this sum
  // can lag the newest local history.
  if (local_loss_ >= 5)
    result += local_loss_;
  int above = 0;
  for (int v : remote_loss_)
    above += v > mu + 3 ? 1 : 0;
  if (above > 1)
    result += 3;
  return static_cast<int>(result);
}

void RtcAdaptiveNetworkAssessment::UpdateNeteqDelay(int& effective_max,
                                                    int& min_delay,
                                                    int& expired,
                                                    int estimated_delay) {
  const int64_t now = clock_->NowMs();
  int r = GetRtt();
  // The calm chorus shortcut; the tests run in order and stop at the first
  // that fails, since the jitter tests remember when they fired.
  if (loss_factor_ <= 5 && cache_.chorus &&
      receive_jitter_ <= cache_.chorus_jitter_limit && GetRemoteLoss() <= 24 &&
      !HasRemoteJitter()) {
    const bool local_jitter = HasLocalJitter();
    if (!local_jitter && estimated_delay <= 80 && GetLocalLoss() <= 9) {
      min_delay = cache_.min_cache;
      // Remote loss is at most 24 here; from 11 upwards the maximum may reach 80 ms instead of 40.
      effective_max_cache_ =
          GetRemoteLoss() >= 11 ? std::min(cache_.max_cache, 80) : 40;
      effective_max = effective_max_cache_;
      expired = expired_base_;
      return;
    }
  }
  effective_max_cache_ = std::max(effective_max_cache_, cache_.max_cache);
  const bool local_jitter_now = cache_.chorus ? HasLocalJitter() : false;
  // k shrinks the floors, hold periods and steps below for chorus mode. Without local jitter it is
  // 3, so the RTT floor is 100 / 3 = 33 ms instead of 100.
  const int k = cache_.chorus ? (local_jitter_now ? 2 : 3) : 1;
  r = std::max(r, 100 / k);
  const bool busy = cache_.chorus ? (loss_factor_ > 2 || discard_factor_ > 5)
                                  : (loss_factor_ != 0 || discard_factor_ > 0);
  bool jitter = HasRemoteJitter();
  if (!jitter)
    jitter = HasLocalJitter();
  const bool lossy = jitter || GetRemoteLoss() > 10 || GetLocalLoss() > 10;
  local_loss_ = GetLocalLoss();
  int b = 0;
  int t = 0;
  bool calm = false;
  // b is added to the minimum delay and t to the expired duration. Heavy local loss leaves room
  // for resends: an RTT of 120 ms gives 240 ms from 46 percent loss and 180 ms from 36.
  if (local_loss_ >= 46) {
    b = t = 2 * r;
  } else if (local_loss_ >= 36) {
    b = t = static_cast<int>(1.5 * r);
  } else if (busy || lossy) {
    t = r;
    b = (jitter || local_loss_ != 0) ? r : 60 / k;
    if (!cache_.chorus && discard_factor_ >= 3)
      b = static_cast<int>(1.5 * b);
  } else {
    calm = true;
    if (calm_hold_start_ms_ == 0) {
      b = t = 0;
      if (cache_.chorus)
        effective_max_cache_ = 40;
    } else {
      // Calm is trusted gradually. With k = 1 the full RTT stays for 10 s after the last troubled
      // update, then 50 ms up to 20 s, then nothing; in chorus mode the limits are about 3.3 s and
      // 6.7 s.
      const int64_t since = now - calm_hold_start_ms_;
      if (since > 20000 / k) {
        b = t = 0;
      } else if (since > 10000 / k) {
        b = 50 / k;
        t = r;
      } else {
        b = t = r;
      }
    }
  }
  if (b > min_delay_addition_) {
    raise_time_ms_ = now;
    t = std::max(t, expired_addition_);
  }
  // Within the hold time after a raise neither addition may fall. Zero and 0xFFFFFFFF both switch
  // the hold off.
  if (hold_time_ != 0 && hold_time_ != 0xFFFFFFFFu &&
      now < raise_time_ms_ + static_cast<int64_t>(hold_time_)) {
    b = std::max(b, min_delay_addition_);
    t = std::max(t, expired_addition_);
  } else if (calm) {
    b = std::max(b, min_delay_addition_ - 25 / k);
    t = std::max(t, expired_addition_ - 50 / k);
  } else {
    calm_hold_start_ms_ = now;
    // Without calm the additions fall by at most 10 and 25 per call, with calm by 25 and 50, each
    // divided by k: an addition of 150 with a new target of 60 becomes 140.
    b = std::max(b, min_delay_addition_ - 10 / k);
    t = std::max(t, expired_addition_ - 25 / k);
  }
  b = std::min(b, 600);
  t = std::min(t, 800);
  if (!calm && effective_max_cache_ < cache_.third_cache) {
    const int c = cache_.third_cache;
    const int d = discard_factor_ <= 10 ? 10 : 0;
    const int j = receive_jitter_;
    // Receive jitter beyond the present delay raises it. With min_cache 200, third_cache 1500, b
    // 100 and d 10, a jitter of 400 exceeds 310, so b becomes 400 - 200 - 10 = 190 and the maximum
    // opens to third_cache. Low jitter takes the maximum back by 20 per call.
    if (j > cache_.min_cache + b + d) {
      b = std::max(b, std::min(j, c - 50) - cache_.min_cache - d);
      effective_max_cache_ = std::max(c, cache_.max_cache);
    } else if (j < cache_.max_cache) {
      effective_max_cache_ =
          std::max(effective_max_cache_ - 20, cache_.max_cache);
    } else {
      effective_max_cache_ = std::max(cache_.max_cache, std::min(j + 50, c));
    }
  }
  min_delay_addition_ = b;
  expired_addition_ = t;
  // Both delays stay within four fifths of the maximum, 160 ms of 200, which leaves room for
  // packets above the target.
  min_delay = std::min(effective_max_cache_ * 4 / 5, b + cache_.min_cache);
  expired = std::min(effective_max_cache_ * 4 / 5, t + expired_base_);
  effective_max = effective_max_cache_;
}

void RtcAdaptiveNetworkAssessment::Reset() {
  local_loss_ = 0;
  loss_factor_ = 0;
  discard_factor_ = 0;
  min_delay_addition_ = 0;
  expired_addition_ = 0;
  calm_hold_start_ms_ = 0;
  raise_time_ms_ = 0;
  remote_jitter_.clear();
  remote_loss_.clear();
  rtt_history_.clear();
  local_loss_history_.clear();
  last_remote_jitter_ms_ = 0;
  last_local_jitter_ms_ = 0;
  // The cache parameters survive a Reset, while the expired base and the hold time below go back
  // to their defaults.
  effective_max_cache_ = cache_.chorus ? 40 : cache_.max_cache;
  expired_base_ = 300;
  hold_time_ = 0;
  receive_jitter_ = 0;
  rtt_.store(0, std::memory_order_relaxed);
}

}  // namespace vexa
