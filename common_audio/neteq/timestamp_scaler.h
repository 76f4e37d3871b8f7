// TimestampScaler: turns packet timestamps and sequence numbers into the
// core's internal ones. The sequence number advances one step per 20 ms of
// timestamp, whatever the packet duration, so that the delay manager
// measures in 20 ms units. Owned by its jitter buffer, which serialises all
// calls.
#ifndef COMMON_AUDIO_NETEQ_TIMESTAMP_SCALER_H_
#define COMMON_AUDIO_NETEQ_TIMESTAMP_SCALER_H_

#include <stdint.h>

#include <list>

#include "common_audio/neteq/packet.h"

namespace mav_webrtc {

class TimestampScaler {
 public:
  TimestampScaler();
  TimestampScaler(const TimestampScaler&) = delete;
  TimestampScaler& operator=(const TimestampScaler&) = delete;
  virtual ~TimestampScaler();

  virtual void Reset();
  virtual void ToInternal(Packet* packet);
  virtual void ToInternal(std::list<Packet>* packet_list);
  virtual uint32_t ToInternal(uint32_t external_timestamp);
  virtual uint32_t ToExternal(uint32_t internal_timestamp) const;
  virtual uint16_t SeqToInternal(uint32_t timestamp, uint16_t sequence_number);
  // Both divided by 100; the owners pass the sample rate twice.
  virtual void SetNumeratorAndDenominator(int numerator, int denominator);

 private:
  bool first_packet_received_ = false;
  int numerator_ = 1;
  int denominator_ = 1;
  uint32_t external_ref_ = 0;
  uint32_t internal_ref_ = 0;
  uint16_t external_seq_ref_ = 0;
  uint16_t internal_seq_ref_ = 0;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_TIMESTAMP_SCALER_H_
