/*
 * Collects the packets of one slice of a frame until every raw packet is present, then joins their
 * bytes into a frame. AddPacket stores a packet and at once looks for completion; if raw packets
 * are still absent it tries recovery from parity and looks again. GetFrame yields nothing until
 * completion, then reads the head in raw packet 0, which says how many bytes to cut from the front
 * and the end. Completion is final: later packets are ignored. The first packet's sequence number
 * is shared state, set by arriving packets and replaced by the head when it carries one.
 */
#include "vexa/video/packet_group.h"

#include <string.h>

#include <utility>

#include "base/logging.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/video/video_depacketizer.h"

namespace vexa {

namespace {

// Of the TLV types in the head, only these two are interpreted; others are stepped over by their
// length.
constexpr uint8_t kHeadTlvPadding = 3;
constexpr uint8_t kHeadTlvFirstSequence = 16;

// Reads four big-endian bytes, so 00 00 01 02 gives 258. The caller must have checked that four
// bytes are there.
uint32_t LoadBE32(const uint8_t* p) {
  // Widening to uint32_t before the shift keeps a top byte of 0x80 or more from being shifted into
  // the sign bit of an int.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}

std::string Hex(const mavel::CopyOnWriteBuffer& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(kDigits[bytes.cdata()[i] >> 4]);
    out.push_back(kDigits[bytes.cdata()[i] & 15]);
  }
  return out;
}

// Codes 1, 2 and 3 count quarter turns; 0 and any unknown code mean no rotation.
int RotationFromCode(uint8_t code) {
  switch (code) {
    case 1:
      return 90;
    case 2:
      return 180;
    case 3:
      return 270;
  }
  return 0;
}

}  // namespace

// Negative counts are clamped to 0 before the two vectors are sized from them, so each slot index
// below a count is valid from the start. The group does not own fec or depacketizer; both must
// outlive it. A null depacketizer or logger is accepted, but fec is used without a check once a
// group with two or more FEC packets needs recovery.
PacketGroup::PacketGroup(int slice_index,
                         int slice_count,
                         int frame_index,
                         int gop_index,
                         unsigned timestamp,
                         mav_base::TimeTicks receive_time,
                         bool fec_mode,
                         int raw_count,
                         int fec_count,
                         int packet_length,
                         mavel::video::VideoFrameType frame_type,
                         PacketType kind,
                         RsFec* fec,
                         VideoDepacketizer* depacketizer,
                         scoped_refptr<mavel::OnlineLogger> logger)
    : slice_index_(slice_index),
      slice_count_(slice_count),
      frame_index_(frame_index),
      gop_index_(gop_index),
      timestamp_(timestamp),
      receive_time_(receive_time),
      fec_mode_(fec_mode),
      raw_count_(raw_count > 0 ? raw_count : 0),
      fec_count_(fec_count > 0 ? fec_count : 0),
      packet_length_(packet_length),
      frame_type_(frame_type),
      kind_(kind),
      fec_(fec),
      depacketizer_(depacketizer),
      logger_(std::move(logger)),
      raw_(static_cast<size_t>(raw_count_)),
      fec_packets_(static_cast<size_t>(fec_count_)) {}

PacketGroup::~PacketGroup() = default;

std::string PacketGroup::ToString() const {
  return std::string("[remote-vexa]") + (logger_ ? logger_->ToString() : "");
}

void PacketGroup::AddPacket(udt::UdtPacketType type,
                            int index,
                            unsigned sequence,
                            mavel::CopyOnWriteBuffer bytes) {
  // Every stored packet has exactly packet_length_ bytes. The recovery loops and GetFrame rely on
  // this and read that many bytes without checking each packet again.
  if (completed_ || static_cast<int64_t>(bytes.size()) != packet_length_)
    return;
  if (type == udt::kUdtPacketTypeFec) {
    // Parity beyond the recovery limit could never be used, so it is not stored.
    if (index < 0 || index >= fec_count_ || fec_count_ > kMaxFecPackets)
      return;
    PacketBundle& bundle = fec_packets_[static_cast<size_t>(index)];
    // A duplicate must not raise the counter, because DoFecRecovery compares the counters with the
    // number of distinct packets it needs.
    if (bundle.state != PacketBundle::kEmpty)
      return;
    bundle = {PacketBundle::kReceived, index, sequence, std::move(bytes)};
    ++received_fec_;
  } else {
    // An index out of range says nothing about the first sequence either.
    if (index < 0 || index >= raw_count_)
      return;
    if (index == 0)
      first_packet_seq_ = sequence;
    // Zero stands for not yet known. For this kind the sequence numbers run on from packet 0, so
    // index 3 with sequence 1003 gives 1000. Unsigned arithmetic lets this wrap. For other kinds
    // the value stays unknown until packet 0 or the head supplies it.
    if (first_packet_seq_ == 0 && kind_ == kPacketTypeOldMedia)
      first_packet_seq_ = sequence - static_cast<unsigned>(index);
    PacketBundle& bundle = raw_[static_cast<size_t>(index)];
    if (bundle.state != PacketBundle::kEmpty)
      return;
    bundle = {PacketBundle::kReceived, index, sequence, std::move(bytes)};
    ++received_raw_;
  }
  // Recovery runs only while a raw packet is absent. The second check is what marks the group
  // complete after a successful rebuild.
  if (!CheckRawCompleted()) {
    DoFecRecovery();
    CheckRawCompleted();
  }
}

bool PacketGroup::CheckRawCompleted() {
  if (completed_)
    return true;
  // A group with no raw packets would pass the loop below trivially; refusing it here guarantees
  // that GetFrame can read raw_[0].
  if (raw_.empty())
    return false;
  for (const auto& bundle : raw_) {
    if (bundle.state == PacketBundle::kEmpty)
      return false;
  }
  completed_ = true;
  return true;
}

// Needs as many distinct packets, raw or parity, as there are raw packets: with 10 raw and 3 FEC,
// 8 raw plus 2 parity are enough. The count limits also keep both values within the uint8_t casts
// made for the decoder.
void PacketGroup::DoFecRecovery() {
  if (raw_count_ > kMaxRawPackets || fec_count_ > kMaxFecPackets ||
      fec_count_ == 0 || received_raw_ + received_fec_ < raw_count_) {
    return;
  }
  if (fec_count_ == 1)
    RecoverByXor();
  else
    RecoverByReedSolomon();
}

// The parity is the XOR of all raw packets, so XORing it with those present leaves the one absent.
// With raw bytes 0x0A and 0x0C the parity is 0x06; if the second is lost, 0x06 ^ 0x0A gives 0x0C.
// This works for exactly one gap.
void PacketGroup::RecoverByXor() {
  if (fec_packets_[0].state == PacketBundle::kEmpty ||
      received_raw_ != raw_count_ - 1) {
    return;
  }
  const size_t length = static_cast<size_t>(packet_length_);
  mavel::CopyOnWriteBuffer rebuilt(fec_packets_[0].bytes.cdata(), length);
  uint8_t* out = rebuilt.data();
  int missing = 0;
  for (int k = 0; k < raw_count_; ++k) {
    const PacketBundle& bundle = raw_[static_cast<size_t>(k)];
    if (bundle.state == PacketBundle::kEmpty) {
      missing = k;
      continue;
    }
    const uint8_t* in = bundle.bytes.cdata();
    for (size_t i = 0; i < length; ++i)
      out[i] ^= in[i];
  }
  raw_[static_cast<size_t>(missing)] = {
      PacketBundle::kRecovered, missing,
      first_packet_seq_ + static_cast<uint32_t>(missing), std::move(rebuilt)};
}

// Gives the decoder one pointer per block, present or not, plus lists of the indices that really
// arrived. Missing raw blocks get fresh buffers that the decoder fills in place, so their bundles
// need only their state and numbers set afterwards.
void PacketGroup::RecoverByReedSolomon() {
  const size_t length = static_cast<size_t>(packet_length_);
  std::vector<uint8_t*> data(static_cast<size_t>(raw_count_));
  std::vector<const uint8_t*> parity(static_cast<size_t>(fec_count_));
  std::vector<uint32_t> data_indices;
  std::vector<uint32_t> parity_indices;
  std::vector<int> missing;
  for (int k = 0; k < raw_count_; ++k) {
    PacketBundle& bundle = raw_[static_cast<size_t>(k)];
    if (bundle.state == PacketBundle::kEmpty) {
      missing.push_back(k);
      // The state stays kEmpty until decoding succeeds, so an unfinished block is never counted as
      // present.
      bundle.bytes = mavel::CopyOnWriteBuffer(length);
      memset(bundle.bytes.data(), 0, length);
      data[static_cast<size_t>(k)] = bundle.bytes.data();
    } else {
      data_indices.push_back(static_cast<uint32_t>(k));
      // The decoder writes only the missing blocks; received packets are
      // read through this pointer and stay shared.
      data[static_cast<size_t>(k)] = const_cast<uint8_t*>(bundle.bytes.cdata());
    }
  }
  std::vector<uint8_t> zeros;
  for (int j = 0; j < fec_count_; ++j) {
    const PacketBundle& bundle = fec_packets_[static_cast<size_t>(j)];
    if (bundle.state == PacketBundle::kEmpty) {
      // One zeroed block serves all absent parity packets. It is allocated only when needed, and
      // its index is left out of parity_indices.
      if (zeros.empty())
        zeros.resize(length);
      parity[static_cast<size_t>(j)] = zeros.data();
    } else {
      parity_indices.push_back(static_cast<uint32_t>(j));
      parity[static_cast<size_t>(j)] = bundle.bytes.cdata();
    }
  }
  const bool ok =
      fec_->UpdateParams(static_cast<uint8_t>(raw_count_),
                         static_cast<uint8_t>(fec_count_), fec_mode_) &&
      fec_->Decode(data, data_indices, parity, parity_indices,
                   static_cast<uint32_t>(length));
  if (!ok) {
    LOG(ERROR) << ToString() << "FEC decode error observed, first_packet_seq:"
               << first_packet_seq_ << ", raw_packet_num:" << raw_count_
               << ", fec_packet_num:" << fec_count_;
    // Nothing was rebuilt: the missing packets stay missing, so no frame
    // is made with zeros in their place.
    for (int k : missing)
      raw_[static_cast<size_t>(k)] = PacketBundle();
    return;
  }
  for (int k : missing) {
    PacketBundle& bundle = raw_[static_cast<size_t>(k)];
    bundle.state = PacketBundle::kRecovered;
    bundle.index = k;
    bundle.sequence = first_packet_seq_ + static_cast<uint32_t>(k);
  }
}

// Uses the current first sequence number, not the one stored in each bundle, because
// ParseFrameHead may have replaced it since recovery.
std::vector<uint32_t> PacketGroup::GetSeqRecoveredByFec() const {
  std::vector<uint32_t> out;
  if (!completed_)
    return out;
  for (int k = 0; k < raw_count_; ++k) {
    if (raw_[static_cast<size_t>(k)].state == PacketBundle::kRecovered)
      out.push_back(first_packet_seq_ + static_cast<uint32_t>(k));
  }
  return out;
}

// The head is four fixed bytes followed by a TLV list whose total length is in the fourth. A list
// of 6 bytes holding type 3, length 4 and value 100 gives a head length of 10 and a padding of
// 100. Requires a completed group, since it reads raw packet 0.
bool PacketGroup::ParseFrameHead(mavel::video::VideoFrame* frame,
                                 int* head_length,
                                 int64_t* padding) {
  const mavel::CopyOnWriteBuffer& bytes = raw_[0].bytes;
  const size_t length = bytes.size();
  if (length < 4)
    return false;
  const uint8_t* p = bytes.cdata();
  const size_t tlv_length = p[3];
  for (size_t offset = 0; offset < tlv_length;) {
    const size_t at = 4 + offset;
    // Both the type and length bytes, and then the whole value, must lie inside the packet before
    // they are read.
    if (at + 2 > length)
      return false;
    const uint8_t type = p[at];
    const size_t value_length = p[at + 1];
    if (at + 2 + value_length > length)
      return false;
    if (type == kHeadTlvPadding || type == kHeadTlvFirstSequence) {
      if (value_length < 4)
        return false;
      const uint32_t value = LoadBE32(p + at + 2);
      if (type == kHeadTlvPadding) {
        *padding = value;
      } else {
        first_packet_seq_ = value;
        if (value == 0) {
          LOG(WARNING) << ToString()
                       << "corrupted frame received, first_packet_seq = 0.";
        }
      }
    }
    offset += value_length + 2;
  }
  *head_length = static_cast<int>(tlv_length + 4);
  frame->reference_frame_index = p[0];
  frame->rotation = RotationFromCode(p[1]);
  // Profile and codec are both derived from the same byte.
  frame->profile =
      static_cast<int32_t>(internal::GetVideoProfileFromProtoValue(p[2]));
  frame->codec =
      static_cast<int32_t>(internal::GetVideoCodecFromProtoValue(p[2]));
  return true;
}

mav_base::Optional<mavel::video::VideoFrame> PacketGroup::GetFrame() {
  if (!completed_)
    return mav_base::nullopt;
  mavel::video::VideoFrame frame;
  frame.frame_index = static_cast<uint64_t>(frame_index_);
  frame.pts = static_cast<int64_t>(timestamp_);
  frame.frame_type = frame_type_;
  frame.gop_index = static_cast<uint64_t>(gop_index_);
  frame.receive_time = receive_time_;
  int head_length = 0;
  int64_t padding = 0;
  const bool valid = ParseFrameHead(&frame, &head_length, &padding);
  // Must follow ParseFrameHead, which can change this number.
  frame.first_packet_seq = first_packet_seq_;
  const int64_t length = packet_length_;
  // Three packets of 1000 bytes with a head of 10 and a padding of 100 leave 2890 bytes. The
  // 64-bit type holds a padding value of up to 32 bits without overflow.
  const int64_t size =
      static_cast<int64_t>(raw_count_) * length - head_length - padding;
  if (valid && size <= 0) {
    LOG(WARNING) << ToString()
                 << "Invalid video frame observed, first_packet_seq:"
                 << first_packet_seq_;
    return mav_base::nullopt;
  }
  // The total alone is not enough: with three 1000-byte packets, a padding of 2000 leaves a
  // positive size, yet cutting it from the last packet would wrap the unsigned end offset below.
  // Unlike an empty frame, this case is also reported to the depacketizer.
  if (!valid || head_length > length || padding > length) {
    LOG(WARNING) << ToString() << "Invalid packet data: [" << Hex(raw_[0].bytes)
                 << "] frame_head_length(" << head_length
                 << ") or padding size(" << padding
                 << ") observed. packet_size(" << length
                 << "), first_packet_seq:" << first_packet_seq_;
    if (depacketizer_)
      depacketizer_->NotifyParsePacketError();
    return mav_base::nullopt;
  }
  mavel::CopyOnWriteBuffer payload(0, static_cast<size_t>(size));
  const size_t head = static_cast<size_t>(head_length);
  const size_t pad = static_cast<size_t>(padding);
  const size_t packet = static_cast<size_t>(length);
  // The head is cut only from the first packet and the padding only from the last. When one packet
  // is both, the positive size checked above ensures that begin stays below end.
  for (int k = 0; k < raw_count_; ++k) {
    const uint8_t* p = raw_[static_cast<size_t>(k)].bytes.cdata();
    size_t begin = k == 0 ? head : 0;
    size_t end = packet;
    if (k + 1 == raw_count_)
      end -= pad;
    payload.AppendData(p + begin, end - begin);
  }
  frame.data = std::move(payload);
  return frame;
}

}  // namespace vexa
