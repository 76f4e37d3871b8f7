/*
 * Turns one encoded frame into finished packets. PacketizeFrame picks the priority, recomputes
 * `ext_length_` and cuts a large frame into slices; PacketizeSlice sizes each slice, builds its
 * raw packets, then its FEC packets, fills in the parity and hands them all to the client. The
 * Calc methods feed one another: the raw count decides the FEC count and the packet size, and the
 * packet size decides the padding. The sizes are measured through Overhead, which reads
 * `ext_length_`, so that field has to match the frame before they are computed.
 */
#include "vexa/video/video_packetizer.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "mavel_base/core/pts.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {

namespace {

// Counted once per slice, because only packet 0 carries a frame header.
constexpr unsigned kFrameHeaderSize = 16;
constexpr unsigned kTargetPacketSize = 1200;
// Floor for the bytes per packet when CalcRawPacketCount splits for FEC: at a ratio of 20 a
// 500-byte slice becomes 2 packets, not 5.
constexpr unsigned kMinFecPayload = 400;

// Rounds up, so CeilDiv(3016, 1152) is 3. `b` must not be 0.
unsigned CeilDiv(unsigned a, unsigned b) {
  return (a + b - 1) / b;
}

bool IsKey(const mavel::video::VideoFrame& frame) {
  return mavel::video::IsKeyFrameType(frame.frame_type);
}

}  // namespace

// Starts `ext_length_` at the value for no custom encryption and no SVC, so the Calc methods give
// usable sizes before the first frame.
VideoPacketizer::VideoPacketizer(StreamType stream_type, Client* client)
    : stream_type_(stream_type),
      client_(client),
      fec_(true),
      ext_length_(UdtPacketizer::GetUdtV3ExtHeadLength(0, false, 0, 0, 0)) {}

VideoPacketizer::~VideoPacketizer() = default;

// A null argument leaves the values set earlier in place. Both records are copied, so a later
// change to them needs another call.
void VideoPacketizer::SetInfo(const internal::SelfSettings* self,
                              const internal::CryptoState* crypto) {
  if (self) {
    tinyid_ = self->tinyid;
    room_id_ = self->room_id;
    location_id_ = self->location_id;
  }
  if (crypto)
    crypto_ = *crypto;
}

void VideoPacketizer::SetFecRatio(unsigned key_frame_ratio,
                                  unsigned other_ratio) {
  key_frame_ratio_ = std::min(key_frame_ratio, 100u);
  other_ratio_ = std::min(other_ratio, 100u);
}

void VideoPacketizer::SetCustomEncryption(bool enabled) {
  custom_encryption_ = enabled;
}

void VideoPacketizer::SetChorusParam(const ChorusParam& param) {
  chorus_ = param;
}

// Added in CalcPacketSize and subtracted again for capacity, padding and parity length; these
// agree only while `ext_length_` stays the same through a slice.
unsigned VideoPacketizer::Overhead(bool multi_slice) const {
  return ext_length_ + 48 + (multi_slice ? 4 : 0);
}

// Returns at least 1, even for an empty slice, because CalcPacketSize divides by the result.
unsigned VideoPacketizer::CalcRawPacketCount(bool multi_slice,
                                             bool key_frame,
                                             unsigned size) const {
  const unsigned payload = kTargetPacketSize - Overhead(multi_slice);
  unsigned n = CeilDiv(size + kFrameHeaderSize, payload);
  const unsigned ratio = key_frame ? key_frame_ratio_ : other_ratio_;
  // One FEC packet at this ratio should cover 100 / ratio raw packets, so a slice with fewer is
  // split further. With an Overhead of 48 and a ratio of 20, 3000 bytes need CeilDiv(3016, 1152) =
  // 3 packets; 5 is more than 3, so q is 600 and n becomes 5, for which one FEC packet is exactly
  // 20 percent. Ratios above 50 give 1 here and never split.
  if (ratio > 0 && 100 / ratio > n) {
    const unsigned q = std::max(size / (100 / ratio), kMinFecPayload);
    n = std::max(CeilDiv(size, q), 1u);
  }
  return n;
}

unsigned VideoPacketizer::CalcFecPacketCount(bool key_frame,
                                             unsigned raw_count) const {
  const unsigned ratio = key_frame ? key_frame_ratio_ : other_ratio_;
  if (ratio == 0)
    return 0;
  // Rounds up, so any ratio above 0 yields a FEC packet: 30 percent of 5 raw packets is 1.5 and
  // gives 2.
  const unsigned m = CeilDiv(ratio * raw_count, 100);
  return std::min(std::max(m, 1u), raw_count);
}

unsigned VideoPacketizer::CalcPacketSize(bool multi_slice,
                                         unsigned size,
                                         unsigned raw_count) const {
  // Sizes every packet of the slice alike, which the parity needs. 3000 bytes in 5 packets with an
  // Overhead of 48 give 48 + CeilDiv(3016, 5) = 652.
  return Overhead(multi_slice) + CeilDiv(size + kFrameHeaderSize, raw_count);
}

