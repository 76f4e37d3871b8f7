/*
 * Builds a UDT v3 packet in place: each setter writes at an offset fixed by the extension length L
 * given to the constructor. Two things move as the calls go on: the TLV write position, and the
 * video payload offset, which depends on whether a slice item and a frame head were written. End
 * uses the final offset to place the end byte and cut the buffer. The static functions do the same
 * size arithmetic ahead of time, or patch a packet that is already built.
 */
#include "vexa/udt/udt_packetizer.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "vexa/internal/ntp_reliability.h"
#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

// Audio: header, TLVs, control header and end byte around the payload.
constexpr size_t kAudioOverhead = 38;
// Video: room for the largest headers (video header, slice and FEC-kind
// items, frame head).
constexpr size_t kVideoOverhead = 68;
constexpr size_t kControlHeaderSize = 6;
constexpr size_t kVideoHeaderSize = 6;
constexpr size_t kExtItemSize = 4;
constexpr size_t kFrameHeaderSize = 16;
constexpr uint8_t kStartByte = 0x07;
constexpr uint8_t kEndByte = 0x08;

// Payload offsets relative to L: audio after the control header; video
// after the video header and the FEC-kind item, then the slice item and the
// frame head when present.
constexpr size_t kAudioPayloadOffset = 37;
constexpr size_t kVideoPayloadOffset = 47;
constexpr size_t kVideoFirstPayloadOffset = 63;

// 68 is 31 bytes up to the TLVs, 6 of control header, 6 of video header, 4 for the slice item, 4
// for the FEC-kind item, 16 of frame head and 1 end byte. Audio needs 31 + 6 + 1 = 38.
size_t BufferSize(uint64_t payload_size, uint32_t ext_length, bool audio) {
  return payload_size + ext_length + (audio ? kAudioOverhead : kVideoOverhead);
}

size_t SliceBytes(bool several_slices) {
  return several_slices ? kExtItemSize : 0;
}

}  // namespace

// The offsets build on one another in member declaration order, so that order in the class must be
// kept. A negative extra_capacity counts as 0; cast to size_t unclamped, it would become a huge
// reservation.
UdtPacketizer::UdtPacketizer(uint64_t payload_size,
                             int extra_capacity,
                             uint32_t ext_length,
                             bool audio)
    : payload_size_(payload_size),
      buffer_(BufferSize(payload_size, ext_length, audio),
              BufferSize(payload_size, ext_length, audio) +
                  static_cast<size_t>(std::max(extra_capacity, 0))),
      audio_(audio),
      ext_length_(ext_length),
      control_header_offset_(ext_length + udt::kUdtV3ExtOffset),
      video_header_offset_(control_header_offset_ + kControlHeaderSize),
      ext_items_offset_(video_header_offset_ + kVideoHeaderSize) {
  memset(buffer_.data(), 0, buffer_.capacity());
}

UdtPacketizer::UdtPacketizer(const UdtPacketizer& other) = default;
UdtPacketizer::UdtPacketizer(UdtPacketizer&& other) noexcept = default;
UdtPacketizer& UdtPacketizer::operator=(const UdtPacketizer& other) = default;
UdtPacketizer& UdtPacketizer::operator=(UdtPacketizer&& other) noexcept =
    default;
UdtPacketizer::~UdtPacketizer() = default;

UdtPacketizer& UdtPacketizer::Start() {
  buffer_.data()[0] = kStartByte;
  return *this;
}

// Signed ids go out as their bit pattern, so -1 becomes 0xFFFFFFFF. The extension length written
// is the constructor's value, not a count of the TLVs appended, so the two must agree for a reader
// to find the control header.
UdtPacketizer& UdtPacketizer::SetUdtHeader(int64_t tinyid,
                                           int room_id,
                                           int location_id,
                                           int command,
                                           uint32_t mixed_sequence,
                                           uint32_t sequence) {
  uint8_t* p = buffer_.data();
  udt::StoreBE16(p + 1, static_cast<uint16_t>(buffer_.size()));
  udt::StoreBE32(p + 3, mixed_sequence);
  udt::StoreBE16(p + 7, static_cast<uint16_t>(command));
  udt::StoreBE64(p + 9, static_cast<uint64_t>(tinyid));
  udt::StoreBE32(p + 17, static_cast<uint32_t>(room_id));
  udt::StoreBE32(p + 21, static_cast<uint32_t>(location_id));
  udt::StoreBE32(p + 25, sequence);
  udt::StoreBE16(p + 29, static_cast<uint16_t>(ext_length_));
  mixed_sequence_ = mixed_sequence;
  sequence_ = sequence;
  return *this;
}

