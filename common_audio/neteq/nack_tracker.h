// NackTracker: the missing sequence numbers of one audio stream that are
// still worth a retransmission request, and which of them to request now.
// A gap counts as missing once it lies the threshold behind the newest
// received packet, and stays listed until it arrives, is decoded past or
// falls out of the list's size. Repeated requests are spaced on the clock
// it is given (its jitter buffer's). Not locked: its jitter buffer
// serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_NACK_TRACKER_H_
#define COMMON_AUDIO_NETEQ_NACK_TRACKER_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <vector>

#include "base/time/tick_clock.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace mav_webrtc {

class NackTracker {
 public:
  static constexpr size_t kNackListSizeLimit = 500;

  struct NackElement {
    NackElement(int64_t initial_time_to_play_ms,
                uint32_t initial_timestamp,
                bool missing)
        : time_to_play_ms(initial_time_to_play_ms),
          estimated_timestamp(initial_timestamp),
          is_missing(missing) {}
    int64_t time_to_play_ms;
    uint32_t estimated_timestamp;
    // False while the packet is only late.
    bool is_missing;
    int64_t last_request_ms = -1;
    int request_count = 0;
  };

  // Wrap-aware sequence order.
  struct NackListCompare {
    bool operator()(uint16_t a, uint16_t b) const {
      return mavel::AheadOf<uint16_t>(b, a);
    }
  };
  using NackList = std::map<uint16_t, NackElement, NackListCompare>;

  // The caller owns the new tracker. `clock` (the default tick clock when
  // null) outlives it.
  static NackTracker* Create(int nack_threshold_packets,
                             const mav_base::TickClock* clock = nullptr);
  explicit NackTracker(int nack_threshold_packets,
                       const mav_base::TickClock* clock = nullptr);
  NackTracker(const NackTracker&) = delete;
  NackTracker& operator=(const NackTracker&) = delete;
  ~NackTracker();

  void UpdateSampleRate(int sample_rate_hz);
  // Every received packet, before it is buffered.
  void UpdateLastReceivedPacket(uint16_t sequence_number, uint32_t timestamp);
  // Every packet taken for decoding.
  void UpdateLastDecodedPacket(uint16_t sequence_number, uint32_t timestamp);
  void SetMaxNackListSize(size_t max_nack_list_size);
  // The numbers to request now; marks them requested. The second form
  // appends them to `out`, so that a caller on the playout path can keep
  // one vector from call to call.
  std::vector<uint32_t> GetNackList(int64_t round_trip_time_ms);
  void AppendNackList(int64_t round_trip_time_ms, std::vector<uint32_t>* out);

  const NackList& nack_list() const { return nack_list_; }

 private:
  void UpdateList(uint16_t sequence_number);
  void AddToList(uint16_t sequence_number);
  void LimitNackListSize();
  uint32_t EstimateTimestamp(uint16_t sequence_number) const;
  int64_t TimeToPlay(uint32_t timestamp) const;

  const int nack_threshold_packets_;
  const mav_base::TickClock* const clock_;
  uint16_t sequence_num_last_received_ = 0;
  uint32_t timestamp_last_received_ = 0;
  bool any_received_ = false;
  uint16_t sequence_num_last_decoded_ = 0;
  uint32_t timestamp_last_decoded_ = 0;
  bool any_decoded_ = false;
  int sample_rate_khz_ = 48;
  int samples_per_packet_ = 960;
  NackList nack_list_;
  size_t max_nack_list_size_ = kNackListSizeLimit;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_NACK_TRACKER_H_