unsigned VideoPacketizer::CalcZeroPaddingSize(bool multi_slice,
                                              unsigned size,
                                              unsigned packet_size,
                                              unsigned raw_count) const {
  // The room that rounding up leaves unused: 652 - 48 = 604 bytes in each of 5 packets is 3020,
  // less 3016 used, so 4. It cannot go below 0 when `packet_size` comes from CalcPacketSize with
  // the same arguments.
  const unsigned capacity = packet_size - Overhead(multi_slice);
  return capacity * raw_count - kFrameHeaderSize - size;
}

void VideoPacketizer::PacketizeFrame(
    std::unique_ptr<mavel::video::VideoFrame> frame) {
  if (!frame)
    return;
  const size_t size = frame->data.size();
  size_t slice_count = 1;
  size_t slice_size = size;
  // Slices are cut evenly instead of filled one by one: 300000 bytes make 3 slices of 100000.
  if (size > kMaxSliceSize) {
    slice_count = (size + kMaxSliceSize - 1) / kMaxSliceSize;
    slice_size = size / slice_count;
  }
  udt::PacketPriority priority = udt::kPacketPriorityHigh;
  if (!IsKey(*frame)) {
    priority = frame->frame_index < 8 ? udt::kPacketPriorityMedium
                                      : udt::kPacketPriorityLow;
  }
  // Depends on the frame's SVC flag and the encryption switch, so it is renewed per frame.
  // PacketizeSlice uses whatever value is stored here and does not refresh it.
  ext_length_ = UdtPacketizer::GetUdtV3ExtHeadLength(custom_encryption_,
                                                     frame->svc, 0, 0, 0);
  if (slice_count == 1) {
    PacketizeSlice(1, 0, std::move(frame), priority);
    return;
  }
  for (size_t i = 0; i < slice_count; ++i) {
    const size_t offset = i * slice_size;
    // The last slice also takes the remainder of the division, so no byte is lost.
    const size_t length = i + 1 == slice_count ? size - offset : slice_size;
    // Each slice is a copy of the frame with its data replaced, so pts, type, indexes and SVC info
    // are the same in all slices.
    auto slice = std::make_unique<mavel::video::VideoFrame>(*frame);
    slice->data = frame->data.Slice(offset, length);
    PacketizeSlice(static_cast<unsigned>(slice_count), static_cast<unsigned>(i),
                   std::move(slice), priority);
  }
}

