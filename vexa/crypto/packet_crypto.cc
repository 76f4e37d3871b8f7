#include "vexa/crypto/packet_crypto.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "vexa/crypto/aes_crypto.h"
#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

// Media nonce: mixed sequence, command, first six bytes of the tinyid.
constexpr size_t kMediaIvOffset = 3;
// Signal nonce: the head-length field, then up to 8 head bytes.
constexpr size_t kSignalHeadBytesInIv = 8;

}  // namespace

PacketCrypto::PacketCrypto() = default;
PacketCrypto::~PacketCrypto() = default;

void PacketCrypto::SetKey(const std::string& key, int tag_length) {
  key_ = key;
  tag_length_ = tag_length;
  aes_ = std::make_unique<AesCrypto>(
      reinterpret_cast<const uint8_t*>(key_.data()), key_.size(),
      tag_length < 0 ? 0 : static_cast<uint64_t>(tag_length));
}

bool PacketCrypto::Encrypt(mavel::CopyOnWriteBuffer* packet) {
  return DoEncrypOrDecrypt(packet, kEncrypt);
}

bool PacketCrypto::Decrypt(mavel::CopyOnWriteBuffer* packet) {
  PacketInfo info;
  if (!aes_ || !aes_->usable() || !ParsePacket(*packet, &info))
    return false;
  return Decrypt(packet, info);
}

bool PacketCrypto::Decrypt(mavel::CopyOnWriteBuffer* packet,
                           const PacketInfo& info) {
  if (!aes_ || !aes_->usable())
    return false;
  const uint8_t* data = packet->cdata();
  const size_t size = packet->size();
  const size_t tag_length = static_cast<size_t>(tag_length_);
  // The payload and the end byte after it lie within the packet.
  if (info.payload_offset >= size ||
      info.payload_length > size - info.payload_offset - 1 ||
      info.payload_length < tag_length) {
    return false;
  }
  // A media nonce is read where it stands in the header.
  std::optional<Iv> built_iv;
  const uint8_t* iv = data + kMediaIvOffset;
  if ((info.kind != kPacketTypeUdtV3 && info.kind != kPacketTypeOldMedia) ||
      size < kMediaIvOffset + sizeof(Iv)) {
    built_iv = GetIV(data, size, info);
    if (!built_iv)
      return false;
    iv = built_iv->data();
  }
  const size_t offset = info.payload_offset;
  const size_t opened_length = info.payload_length - tag_length;
  const size_t new_size = offset + opened_length + 1;
  if (info.kind != kPacketTypeSignal && new_size > UINT16_MAX)
    return false;
  // The header is copied and the payload opened straight into a new buffer:
  // the packet itself stays as it is until the tag verified, and a buffer
  // shared with the caller is not copied first.
  mavel::CopyOnWriteBuffer opened(new_size);
  uint8_t* out = opened.data();
  memcpy(out, data, offset);
  if (!aes_->Open(iv, data + offset, info.payload_length, out + offset)) {
    return false;
  }
  out[new_size - 1] = data[size - 1];
  if (info.kind == kPacketTypeSignal) {
    udt::StoreBE32(out + 5, static_cast<uint32_t>(opened_length));
  } else {
    udt::StoreBE16(out + 1, static_cast<uint16_t>(new_size));
  }
  *packet = std::move(opened);
  return true;
}

// static
std::optional<PacketCrypto::Iv> PacketCrypto::GetIV(const uint8_t* data,
                                                    size_t size,
                                                    const PacketInfo& info) {
  Iv iv{};
  switch (info.kind) {
    case kPacketTypeUdtV3:
    case kPacketTypeOldMedia:
      if (size < kMediaIvOffset + iv.size())
        return std::nullopt;
      memcpy(iv.data(), data + kMediaIvOffset, iv.size());
      return iv;
    case kPacketTypeSignal: {
      const size_t head_bytes =
          std::min<size_t>(info.head_length, kSignalHeadBytesInIv);
      if (size < 9 + head_bytes)
        return std::nullopt;
      memcpy(iv.data(), data + 1, 4);
      memcpy(iv.data() + 4, data + 9, head_bytes);
      return iv;
    }
    case kPacketTypeUnknown:
      break;
  }
  return std::nullopt;
}

bool PacketCrypto::DoEncrypOrDecrypt(mavel::CopyOnWriteBuffer* packet,
                                     CryptoMode mode) {
  if (mode == kDecrypt)
    return Decrypt(packet);
  if (!aes_ || !aes_->usable())
    return false;
  PacketInfo info;
  if (!ParsePacket(*packet, &info))
    return false;
  const uint8_t* data = packet->cdata();
  const std::optional<Iv> iv = GetIV(data, packet->size(), info);
  if (!iv)
    return false;
  const uint8_t end_byte = data[packet->size() - 1];
  const bool ok = aes_->Encrypt(iv->data(), data + info.payload_offset,
                                info.payload_length, &scratch_);
  if (!ok)
    return false;

  const size_t new_size = info.payload_offset + scratch_.size() + 1;
  if (info.kind == kPacketTypeSignal) {
    if (scratch_.size() > UINT32_MAX)
      return false;
  } else if (new_size > UINT16_MAX) {
    // The total length is a u16: a larger sealed packet would carry a wrong
    // one.
    return false;
  }
  packet->SetSize(new_size);
  uint8_t* out = packet->data();
  if (!scratch_.empty())
    memcpy(out + info.payload_offset, scratch_.data(), scratch_.size());
  out[new_size - 1] = end_byte;
  if (info.kind == kPacketTypeSignal) {
    udt::StoreBE32(out + 5, static_cast<uint32_t>(scratch_.size()));
  } else {
    udt::StoreBE16(out + 1, static_cast<uint16_t>(new_size));
  }
  return true;
}

}  // namespace vexa
