/*
 * Copies audio packets into fixed blocks until a group is full, then encodes the group and hands
 * the finished FEC packets to the client. SetRatio only stores the wanted shape; PutPacket takes
 * it over with a group's first packet, so a group keeps one shape from start to end.
 * EnsureEncodedPacketSent belongs after each PutPacket that returns true, as it sets the count
 * back to zero for the next group.
 */
#include "vexa/audio/sonq/fec_encoder.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace vexa {
namespace audio {

FecEncoder::FecEncoder(Client* client) : client_(client) {}

FecEncoder::~FecEncoder() = default;

bool FecEncoder::SetRatio(int k, int m) {
  // Tested before the caps, which still keep m within 2 k: 12 and 24 become 10 and 20.
  if (2 * k < m) {
    LOG(ERROR) << "Set audio FEC ratio larger than 200% is not allowed";
    return false;
  }
  k_ = std::min(k, zymavel::kRsMaxSources);
  m_ = std::min(m, zymavel::kRsMaxParities);
  return true;
}

bool FecEncoder::PutPacket(const mavel::audio::AudioPacket* packet) {
  if (!packet || packet->payload.empty())
    return false;
  const size_t size = packet->payload.size();
  if (size > kMaxProtectedPacketSize) {
    LOG(ERROR) << "audio packet size is too big: " << size
               << " max: " << kMaxProtectedPacketSize;
    return false;
  }
  if (collected_ == 0) {
    length_ = 0;
    group_k_ = k_;
    group_m_ = m_;
    if (group_k_ <= 0 || group_m_ <= 0)
      return false;
  }
  const int slot = collected_ % zymavel::kRsMaxSources;
  uint8_t* block = sources_ + slot * zymavel::kRsBlockSize;
  memcpy(block, packet->payload.cdata(), size);
  // Parity runs over the longest packet's length, so shorter blocks need zeros there instead of
  // bytes left from an earlier group.
  memset(block + size, 0, zymavel::kRsBlockSize - size);
  sequences_[slot] = packet->metadata.sequence_number;
  ++collected_;
  length_ = std::max(length_, static_cast<int>(size));
  return collected_ == group_k_;
}

void FecEncoder::EnsureEncodedPacketSent(
    const mavel::audio::AudioPacketMetadata& description,
    uint32_t timestamp_ms) {
  if (collected_ == 0 || collected_ != group_k_)
    return;
  // Reset before encoding, so a group that fails is dropped and does not hold up the next one.
  collected_ = 0;
  const int k = group_k_;
  const int m = group_m_;
  const int parities = std::min(m, k);
  if (encoder_.enRSEncodeProcess(sources_, parity_, k, parities, length_) !=
      zymavel::kRsOk) {
    LOG(ERROR) << "RSEncode failed";
    return;
  }
  for (int e = 0; e < m; ++e) {
    if (k < 1 || k > zymavel::kRsMaxSources || length_ < 1 ||
        length_ > zymavel::kRsMaxFrameLength || k + (e % k) > 29 ||
        parities > zymavel::kRsMaxParities || k + parities >= 30) {
      LOG(ERROR) << "Validate FEC header failed";
      return;
    }
    // Only the first k rounds build frames; later ones resend them through e % k. With k = 2 and m
    // = 4, blocks 2, 3, 2, 3 go out.
    if (e < k) {
      zymavel::FECHeader header;
      header.length = static_cast<uint16_t>(length_);
      header.block_index = static_cast<uint8_t>(k + e);
      header.k = static_cast<uint8_t>(k);
      header.m = static_cast<uint8_t>(parities);
      header.first_sequence = sequences_[e];
      header.frame_type = 1;
      zymavel::CRSDataGroupSend::vFmtEncodeHeader(
          header, 1, length_, frames_ + e * zymavel::kRsBlockSize,
          parity_ + e * zymavel::kRsBlockSize);
    }
    auto fec = std::make_unique<mavel::audio::AudioPacket>();
    fec->metadata = description;
    fec->type = mavel::audio::kAudioPacketTypeFec;
    fec->timestamp = timestamp_ms;
    fec->payload.SetData(frames_ + (e % k) * zymavel::kRsBlockSize,
                         static_cast<size_t>(length_) +
                             zymavel::kRsFrameOverhead);
    client_->OnFecPacketGenerated(std::move(fec));
  }
}

}  // namespace audio
}  // namespace vexa