void UdtPacketizer::AppendTlv(uint16_t type,
                              const uint8_t* value,
                              size_t length) {
  // tlv_position_ starts at byte 31 and moves past each TLV, so call order is wire order. Nothing
  // here compares it with ext_length_: a TLV running past the block would be overwritten by the
  // control header set later.
  uint8_t* p = buffer_.data() + tlv_position_;
  udt::StoreBE16(p, type);
  udt::StoreBE16(p + 2, static_cast<uint16_t>(length));
  // The encryption marker passes a null value with length 0, and memcpy must not be given a null
  // pointer even for zero bytes.
  if (length)
    memcpy(p + 4, value, length);
  tlv_position_ += 4 + length;
}

UdtPacketizer& UdtPacketizer::SetUdtHeaderTlvNtpTimestamp(
    uint64_t network_time_ms) {
  uint8_t value[2];
  // The value wraps every 65,536 ms: 1,000,000 ms is sent as 16,960. Both TLV types take 6 bytes,
  // so the extension length does not depend on the reliability state.
  udt::StoreBE16(value, static_cast<uint16_t>(network_time_ms));
  AppendTlv(internal::GetIsNtpResultReliable() ? udt::kTlvReliableSendTime
                                               : udt::kTlvSendTime,
            value, sizeof(value));
  return *this;
}

UdtPacketizer& UdtPacketizer::SetUdtHeaderTlvSvcInfo(bool enabled,
                                                     uint8_t svc) {
  if (enabled)
    AppendTlv(udt::kTlvSvcInfo, &svc, 1);
  return *this;
}

UdtPacketizer& UdtPacketizer::SetUdtHeaderTlvCustomEncryption(bool enabled) {
  if (enabled)
    AppendTlv(udt::kTlvCustomEncryption, nullptr, 0);
  return *this;
}

UdtPacketizer& UdtPacketizer::SetUdtHeaderTlvAudioExtendData(
    const mavel::CopyOnWriteBuffer& data,
    udt::Udtv3ExtHeadTlvType type) {
  if (!data.empty())
    AppendTlv(type, data.cdata(), data.size());
  return *this;
}

UdtPacketizer& UdtPacketizer::SetControlHeader(uint32_t timestamp,
                                               int stream_type,
                                               int frame_type) {
  uint8_t* p = buffer_.data() + control_header_offset_;
  udt::StoreBE32(p, timestamp);
  p[4] = static_cast<uint8_t>(stream_type);
  p[5] = static_cast<uint8_t>(frame_type);
  return *this;
}

UdtPacketizer& UdtPacketizer::SetRtpHeader(uint8_t index,
                                           uint8_t raw_count,
                                           uint8_t fec_count,
                                           uint8_t ext_flag,
                                           uint8_t frame_index,
                                           uint8_t gop_index) {
  uint8_t* p = buffer_.data() + video_header_offset_;
  p[0] = index;
  p[1] = raw_count;
  p[2] = fec_count;
  p[3] = ext_flag;
  p[4] = frame_index;
  p[5] = gop_index;
  // With raw_count 5 and fec_count 2, indices 0 to 4 are raw packets, and 5 and 6 are FEC.
  is_fec_ = index >= raw_count;
  return *this;
}

UdtPacketizer& UdtPacketizer::SetRtpExtHeader(uint8_t slice_index,
                                              uint8_t slice_count) {
  uint8_t* p = buffer_.data() + ext_items_offset_;
  // SetFrameHeader and PayloadOffset read this flag, so this call has to come before them. Without
  // a slice item the FEC-kind item sits at L + 43, with one at L + 47.
  has_slice_item_ = slice_count > 1;
  if (has_slice_item_) {
    const uint8_t slice_item[kExtItemSize] = {4, 1, slice_count, slice_index};
    memcpy(p, slice_item, kExtItemSize);
    p += kExtItemSize;
  }
  // Value 1: the group's FEC packets use the Cauchy matrix.
  const uint8_t fec_kind_item[kExtItemSize] = {4, 4, 1, 0};
  memcpy(p, fec_kind_item, kExtItemSize);
  return *this;
}

UdtPacketizer& UdtPacketizer::SetFrameHeader(uint8_t reference_frame_index,
                                             uint8_t rotation,
                                             uint8_t profile_and_codec,
                                             uint32_t first_packet_sequence,
                                             uint32_t zero_padding_bytes) {
  // The frame head follows the FEC-kind item, at L + 47, or at L + 51 after a slice item.
  uint8_t* p = buffer_.data() + ext_items_offset_ + kExtItemSize +
               SliceBytes(has_slice_item_);
  p[0] = reference_frame_index;
  p[1] = rotation;
  p[2] = profile_and_codec;
  // Byte count of the tagged items: tag 3 (padding) and tag 16 (first
  // sequence of the group), u32 each.
  p[3] = kFrameHeaderSize - 4;
  p[4] = 3;
  p[5] = 4;
  udt::StoreBE32(p + 6, zero_padding_bytes);
  p[10] = 16;
  p[11] = 4;
  udt::StoreBE32(p + 12, first_packet_sequence);
  // Moves the payload 16 bytes further for SetPayload and End, which is why the frame head must be
  // written before either of them.
  has_frame_header_ = true;
  return *this;
}

