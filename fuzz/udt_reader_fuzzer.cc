// The room transport's reader on arbitrary datagrams.
//
// ParsePacket either fails or gives a payload (and for UDT v3 a TLV block)
// inside the datagram; the TLV walk never reads past its block; the nonce
// needs only bytes that are there; a failed decrypt leaves the packet as it
// was, and an encrypt-decrypt round trip gives it back; the bandwidth-probe
// flag keeps a UDT v3 packet parsable with the same payload.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "base/logging.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/udt/udt_packetizer.h"

namespace {

bool SameBytes(const mavel::CopyOnWriteBuffer& a,
               const uint8_t* data,
               size_t size) {
  return a.size() == size && (size == 0 || memcmp(a.cdata(), data, size) == 0);
}

vexa::PacketCrypto* Crypto(int tag_length) {
  static vexa::PacketCrypto* crypto8 = [] {
    auto* c = new vexa::PacketCrypto();
    c->SetKey("0123456789abcdef", 8);
    return c;
  }();
  static vexa::PacketCrypto* crypto16 = [] {
    auto* c = new vexa::PacketCrypto();
    c->SetKey("0123456789abcdef", 16);
    return c;
  }();
  return tag_length == 8 ? crypto8 : crypto16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexa::PacketInfo info;
  const bool ok = vexa::ParsePacket(data, size, &info);
  CHECK_EQ(info.kind, vexa::PeekPacketType(data, size));
  if (ok) {
    CHECK_LE(info.payload_offset, size);
    CHECK_LE(info.payload_length, size - info.payload_offset);
    CHECK_LE(info.ext_offset + info.ext_length, size);
    const auto iv = vexa::PacketCrypto::GetIV(data, size, info);
    CHECK(iv.has_value());
  }
  if (ok && info.kind == vexa::kPacketTypeUdtV3) {
    vexa::PacketExtInfo ext;
    vexa::ParseExtraPacketInfo(data + info.ext_offset, info.ext_length, &ext);
    if (ext.tlv1000)
      CHECK_LE(ext.tlv1000->size(), info.ext_length);
  }
  // The TLV walk on the raw bytes, whatever they are.
  vexa::PacketExtInfo raw_ext;
  vexa::ParseExtraPacketInfo(data, size, &raw_ext);

  const int tag_length = size && (data[size / 2] & 1) ? 16 : 8;
  vexa::PacketCrypto* crypto = Crypto(tag_length);
  mavel::CopyOnWriteBuffer packet(data, size);
  if (!crypto->Decrypt(&packet))
    CHECK(SameBytes(packet, data, size));

  mavel::CopyOnWriteBuffer sealed(data, size);
  if (crypto->Encrypt(&sealed)) {
    CHECK(ok);
    CHECK_EQ(sealed.size(), size + static_cast<size_t>(tag_length));
    CHECK(crypto->Decrypt(&sealed));
    CHECK(SameBytes(sealed, data, size));
  } else {
    CHECK(SameBytes(sealed, data, size));
  }

  mavel::CopyOnWriteBuffer marked(data, size);
  if (vexa::UdtPacketizer::MarkBandwidthProbeFlag(&marked)) {
    vexa::PacketInfo after;
    CHECK(vexa::ParsePacket(marked, &after));
    CHECK_EQ(after.payload_length, info.payload_length);
    CHECK(memcmp(marked.cdata() + after.payload_offset,
                 data + info.payload_offset, info.payload_length) == 0);
  } else {
    CHECK(SameBytes(marked, data, size));
  }
  return 0;
}
