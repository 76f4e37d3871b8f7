// UdtSequenceProducer: the raw, FEC and mixed sequence counters of each
// stream type a client sends (1 audio, 2 big video, 3 small video, 4 custom
// data, 7 sub video). Counters start at 0, the first Next call gives 1, and
// they wrap modulo 2^32. Owned by the local channel manager and used on its
// sequence; no locking.
#ifndef VEXA_UDT_UDT_SEQUENCE_PRODUCER_H_
#define VEXA_UDT_UDT_SEQUENCE_PRODUCER_H_

#include <stdint.h>

namespace vexa {

class UdtSequenceProducer {
 public:
  // What AdvanceSequence adds, so that a receiver sees a resumed stream's
  // packets as new rather than as late duplicates.
  static constexpr uint32_t kAdvanceStep = 50;

  UdtSequenceProducer();

  // Each returns the counter after the step; 0, with nothing changed, for
  // another stream type.
  uint32_t NextRawSequence(int stream_type);
  uint32_t NextFecSequence(int stream_type);
  uint32_t NextMixedSequence(int stream_type);
  // Adds kAdvanceStep to the three counters of the type; the channel manager
  // calls it when it pauses, destroys, resets or re-enables a channel.
  void AdvanceSequence(int stream_type);

 private:
  struct Counters {
    uint32_t raw = 0;
    uint32_t fec = 0;
    uint32_t mixed = 0;
  };

  // Null for a stream type without counters.
  Counters* CountersOf(int stream_type);

  // Stream types 1, 2, 3, 7 and 4, in that order.
  Counters counters_[5];
};

}  // namespace vexa

#endif  // VEXA_UDT_UDT_SEQUENCE_PRODUCER_H_
