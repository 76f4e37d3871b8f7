/*
 * Update measures the time since the previous packet in packet durations, corrects it for missing
 * or reordered packets, and passes it through UpdateHistogram, CalculateTargetLevel and
 * LimitTargetLevel in that order. The first two share a Q30 histogram whose bins must sum to 1 for
 * the level search to hold; the last applies the owner's limits. The delay setters do not
 * recompute the target, so a new limit shows at the next Update that has a packet length. Until a
 * length is known, from timestamps or SetPacketAudioLength, arrivals leave the histogram alone.
 */
#include "common_audio/neteq/delay_manager.h"

#include <stdlib.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace mav_webrtc {

namespace {
// 1/20 in Q30: all but 5 % of arrivals are covered.
constexpr int kDefaultLimitProbability = 53687091;
}  // namespace

DelayManager::DelayManager(size_t max_packets_in_buffer,
                           DelayPeakDetector* peak_detector,
                           const TickTimer* tick_timer)
    : max_packets_in_buffer_(max_packets_in_buffer),
      iat_vector_(kMaxIat + 1, 0),
      tick_timer_(tick_timer),
      packet_iat_stopwatch_(tick_timer->GetNewStopwatch()),
      peak_detector_(peak_detector) {
  // Reset restarts the stopwatch and resets the peak detector, so both must exist by now.
  Reset();
}

DelayManager::~DelayManager() = default;

const DelayManager::IATVector& DelayManager::iat_vector() const {
  return iat_vector_;
}

// Starting from 16386 instead of 16384 makes the halved values add up to 8193 + 4096 + ... + 1 =
// 16384, which is exactly 1 in Q30 after the shift by 16. Bins from 14 on become 0.
void DelayManager::ResetHistogram() {
  // Halving from 16386: bin 0 = 8193, bin 1 = 4096, ... in Q30.
  uint16_t value = 16386;
  for (int& bin : iat_vector_) {
    value >>= 1;
    bin = value << 16;
  }
  // The level that CalculateTargetLevel would find for this histogram at the default limit: 6.2 %
  // lies beyond bin 3, 3.1 % beyond bin 4.
  base_target_level_ = 4;
  net_target_level_ = target_level_ = base_target_level_ << 8;
}

int DelayManager::Update(uint16_t sequence_number,
                         uint32_t timestamp,
                         int sample_rate_hz,
                         int) {
  if (sample_rate_hz <= 0)
    return -1;
  // There is no earlier arrival to measure from, so the first packet only sets the reference.
  if (!first_packet_received_) {
    packet_iat_stopwatch_->Restart();
    last_seq_no_ = sequence_number;
    last_timestamp_ = timestamp;
    first_packet_received_ = true;
    return 0;
  }

  int packet_len_ms = packet_len_ms_;
  // The length is derived only from a packet that is newer in both counters. At 16000 Hz, 640
  // timestamp units over 2 sequence numbers give 320 samples, or 20 ms. Otherwise the length set
  // by the owner is used.
  if (mavel::AheadOf<uint32_t>(timestamp, last_timestamp_) &&
      mavel::AheadOf<uint16_t>(sequence_number, last_seq_no_)) {
    const uint64_t samples_per_packet =
        static_cast<uint32_t>(timestamp - last_timestamp_) /
        static_cast<uint16_t>(sequence_number - last_seq_no_);
    const uint64_t len =
        samples_per_packet * 1000 / static_cast<uint64_t>(sample_rate_hz);
    packet_len_ms = static_cast<int>(
        std::min<uint64_t>(len, std::numeric_limits<int>::max()));
  }

  if (packet_len_ms > 0) {
    int64_t iat = static_cast<int64_t>(
        std::min<uint64_t>(packet_iat_stopwatch_->ElapsedMs(),
                           std::numeric_limits<int64_t>::max()) /
        static_cast<uint64_t>(packet_len_ms));
    // With 10 as the last number, packet 13 after 60 ms of 20 ms packets counts 3 - 2 = 1, while a
    // late packet 9 adds 2 to its count.
    if (mavel::AheadOf<uint16_t>(sequence_number,
                                 static_cast<uint16_t>(last_seq_no_ + 1))) {
      // Packets missing in between arrive no later than this one.
      iat -= static_cast<uint16_t>(sequence_number - last_seq_no_ - 1);
      iat = std::max<int64_t>(iat, 0);
    } else if (!mavel::AheadOf<uint16_t>(sequence_number, last_seq_no_)) {
      // Late or reordered.
      iat += static_cast<uint16_t>(last_seq_no_ + 1 - sequence_number);
    }
    // The clamp keeps the index inside the histogram, which UpdateHistogram does not check; longer
    // gaps collect in the last bin.
    const int iat_packets = static_cast<int>(std::min<int64_t>(iat, kMaxIat));
    UpdateHistogram(static_cast<size_t>(iat_packets));
    target_level_ = CalculateTargetLevel(iat_packets);
    LimitTargetLevel();
  }

  packet_iat_stopwatch_->Restart();
  last_seq_no_ = sequence_number;
  last_timestamp_ = timestamp;
  return 0;
}

