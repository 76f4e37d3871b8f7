// AudioPacketReceiveStatistics: per-window receive counts of one remote
// audio stream (expected, received as sent, recovered from FEC, resent),
// fed with every decoded packet's sequence number. A window closes only
// when a read finds 900 ms passed; a gap across two windows counts as
// expected in the later one. Used under its jitter buffer's statistics
// lock.
#ifndef VEXA_AUDIO_JITTER_AUDIO_PACKET_RECEIVE_STATISTICS_H_
#define VEXA_AUDIO_JITTER_AUDIO_PACKET_RECEIVE_STATISTICS_H_

#include <stdint.h>

#include "base/time/tick_clock.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace vexa {

class AudioPacketReceiveStatistics {
 public:
  struct Counts {
    int32_t expected = 0;
    int32_t raw = 0;
    int32_t fec = 0;
    int32_t arq = 0;
  };

  // `clock` (the default tick clock when null) outlives this object.
  explicit AudioPacketReceiveStatistics(
      const mav_base::TickClock* clock = nullptr);

  void AddRawReceivedPacket(uint16_t seq);
  void AddFecRecoveredPacket(uint16_t seq);
  void AddArqRecoveredPacket(uint16_t seq);
  void UpdateSeq(uint16_t seq);
  Counts GetAndResetStats();
  void SetValid(bool valid);
  void Reset();

 private:
  void Clear();

  const mav_base::TickClock* const clock_;
  int64_t window_start_ms_;
  Counts last_;
  int32_t raw_ = 0;
  int32_t fec_ = 0;
  int32_t arq_ = 0;
  int64_t lowest_;
  int64_t highest_ = 0;
  int64_t previous_highest_ = 0;
  mavel::SeqNumUnwrapper<uint16_t> unwrapper_;
  bool valid_ = true;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_AUDIO_PACKET_RECEIVE_STATISTICS_H_
