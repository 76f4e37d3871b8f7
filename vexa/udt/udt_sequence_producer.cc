#include "vexa/udt/udt_sequence_producer.h"

namespace vexa {

UdtSequenceProducer::UdtSequenceProducer() = default;

UdtSequenceProducer::Counters* UdtSequenceProducer::CountersOf(
    int stream_type) {
  switch (stream_type) {
    case 1:
      return &counters_[0];
    case 2:
      return &counters_[1];
    case 3:
      return &counters_[2];
    case 7:
      return &counters_[3];
    case 4:
      return &counters_[4];
    default:
      return nullptr;
  }
}

uint32_t UdtSequenceProducer::NextRawSequence(int stream_type) {
  Counters* c = CountersOf(stream_type);
  return c ? ++c->raw : 0;
}

uint32_t UdtSequenceProducer::NextFecSequence(int stream_type) {
  Counters* c = CountersOf(stream_type);
  return c ? ++c->fec : 0;
}

uint32_t UdtSequenceProducer::NextMixedSequence(int stream_type) {
  Counters* c = CountersOf(stream_type);
  return c ? ++c->mixed : 0;
}

void UdtSequenceProducer::AdvanceSequence(int stream_type) {
  Counters* c = CountersOf(stream_type);
  if (!c)
    return;
  c->raw += kAdvanceStep;
  c->fec += kAdvanceStep;
  c->mixed += kAdvanceStep;
}

}  // namespace vexa
