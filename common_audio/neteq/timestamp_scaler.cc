/*
 * Converts packet timestamps and sequence numbers from an external to an internal scale by the
 * factor numerator_ / denominator_. The first packet fixes a reference on both scales; a later one
 * is placed by its distance from the current reference, which then moves to it. The outcome
 * therefore depends on the order in which packets pass through, and ToExternal works back from the
 * same references.
 */
#include "common_audio/neteq/timestamp_scaler.h"

#include "mavel_base/core/seq_num_unwrapper.h"

namespace mav_webrtc {

namespace {
bool IsNewerTimestamp(uint32_t a, uint32_t b) {
  return mavel::AheadOf<uint32_t>(a, b);
}
}  // namespace

TimestampScaler::TimestampScaler() = default;
TimestampScaler::~TimestampScaler() = default;

// Drops only the anchor: the factor stays, and the next packet overwrites the four references.
void TimestampScaler::Reset() {
  first_packet_received_ = false;
}

void TimestampScaler::ToInternal(Packet* packet) {
  if (!packet)
    return;
  const uint32_t ext_ts = packet->timestamp;
  const uint16_t ext_seq = packet->packet_sequence_number;
  packet->sequence_number = ext_seq;
  if (!first_packet_received_) {
    external_ref_ = internal_ref_ = ext_ts;
    external_seq_ref_ = internal_seq_ref_ = ext_seq;
    first_packet_received_ = true;
    return;
  }
  // A match on either value is enough to take both internal references, and no reference moves.
  if (ext_ts == external_ref_ || ext_seq == external_seq_ref_) {
    packet->timestamp = internal_ref_;
    packet->sequence_number = internal_seq_ref_;
    return;
  }
  // The sequence step needs the reference before ToInternal moves it.
  const uint16_t seq = SeqToInternal(ext_ts, ext_seq);
  packet->timestamp = ToInternal(ext_ts);
  packet->sequence_number = seq;
  external_ref_ = ext_ts;
  external_seq_ref_ = ext_seq;
}

void TimestampScaler::ToInternal(std::list<Packet>* packet_list) {
  if (!packet_list)
    return;
  for (Packet& p : *packet_list)
    ToInternal(&p);
}

uint32_t TimestampScaler::ToInternal(uint32_t external_timestamp) {
  if (!first_packet_received_)
    return external_timestamp;
  // The internal reference follows at a factor of 1 too: a packet that
  // repeats the external reference (a rebuilt copy, then its original)
  // takes the internal one.
  if (numerator_ == denominator_ || external_timestamp == external_ref_) {
    internal_ref_ = external_timestamp;
    return external_timestamp;
  }
  const bool newer = IsNewerTimestamp(external_timestamp, external_ref_);
  // The distance is taken in the direction of travel, so it stays small in unsigned arithmetic,
  // also across the wrap: from 0xFFFFFC40 to 0x000003C0 it is 1920.
  const uint32_t diff = newer ? external_timestamp - external_ref_
                              : external_ref_ - external_timestamp;
  // The product needs 64 bits before the division. At 480 over 160 a distance of 320 becomes 960.
  uint32_t scaled = static_cast<uint32_t>(
      (static_cast<uint64_t>(diff) * static_cast<uint32_t>(numerator_)) /
      static_cast<uint32_t>(denominator_));
  if (numerator_ % denominator_ != 0)
    ++scaled;
  internal_ref_ = newer ? internal_ref_ + scaled : internal_ref_ - scaled;
  return internal_ref_;
}

uint32_t TimestampScaler::ToExternal(uint32_t internal_timestamp) const {
  if (!first_packet_received_ || numerator_ == denominator_)
    return internal_timestamp;
  // Back through the factor, from the shared reference point.
  const uint32_t diff = internal_timestamp - internal_ref_;
  // At 480 over 160, a timestamp 960 past internal_ref_ lands 960 * 160 / 480 = 320 past
  // external_ref_.
  return external_ref_ +
         static_cast<uint32_t>((static_cast<uint64_t>(diff) *
                                static_cast<uint32_t>(denominator_)) /
                               static_cast<uint32_t>(numerator_));
}

// Steps by the whole 20 ms units between the timestamps, not by packets: at 48 kHz step is 960, so
// a packet 1920 later gets the reference plus 2. Timestamp and sequence number have to move the
// same way; otherwise the number passes through and internal_seq_ref_ stays.
uint16_t TimestampScaler::SeqToInternal(uint32_t timestamp,
                                        uint16_t sequence_number) {
  // Samples of 20 ms at the denominator's rate.
  const uint32_t step =
      static_cast<uint32_t>(denominator_) * 2000u / 1000u;
  if (timestamp == external_ref_ || step == 0)
    return sequence_number;
  uint16_t result;
  if (IsNewerTimestamp(timestamp, external_ref_) &&
      mavel::AheadOf<uint16_t>(sequence_number, external_seq_ref_)) {
    result = static_cast<uint16_t>(internal_seq_ref_ +
                                   (timestamp - external_ref_) / step);
  } else if (IsNewerTimestamp(external_ref_, timestamp) &&
             mavel::AheadOf<uint16_t>(external_seq_ref_, sequence_number)) {
    result = static_cast<uint16_t>(internal_seq_ref_ -
                                   (external_ref_ - timestamp) / step);
  } else {
    return sequence_number;
  }
  internal_seq_ref_ = result;
  return result;
}

// Dividing by 100 turns a rate into its samples per 10 ms, which the 20 ms step in SeqToInternal
// relies on: 48000 becomes 480.
void TimestampScaler::SetNumeratorAndDenominator(int numerator,
                                                 int denominator) {
  // A factor of at least 1/1 keeps the divisions defined.
  numerator_ = numerator / 100 > 0 ? numerator / 100 : 1;
  denominator_ = denominator / 100 > 0 ? denominator / 100 : 1;
}

}  // namespace mav_webrtc
