#include "vexa/stats/sso_request_packet.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/buffer.h"
#include "mavel_base/core/byte_buffer_writer.h"
#include "vexa/crypto/tea_crypto.h"

namespace vexa {

namespace {

// Room the enciphered part may take beyond the inner part.
constexpr size_t kCipherRoom = 50;

// The envelope's big-endian writer: the byte writer's integers plus the raw
// strings between them.
class EnvelopeWriter {
 public:
  EnvelopeWriter() {
    buffer_.EnsureCapacity(mavel::ByteBufferWriter::kReservedBytes);
  }

  void WriteUInt8(uint8_t v) { Append(&v, 1); }
  void WriteUInt16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    Append(b, 2);
  }
  void WriteUInt32(uint32_t v) {
    const uint8_t b[4] = {
        static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Append(b, 4);
  }
  void WriteBytes(const void* data, size_t length) {
    if (length)
      Append(data, length);
  }
  // `length` bytes of `s`, zeros past its end: a stored length above the
  // string's size never reads beyond it.
  void WriteStringBytes(const std::string& s, size_t length) {
    const size_t have = std::min(length, s.size());
    WriteBytes(s.data(), have);
    for (size_t i = have; i < length; ++i)
      WriteUInt8(0);
  }
  // A string behind its 32-bit length, which counts its own 4 bytes.
  void WriteLengthString(const std::string& s) {
    WriteUInt32(static_cast<uint32_t>(4 + s.size()));
    WriteBytes(s.data(), s.size());
  }

  const uint8_t* data() const {
    return reinterpret_cast<const uint8_t*>(buffer_.data());
  }
  size_t size() const { return buffer_.size(); }

 private:
  void Append(const void* data, size_t length) {
    buffer_.AppendData(static_cast<const char*>(data), length);
  }

  mavel::BufferT<char, false> buffer_;
};

bool KeyFromSetting(uint8_t key[kTeaKeyLength]) {
  const char* text = getenv(kQualityReportKeySetting);
  if (!text || strlen(text) != 2 * kTeaKeyLength)
    return false;
  std::string bytes;
  if (!mav_base::HexStringToString(text, &bytes) ||
      bytes.size() != kTeaKeyLength) {
    return false;
  }
  memcpy(key, bytes.data(), kTeaKeyLength);
  return true;
}

}  // namespace

mavel::CopyOnWriteBuffer PackSsoRequestPacket(const SsoRequestPacket& packet) {
  uint8_t key[kTeaKeyLength];
  if (!KeyFromSetting(key)) {
    LOG(WARNING) << "No quality report key: " << kQualityReportKeySetting
                 << " must hold 32 hex digits; the report is not sent";
    return mavel::CopyOnWriteBuffer();
  }

  const SsoRequestHeader& h = packet.header;
  EnvelopeWriter inner;
  inner.WriteUInt32(50 + h.field_1_length + h.command_length +
                    h.field_3_length + h.field_4_length + h.field_5_length +
                    h.extra_length);
  inner.WriteUInt32(h.seq);
  inner.WriteUInt32(h.app_id);
  inner.WriteBytes(h.id, sizeof(h.id));
  inner.WriteLengthString(h.field_1);
  inner.WriteLengthString(h.command);
  inner.WriteLengthString(h.field_3);
  inner.WriteLengthString(h.field_4);
  inner.WriteLengthString(h.field_5);
  inner.WriteUInt16(static_cast<uint16_t>(2 + h.extra.size()));
  inner.WriteStringBytes(h.extra, h.extra_length);
  inner.WriteUInt32(static_cast<uint32_t>(4 + packet.body.size()));
  inner.WriteBytes(packet.body.cdata(), packet.body.size());

  std::vector<uint8_t> cipher(inner.size() + kCipherRoom);
  uint32_t cipher_length = static_cast<uint32_t>(cipher.size());
  oi_symmetry_encrypt2(inner.data(), static_cast<uint32_t>(inner.size()), key,
                       cipher.data(), &cipher_length);
  memset(key, 0, sizeof(key));
  if (cipher_length == cipher.size()) {
    // The routine wrote nothing: no random bytes could be had.
    LOG(WARNING) << "The quality report could not be enciphered";
    return mavel::CopyOnWriteBuffer();
  }

  EnvelopeWriter outer;
  outer.WriteUInt32(18 + packet.reserved_length + packet.prefix_length +
                    cipher_length);
  outer.WriteUInt32(packet.version);
  outer.WriteUInt8(packet.flag);
  outer.WriteUInt32(4 + packet.reserved_length);
  outer.WriteUInt8(packet.kind);
  outer.WriteUInt32(4 + packet.prefix_length);
  outer.WriteStringBytes(packet.prefix, packet.prefix_length);
  outer.WriteBytes(cipher.data(), cipher_length);
  return mavel::CopyOnWriteBuffer(outer.data(), outer.size());
}

}  // namespace vexa