void VideoPacketizer::PacketizeSlice(
    unsigned slice_count,
    unsigned slice_index,
    std::unique_ptr<mavel::video::VideoFrame> slice,
    udt::PacketPriority priority) {
  const bool multi = slice_count > 1;
  const bool key = IsKey(*slice);
  const unsigned size = static_cast<unsigned>(slice->data.size());
  const unsigned n = CalcRawPacketCount(multi, key, size);
  const unsigned m = CalcFecPacketCount(key, n);
  const unsigned packet_size = CalcPacketSize(multi, size, n);
  const unsigned padding = CalcZeroPaddingSize(multi, size, packet_size, n);
  const int first_capacity = UdtPacketizer::GetVideoPacketPayloadSize(
      multi, true, static_cast<int>(packet_size), ext_length_);
  const int capacity = UdtPacketizer::GetVideoPacketPayloadSize(
      multi, false, static_cast<int>(packet_size), ext_length_);
  // Handed to each packet apart from its capacity; `packet_size` does not include the tag.
  const int extra = crypto_.enabled ? static_cast<int>(crypto_.tag_length) : 0;
  const uint32_t timestamp = static_cast<uint32_t>(slice->pts);
  const uint8_t ext_flag = multi ? 12 : 11;
  const uint8_t frame_index = static_cast<uint8_t>(slice->frame_index);
  const uint8_t gop_index = static_cast<uint8_t>(slice->gop_index);

  // Read once, so all packets of the slice carry the same time.
  uint64_t ntp_ms = internal::GetNtpTime();
  if (chorus_.enabled) {
    // Moves the stamp from now to the frame's own time: a pts 40 ms behind the PTS clock gives a
    // stamp 40 ms earlier. A negative difference wraps in the unsigned cast, and the addition
    // wraps it back to the right value.
    ntp_ms += static_cast<uint64_t>(slice->pts -
                                    static_cast<int64_t>(mavel::PTS::NowMs()));
  }

  // Shared by raw and FEC packets, so both announce the same n, m, timestamp and slice position;
  // only command, index and sequence numbers differ.
  auto write_headers = [&](UdtPacketizer* p, int command, uint8_t index,
                           uint32_t mixed, uint32_t sequence) {
    p->Start()
        .SetUdtHeader(static_cast<int64_t>(tinyid_), static_cast<int>(room_id_),
                      static_cast<int>(location_id_), command, mixed, sequence)
        .SetUdtHeaderTlvNtpTimestamp(ntp_ms)
        .SetUdtHeaderTlvSvcInfo(slice->svc, slice->svc_info)
        .SetUdtHeaderTlvCustomEncryption(custom_encryption_)
        .SetControlHeader(
            timestamp, stream_type_,
            static_cast<int>(internal::GetProtoValueFromVideoFrameType(
                static_cast<uint32_t>(slice->frame_type))))
        .SetRtpHeader(index, static_cast<uint8_t>(n), static_cast<uint8_t>(m),
                      ext_flag, frame_index, gop_index)
        .SetRtpExtHeader(static_cast<uint8_t>(slice_index),
                         static_cast<uint8_t>(slice_count));
    p->set_frame_timestamp(timestamp);
  };

  std::vector<std::unique_ptr<UdtPacketizer>> raw;
  raw.reserve(n);
  const uint8_t* bytes = slice->data.cdata();
  unsigned offset = 0;
  uint32_t first_sequence = 0;
  for (unsigned k = 0; k < n; ++k) {
    const int cap = k == 0 ? first_capacity : capacity;
    auto packet = std::make_unique<UdtPacketizer>(static_cast<uint64_t>(cap),
                                                  extra, ext_length_, false);
    // Sequence numbers are drawn in the order the packets are later handed over, raw before FEC,
    // so the mixed numbers follow the sending order.
    const uint32_t sequence = client_->NextRawSequence(stream_type_);
    const uint32_t mixed = client_->NextMixedSequence(stream_type_);
    if (k == 0)
      first_sequence = sequence;
    write_headers(packet.get(), UdtPacketizer::kCommandMedia,
                  static_cast<uint8_t>(k), mixed, sequence);
    if (k == 0) {
      packet->SetFrameHeader(
          static_cast<uint8_t>(slice->reference_frame_index),
          static_cast<uint8_t>(
              internal::GetProtoValueFromVideoRotation(slice->rotation)),
          static_cast<uint8_t>(internal::GetProtoValueFromVideoProfileAndCodec(
              static_cast<uint32_t>(slice->profile),
              static_cast<uint32_t>(slice->codec))),
          first_sequence, padding);
    }
    // Bounds the copy by the bytes left and treats a negative capacity as 0. An empty frame still
    // sends one packet, with a frame header and no payload.
    const unsigned take =
        std::min(size - offset, static_cast<unsigned>(std::max(cap, 0)));
    if (take > 0)
      packet->SetPayload(bytes + offset, take);
    offset += take;
    packet->End();
    raw.push_back(std::move(packet));
  }

  std::vector<std::unique_ptr<UdtPacketizer>> fec;
  fec.reserve(m);
  for (unsigned j = 0; j < m; ++j) {
    auto packet = std::make_unique<UdtPacketizer>(
        static_cast<uint64_t>(capacity), extra, ext_length_, false);
    const uint32_t sequence = client_->NextFecSequence(stream_type_);
    const uint32_t mixed = client_->NextMixedSequence(stream_type_);
    // FEC indexes continue after the raw ones: with n = 5 the first FEC packet has index 5.
    write_headers(packet.get(), UdtPacketizer::kCommandFec,
                  static_cast<uint8_t>(n + j), mixed, sequence);
    packet->End();
    fec.push_back(std::move(packet));
  }

  // Runs after all raw packets are complete, because the parity is computed over their buffers.
  if (m > 0) {
    const size_t region = static_cast<size_t>(
        UdtPacketizer::GetVideoFecPayloadOffset(multi, ext_length_));
    const uint32_t length = packet_size - Overhead(multi);
    // XOR accumulates into the new packet's zeroed region. Raw bytes 5 and 3 give parity 6, and a
    // lost 5 comes back as 6 ^ 3.
    if (m == 1) {
      uint8_t* parity = fec[0]->mutable_buffer()->data() + region;
      for (const auto& packet : raw) {
        const uint8_t* data = packet->buffer().cdata() + region;
        for (uint32_t i = 0; i < length; ++i)
          parity[i] ^= data[i];
      }
    } else {
      std::vector<const uint8_t*> data(n);
      std::vector<uint8_t*> parity(m);
      for (unsigned k = 0; k < n; ++k)
        data[k] = raw[k]->buffer().cdata() + region;
      for (unsigned j = 0; j < m; ++j)
        parity[j] = fec[j]->mutable_buffer()->data() + region;
      // Within a slice's limits the code takes every shape; a refusal would
      // leave the parity zero, and the packets go out regardless.
      if (fec_.UpdateParams(static_cast<uint8_t>(n), static_cast<uint8_t>(m),
                            true)) {
        fec_.Encode(data, parity, length);
      }
    }
  }

  // Handing over moves the packets away, so it must come after the parity has read them.
  for (auto& packet : raw)
    client_->OnPacket(std::move(packet), priority);
  for (auto& packet : fec)
    client_->OnPacket(std::move(packet), priority);
}

}  // namespace vexa