// Exponential forgetting: old bins shrink by iat_factor_ (Q15) and the new arrival gets the weight
// they lose. With a factor of 0, as after Reset, the first arrival replaces the whole histogram.
void DelayManager::UpdateHistogram(size_t iat_packets) {
  int64_t vector_sum = 0;
  for (int& bin : iat_vector_) {
    bin = static_cast<int>((static_cast<int64_t>(bin) * iat_factor_) >> 15);
    vector_sum += bin;
  }
  const int increment = (32768 - iat_factor_) << 15;
  iat_vector_[iat_packets] += increment;
  vector_sum += increment;

  // Rounding leaves the sum slightly off 1 in Q30: take the difference from
  // the first bins, at most 1/16 of each.
  vector_sum -= int64_t{1} << 30;
  // Restores the sum of 1 that CalculateTargetLevel relies on when it subtracts bins from 1 << 30.
  // Bins below 16 cannot contribute, as their sixteenth is 0.
  for (size_t i = 0; i < iat_vector_.size() && vector_sum != 0; ++i) {
    const int64_t correction =
        std::min<int64_t>(vector_sum > 0 ? vector_sum : -vector_sum,
                          iat_vector_[i] >> 4);
    if (vector_sum > 0) {
      iat_vector_[i] -= static_cast<int>(correction);
      vector_sum -= correction;
    } else {
      iat_vector_[i] += static_cast<int>(correction);
      vector_sum += correction;
    }
  }
  // Moves a quarter of the way to the target each time, 0, 8187, 14327 and so on, so early
  // arrivals weigh much and later ones little. The shift rounds down, so from 0 it settles at
  // 32745.
  iat_factor_ += (kIatFactorTarget - iat_factor_) >> 2;
}

// The share of arrivals that may exceed the level. A limit probability of 0.9 gives about a tenth
// of 1 << 30; the initial 0 selects the default.
int DelayManager::limit_probability_q30() const {
  if (limit_probability_ > 0 && limit_probability_ < 1) {
    return static_cast<int>((1.0f - limit_probability_) *
                            static_cast<float>(1 << 30));
  }
  return kDefaultLimitProbability;
}

// The further the peak stands above the level, the smaller the part of the gap that is taken. For
// level 10, height 12 gives 1, height 16 gives 1.25 and height 19 gives 1.5.
float DelayManager::PeakDivisor(int height, int level) {
  if (height > 2 * level || height > level + 8)
    return 1.5f;
  if (height > level + 5)
    return 1.25f;
  return 1.0f;
}

