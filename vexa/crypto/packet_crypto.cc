#include "vexa/crypto/packet_crypto.h"

#include <string.h>

#include <algorithm>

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
  return DoEncrypOrDecrypt(packet, kDecrypt);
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
  const bool ok =
      aes_->AeadEncryptDecrypt(
          mode == kEncrypt ? AesCrypto::kEncrypt : AesCrypto::kDecrypt,
          iv->data(), data + info.payload_offset, info.payload_length,
          &scratch_);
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