size_t UdtPacketizer::PayloadOffset() const {
  if (audio_)
    return ext_length_ + kAudioPayloadOffset;
  return ext_length_ +
         (has_frame_header_ ? kVideoFirstPayloadOffset : kVideoPayloadOffset) +
         SliceBytes(has_slice_item_);
}

// The length is not stored: End places the end byte by the constructor's payload_size_. A shorter
// payload leaves zero bytes in between, and a longer one is cut.
UdtPacketizer& UdtPacketizer::SetPayload(const uint8_t* data, size_t length) {
  if (length)
    memcpy(buffer_.data() + PayloadOffset(), data, length);
  return *this;
}

UdtPacketizer& UdtPacketizer::End() {
  // A video buffer for 1,000 payload bytes and L = 6 starts at 1,074 bytes. Without slice item and
  // frame head the payload starts at 53, the end byte is at 1,053 and the final size is 1,054.
  const size_t end = PayloadOffset() + payload_size_;
  buffer_.data()[end] = kEndByte;
  buffer_.SetSize(end + 1);
  UpdateLength(&buffer_);
  return *this;
}

// static
void UdtPacketizer::UpdateLength(mavel::CopyOnWriteBuffer* packet) {
  // The length field is bytes 1 and 2, so a shorter buffer has no room for it and is left alone.
  if (packet->size() < 3)
    return;
  udt::StoreBE16(packet->data() + 1, static_cast<uint16_t>(packet->size()));
}

// static
uint32_t UdtPacketizer::GetUdtV3ExtHeadLength(uint32_t custom_encryption,
                                              bool svc,
                                              size_t size_1000,
                                              size_t size_10004,
                                              size_t size_1008) {
  // The send-time TLV is always there.
  uint32_t length = 6 + (svc ? 5 : 0) + 4 * custom_encryption;
  for (size_t size : {size_1000, size_10004, size_1008}) {
    // An empty buffer gets no TLV from SetUdtHeaderTlvAudioExtendData, so its 4 header bytes are
    // not counted either.
    if (size)
      length += static_cast<uint32_t>(size + 4);
  }
  return length;
}

// static
int UdtPacketizer::GetVideoPacketPayloadSize(bool several_slices,
                                             bool first_packet,
                                             int packet_size,
                                             uint32_t ext_length) {
  const size_t headers =
      ext_length +
      (first_packet ? kVideoFirstPayloadOffset : kVideoPayloadOffset) +
      SliceBytes(several_slices);
  // The 1 is the end byte. For packet_size 1200 and L = 6, a first packet with several slices
  // holds 1200 - 73 - 1 = 1126 bytes, a later one without slices 1146. The cast keeps the
  // arithmetic signed, so a packet_size below the overhead gives a negative result.
  return packet_size - static_cast<int>(headers) - 1;
}

// static
int UdtPacketizer::GetVideoFecPayloadOffset(bool several_slices,
                                            uint32_t ext_length) {
  // Equals PayloadOffset for a video packet without a frame head, so the two must change together.
  return static_cast<int>(ext_length + kVideoPayloadOffset +
                          SliceBytes(several_slices));
}

// static
void UdtPacketizer::MarkArqFlag(UdtPacketizer* packetizer) {
  // Overwrites the command in place; the size and both sequence numbers stay as they were, so no
  // length update is needed.
  udt::StoreBE16(packetizer->buffer_.data() + 7, kCommandRetransmit);
}

// static
bool UdtPacketizer::MarkBandwidthProbeFlag(mavel::CopyOnWriteBuffer* packet) {
  PacketInfo info;
  // Parsing guarantees at least 38 bytes, so the size passed to memmove below cannot wrap, and it
  // supplies the current extension length.
  if (!ParsePacket(*packet, &info) || info.kind != kPacketTypeUdtV3)
    return false;
  const size_t size = packet->size();
  // The extension is shorter than the packet, so this one check covers both 16-bit lengths.
  if (size + 4 > UINT16_MAX)
    return false;
  packet->SetSize(size + 4);
  uint8_t* p = packet->data();
  // The ranges overlap, hence memmove. For size 100 and L = 6, bytes 31 to 99 move to 35 to 103,
  // the lengths become 104 and 10, and the marker fills bytes 31 to 34.
  memmove(p + udt::kUdtV3ExtOffset + 4, p + udt::kUdtV3ExtOffset,
          size - udt::kUdtV3ExtOffset);
  udt::StoreBE16(p + 1, static_cast<uint16_t>(size + 4));
  udt::StoreBE16(p + 29, static_cast<uint16_t>(info.ext_length + 4));
  udt::StoreBE16(p + udt::kUdtV3ExtOffset, udt::kTlvBandwidthProbe);
  udt::StoreBE16(p + udt::kUdtV3ExtOffset + 2, 0);
  return true;
}

}  // namespace vexa