// Overwrites target_level_ with a value that ignores the owner's limits, so LimitTargetLevel has
// to follow.
int DelayManager::CalculateTargetLevel(int iat_packets) {
  const int limit = limit_probability_q30();
  size_t index = 1;
  // sum is the share of arrivals later than index. The search starts at 1, so the level is at
  // least one packet.
  int64_t sum = (int64_t{1} << 30) - iat_vector_[0];
  while (true) {
    sum -= iat_vector_[index];
    if (sum <= limit || index == iat_vector_.size() - 1)
      break;
    ++index;
  }
  int level = static_cast<int>(index);
  // Stored before peaks raise the level, because GetExpiredDuration measures the peak from here.
  // The detector also gets the unraised level.
  base_target_level_ = level;

  if (peak_detector_->Update(iat_packets, level)) {
    const int height = peak_detector_->MaxPeakHeight();
    if (height > level) {
      // Level 3 with a peak of 12 becomes 3 + 9 / 1.5 = 9 packets, or 2304 in Q8.
      level = static_cast<int>(static_cast<float>(level) +
                               static_cast<float>(height - level) /
                                   PeakDivisor(height, level));
    }
  }
  target_level_ = std::max(level, 1) << 8;
  return target_level_;
}

// Expects target_level_ fresh from CalculateTargetLevel. The result goes back into the same field,
// so a repeated call on its own would add the sync delay again.
void DelayManager::LimitTargetLevel() {
  // In 64 bits: the owner's delays may be as large as an int holds.
  auto clamp_int = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(
        v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  const int64_t len = packet_len_ms_;
  // Taken before the limits: the delay the network asks for, 2304 at 20 ms being 180 ms.
  least_required_delay_ms_ = clamp_int((int64_t{target_level_} * len) >> 8);
  int64_t target = target_level_;
  int64_t max_level = 0;
  // Converts ms to Q8 packets, 100 ms at 20 ms giving 1280. The maximum comes after the minimum
  // and wins over it; without a length neither applies.
  if (len > 0) {
    if (minimum_delay_ms_ > 0)
      target = std::max(target, (int64_t{minimum_delay_ms_} << 8) / len);
    if (maximum_delay_ms_ > 0) {
      max_level = (int64_t{maximum_delay_ms_} << 8) / len;
      target = std::min(target, max_level);
    }
  }
  // Three quarters of the buffer, in Q8.
  const int64_t cap = static_cast<int64_t>(max_packets_in_buffer_) * 192;
  target = std::min(target, cap);
  // Applied last, so one packet remains the floor even when the maximum or the buffer allows less.
  target = std::max<int64_t>(target, 256);
  net_target_level_ = target_level_ = clamp_int(target);

  // The sync delay goes on top and shows only in target_level_, while net_target_level_ stays
  // without it. It may be cut by the maximum and the cap, but never pulls the level below target.
  if (av_sync_delay_ms_ > 0 && len > 0) {
    int64_t synced = target + (int64_t{av_sync_delay_ms_} << 8) / len;
    if (maximum_delay_ms_ > 0)
      synced = std::min(synced, max_level);
    if (cap > 0)
      synced = std::min(synced, cap);
    target_level_ = clamp_int(std::max(target, synced));
  }
}

int DelayManager::SetPacketAudioLength(int length_ms) {
  if (length_ms <= 0)
    return -1;
  // An unchanged length must not restart the stopwatch, or the current inter-arrival measurement
  // would be lost.
  if (length_ms == packet_len_ms_)
    return 0;
  packet_len_ms_ = length_ms;
  peak_detector_->SetPacketAudioLength(length_ms);
  packet_iat_stopwatch_->Restart();
  // The maximum delay is in ms, so its packet count changes with the length: 1024 ms holds 51
  // packets of 20 ms.
  if (maximum_delay_ms_ > 0)
    max_packets_in_buffer_ = static_cast<size_t>(maximum_delay_ms_ / length_ms);
  return 0;
}

// Values outside the open range are ignored and the earlier one stays.
void DelayManager::SetLimitProbability(float limit_probability) {
  if (limit_probability > 0.5f && limit_probability < 0.995f)
    limit_probability_ = limit_probability;
}

// Clears what was learnt about the network. The delay limits, first_packet_received_ and the last
// sequence number and timestamp stay.
void DelayManager::Reset() {
  packet_len_ms_ = 0;
  peak_detector_->Reset();
  ResetHistogram();
  iat_factor_ = 0;
  packet_iat_stopwatch_->Restart();
}

double DelayManager::EstimatedClockDriftPpm() const {
  double sum = 0;
  for (size_t i = 0; i < iat_vector_.size(); ++i)
    sum += static_cast<double>(i) * iat_vector_[i];
  return (sum / static_cast<double>(1 << 30) - 1) * 1000000;
}

bool DelayManager::PeakFound() const {
  return peak_detector_->peak_found();
}

void DelayManager::ResetPacketIatCount() {
  packet_iat_stopwatch_->Restart();
}

// At a target of 1024 and 20 ms packets the limits are 938 and 938 + 256 = 1194. An unknown length
// gives a very wide window; if either pointer is null, neither is written.
void DelayManager::BufferLimits(int* lower_limit, int* higher_limit) const {
  if (!lower_limit || !higher_limit)
    return;
  // 20 ms in Q8 packets.
  const int window = packet_len_ms_ > 0 ? (20 << 8) / packet_len_ms_ : 0x7FFF;
  *lower_limit = static_cast<int>(static_cast<float>(target_level_) *
                                  lower_limit_factor_);
  *higher_limit = std::max(target_level_, *lower_limit + window);
}

int DelayManager::TargetLevel() const {
  return target_level_;
}

int DelayManager::NetTargetLevel() const {
  return net_target_level_;
}

// Counts the number as received, so that the next packet does not seem to follow a gap. The
// stopwatch runs on.
void DelayManager::RegisterEmptyPacket() {
  ++last_seq_no_;
}

// The bound is three quarters of the buffer, as in LimitTargetLevel: 50 packets of 20 ms allow 750
// ms. A refused value changes nothing.
bool DelayManager::SetMinimumDelay(int delay_ms) {
  if ((maximum_delay_ms_ > 0 && delay_ms > maximum_delay_ms_) ||
      (packet_len_ms_ > 0 &&
       delay_ms > static_cast<int>(max_packets_in_buffer_ *
                                   static_cast<size_t>(packet_len_ms_) * 3 /
                                   4))) {
    return false;
  }
  if (delay_ms != minimum_delay_ms_)
    VLOG(1) << "set min delay to " << delay_ms;
  minimum_delay_ms_ = delay_ms;
  return true;
}

bool DelayManager::SetMaximumDelay(int delay_ms) {
  // Zero lifts the limit but leaves max_packets_in_buffer_ at its last size.
  if (delay_ms == 0) {
    maximum_delay_ms_ = 0;
    return true;
  }
  if (delay_ms < minimum_delay_ms_ || delay_ms < packet_len_ms_)
    return false;
  maximum_delay_ms_ = delay_ms;
  if (packet_len_ms_ > 0)
    max_packets_in_buffer_ = static_cast<size_t>(delay_ms / packet_len_ms_);
  VLOG(1) << "set max delay to " << delay_ms
          << " ms & size: " << max_packets_in_buffer_;
  return true;
}

void DelayManager::SetAVSyncDelay(int delay_ms) {
  av_sync_delay_ms_ = delay_ms;
}

int DelayManager::least_required_delay_ms() const {
  return least_required_delay_ms_;
}

int DelayManager::base_target_level() const {
  return base_target_level_;
}

// Accepts up to four fifths of the maximum delay, 819 for 1024 ms; other values are ignored.
void DelayManager::SetExpiredDuration(int duration_ms) {
  if (duration_ms >= 0 && duration_ms <= maximum_delay_ms_ * 4 / 5)
    expired_duration_ms_ = duration_ms;
}

int DelayManager::GetExpiredDuration(int buffered_ms) const {
  if (!peak_detector_->peak_found())
    return expired_duration_ms_;
  const int height = peak_detector_->MaxPeakHeight();
  // Height 12 over a base of 3 at 20 ms gives 180 / 1.5 = 120 ms. An expiry of 300 then drops to
  // 180, or to 220 if only 80 ms are buffered.
  const int gap = static_cast<int>(
      static_cast<float>((height - base_target_level_) * packet_len_ms_) /
      PeakDivisor(height, base_target_level_));
  if (gap > 0)
    return std::max(0, expired_duration_ms_ - std::min(gap, buffered_ms));
  return expired_duration_ms_;
}

}  // namespace mav_webrtc
