/*
 * Lists the gaps in a stream of received packets and picks those to request again. Each received
 * packet first removes itself from the list, then, if it is the newest, adds the numbers skipped
 * before it with estimated timestamps. Each newer decoded packet drops what it has passed and
 * refreshes the remaining times to play, which AppendNackList weighs against the round trip. The
 * map is ordered by wrap-aware age, so removing old entries is always an erase from its beginning.
 */
#include "common_audio/neteq/nack_tracker.h"

#include <algorithm>

#include "base/time/default_tick_clock.h"

namespace mav_webrtc {

namespace {
bool Ahead(uint16_t a, uint16_t b) {
  return mavel::AheadOf<uint16_t>(a, b);
}
}  // namespace

NackTracker* NackTracker::Create(int nack_threshold_packets,
                                 const mav_base::TickClock* clock) {
  return new NackTracker(nack_threshold_packets, clock);
}

NackTracker::NackTracker(int nack_threshold_packets,
                         const mav_base::TickClock* clock)
    : nack_threshold_packets_(nack_threshold_packets),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

NackTracker::~NackTracker() = default;

void NackTracker::UpdateSampleRate(int sample_rate_hz) {
  // Rates below 1000 are ignored, which keeps the divisor in TimeToPlay from becoming zero.
  if (sample_rate_hz >= 1000)
    sample_rate_khz_ = sample_rate_hz / 1000;
}

void NackTracker::UpdateLastReceivedPacket(uint16_t sequence_number,
                                           uint32_t timestamp) {
  if (!any_received_) {
    sequence_num_last_received_ = sequence_number;
    timestamp_last_received_ = timestamp;
    any_received_ = true;
    // Without a decoded packet, time to play counts from here.
    if (!any_decoded_) {
      sequence_num_last_decoded_ = sequence_number;
      timestamp_last_decoded_ = timestamp;
    }
    return;
  }
  if (sequence_number == sequence_num_last_received_)
    return;
  // It arrived: no longer missing.
  nack_list_.erase(sequence_number);
  // A reordered packet only fills its gap; the newest-packet reference must not move back.
  if (!Ahead(sequence_number, sequence_num_last_received_))
    return;
  // Sequence 100 to 103 with timestamps 2880 apart gives 960 per packet. This and UpdateList need
  // the previous reference, so it is replaced only afterwards.
  samples_per_packet_ = static_cast<int>(
      (timestamp - timestamp_last_received_) /
      static_cast<uint16_t>(sequence_number - sequence_num_last_received_));
  UpdateList(sequence_number);
  sequence_num_last_received_ = sequence_number;
  timestamp_last_received_ = timestamp;
  LimitNackListSize();
}

void NackTracker::UpdateList(uint16_t sequence_number) {
  // Late packets the threshold behind the newest one are missing now.
  const auto bound = nack_list_.lower_bound(
      static_cast<uint16_t>(sequence_number - nack_threshold_packets_));
  for (auto it = nack_list_.begin(); it != bound; ++it)
    it->second.is_missing = true;
  // True only if at least one number was skipped.
  if (Ahead(sequence_number,
            static_cast<uint16_t>(sequence_num_last_received_ + 1)))
    AddToList(sequence_number);
}

void NackTracker::AddToList(uint16_t sequence_number) {
  if (any_decoded_ && !Ahead(sequence_number, sequence_num_last_decoded_))
    return;
  const uint16_t upper_bound_missing =
      static_cast<uint16_t>(sequence_number - nack_threshold_packets_);
  // Numbers the size limit would trim at once are not added at all.
  uint16_t n = static_cast<uint16_t>(sequence_num_last_received_ + 1);
  // A jump from 100 to 1000 with a limit of 500 starts at 500 instead of 101.
  const uint16_t oldest_kept =
      static_cast<uint16_t>(sequence_number - max_nack_list_size_);
  if (Ahead(oldest_kept, n))
    n = oldest_kept;
  // With a threshold of 2 and packet 105 after 100, 101 and 102 are added as missing, 103 and 104
  // as merely late.
  for (; Ahead(sequence_number, n); ++n) {
    const uint32_t timestamp = EstimateTimestamp(n);
    nack_list_.emplace(
        n, NackElement(TimeToPlay(timestamp), timestamp,
                       Ahead(upper_bound_missing, n)));
  }
}

void NackTracker::LimitNackListSize() {
  // The limit itself is erased too, leaving at most max_nack_list_size_ numbers behind the newest
  // packet.
  const uint16_t limit = static_cast<uint16_t>(
      sequence_num_last_received_ - max_nack_list_size_ - 1);
  nack_list_.erase(nack_list_.begin(), nack_list_.upper_bound(limit));
}

uint32_t NackTracker::EstimateTimestamp(uint16_t sequence_number) const {
  const uint16_t diff =
      static_cast<uint16_t>(sequence_number - sequence_num_last_received_);
  return timestamp_last_received_ +
         static_cast<uint32_t>(diff) * static_cast<uint32_t>(samples_per_packet_);
}

// Milliseconds of audio between the last decoded packet and this timestamp: 2880 samples at 48 per
// ms give 60. The stored value changes only when a newer packet is decoded, not as the clock runs.
int64_t NackTracker::TimeToPlay(uint32_t timestamp) const {
  return static_cast<int64_t>((timestamp - timestamp_last_decoded_) /
                              static_cast<uint32_t>(sample_rate_khz_));
}

void NackTracker::UpdateLastDecodedPacket(uint16_t sequence_number,
                                          uint32_t timestamp) {
  if (Ahead(sequence_number, sequence_num_last_decoded_) || !any_decoded_) {
    sequence_num_last_decoded_ = sequence_number;
    timestamp_last_decoded_ = timestamp;
    nack_list_.erase(nack_list_.begin(),
                     nack_list_.upper_bound(sequence_num_last_decoded_));
    for (auto& entry : nack_list_)
      entry.second.time_to_play_ms = TimeToPlay(entry.second.estimated_timestamp);
  }
  any_decoded_ = true;
}

void NackTracker::SetMaxNackListSize(size_t max_nack_list_size) {
  max_nack_list_size_ = max_nack_list_size;
  LimitNackListSize();
}

std::vector<uint32_t> NackTracker::GetNackList(int64_t round_trip_time_ms) {
  std::vector<uint32_t> sequence_numbers;
  AppendNackList(round_trip_time_ms, &sequence_numbers);
  return sequence_numbers;
}

void NackTracker::AppendNackList(int64_t round_trip_time_ms,
                                 std::vector<uint32_t>* out) {
  // A round trip of 0 is taken as 50 ms, others as at least 20 ms.
  const int64_t rtt =
      round_trip_time_ms == 0 ? 50 : std::max<int64_t>(round_trip_time_ms, 20);
  const int64_t now = clock_->NowMs();
  for (auto& [seq, e] : nack_list_) {
    // A packet due within one round trip would come back too late. The count check allows 11
    // requests in total.
    if (!e.is_missing || e.time_to_play_ms <= rtt || e.request_count > 10)
      continue;
    bool request = false;
    // The first request goes out at once and the next five after more than 0.6 round trips, 60 ms
    // for a round trip of 100; later ones wait for more than a full one.
    if (e.request_count <= 5) {
      request = e.last_request_ms < 0 ||
                static_cast<float>(now - e.last_request_ms) >
                    0.6f * static_cast<float>(rtt);
    } else {
      request = now - e.last_request_ms > rtt;
    }
    if (request) {
      out->push_back(seq);
      ++e.request_count;
      e.last_request_ms = now;
    }
  }
}

}  // namespace mav_webrtc
