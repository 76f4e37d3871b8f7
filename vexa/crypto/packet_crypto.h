// PacketCrypto: encrypts or decrypts the payload of one finished room
// packet (signal body or media payload) in place with AES-128-GCM under the
// room key; the header stays in the clear and supplies the nonce.
//
// The wire is kept as the servers speak it, weaknesses included:
// - A media nonce is bytes 3-14 (mixed sequence, command, six bytes of the
//   tinyid) and carries no stream type, while each stream type counts its
//   own mixed sequence under the one room key: an audio and a video packet
//   of equal mixed sequence from one sender reuse a nonce.
// - A signal nonce is the head-length field and the first 8 head bytes.
// - No additional data: headers (TLVs, lengths, bytes 15 on) are not
//   authenticated.
//
// Owned by one object (signal manager, remote channel manager, a local
// channel) and used on its thread only; a new key comes through SetKey on
// that thread.
#ifndef VEXA_CRYPTO_PACKET_CRYPTO_H_
#define VEXA_CRYPTO_PACKET_CRYPTO_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "mavel_base/core/buffer.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

class AesCrypto;

class PacketCrypto {
 public:
  enum CryptoMode { kEncrypt, kDecrypt };
  using Iv = std::array<uint8_t, 12>;

  PacketCrypto();
  PacketCrypto(const PacketCrypto&) = delete;
  PacketCrypto& operator=(const PacketCrypto&) = delete;
  ~PacketCrypto();

  // A key that is not 16 bytes or a tag length outside 4..16 is stored but
  // makes every Encrypt and Decrypt fail.
  void SetKey(const std::string& key, int tag_length);
  const std::string& key() const { return key_; }
  int tag_length() const { return tag_length_; }

  // Each returns false and leaves the packet unchanged when it does not
  // parse, the key is unusable, the sealed media packet would pass 65,535
  // bytes (its total length is a u16), the payload is shorter than the tag
  // (decrypt) or the tag does not verify. On success the payload grows
  // (encrypt) or shrinks (decrypt) by the tag length, and the body length
  // (signal) or the total length (media) is rewritten.
  bool Encrypt(mavel::CopyOnWriteBuffer* packet);
  bool Decrypt(mavel::CopyOnWriteBuffer* packet);
  // The same for a packet the caller parsed already; `info` is
  // ParsePacket's result for `packet`.
  bool Decrypt(mavel::CopyOnWriteBuffer* packet, const PacketInfo& info);
  bool DoEncrypOrDecrypt(mavel::CopyOnWriteBuffer* packet, CryptoMode mode);

  // The nonce of a parsed packet; none for an unknown kind or a parse result
  // that does not fit the packet. A signal head shorter than 8 bytes is
  // padded with zero bytes.
  static std::optional<Iv> GetIV(const uint8_t* data,
                                 size_t size,
                                 const PacketInfo& info);

 private:
  std::string key_;
  int tag_length_ = 0;
  // Null until SetKey.
  std::unique_ptr<AesCrypto> aes_;
  // The sealed payload, reused from packet to packet (a packet is opened
  // straight into its new buffer).
  mavel::BufferT<uint8_t> scratch_;
};

}  // namespace vexa

#endif  // VEXA_CRYPTO_PACKET_CRYPTO_H_
