// UdtMediaPacket: builds received-side UDT v3 media packets byte by byte for
// the remote path's tests, fuzzer seeds and benchmark: any command, any
// TLVs (also the server-only ones a client never writes), any payload.
// Header-only; a plain value.
#ifndef TESTING_UDT_MEDIA_PACKET_H_
#define TESTING_UDT_MEDIA_PACKET_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "mavel_base/core/copy_on_write_buffer.h"

namespace mav_testing {

struct UdtMediaPacket {
  uint64_t tinyid = 1001;
  uint32_t room_id = 7;
  uint16_t command = 1010;
  uint32_t mixed_seq = 1;
  uint32_t seq = 1;
  uint32_t timestamp = 960;
  uint8_t stream_type = 1;
  uint8_t frame_type = 0;
  std::vector<std::pair<uint16_t, std::string>> tlvs;
  std::string payload = std::string(40, '\x5a');

  UdtMediaPacket& Tlv(uint16_t type, std::string value) {
    tlvs.emplace_back(type, std::move(value));
    return *this;
  }
  UdtMediaPacket& Tlv16(uint16_t type, uint16_t value) {
    return Tlv(type, std::string{static_cast<char>(value >> 8),
                                 static_cast<char>(value & 0xFF)});
  }

  std::string Bytes() const {
    std::string ext;
    for (const auto& tlv : tlvs) {
      Put16(&ext, tlv.first);
      Put16(&ext, static_cast<uint16_t>(tlv.second.size()));
      ext += tlv.second;
    }
    std::string out;
    out.push_back('\x07');
    Put16(&out, 0);
    Put32(&out, mixed_seq);
    Put16(&out, command);
    Put32(&out, static_cast<uint32_t>(tinyid >> 32));
    Put32(&out, static_cast<uint32_t>(tinyid));
    Put32(&out, room_id);
    Put32(&out, 0);
    Put32(&out, seq);
    Put16(&out, static_cast<uint16_t>(ext.size()));
    out += ext;
    Put32(&out, timestamp);
    out.push_back(static_cast<char>(stream_type));
    out.push_back(static_cast<char>(frame_type));
    out += payload;
    out.push_back('\x08');
    out[1] = static_cast<char>(out.size() >> 8);
    out[2] = static_cast<char>(out.size() & 0xFF);
    return out;
  }

  mavel::CopyOnWriteBuffer Buffer() const {
    const std::string bytes = Bytes();
    return mavel::CopyOnWriteBuffer(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  static void Put16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v & 0xFF));
  }
  static void Put32(std::string* out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v >> 16));
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  }
};

}  // namespace mav_testing

#endif  // TESTING_UDT_MEDIA_PACKET_H_
