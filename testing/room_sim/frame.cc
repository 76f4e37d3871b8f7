/*
 * Builds, parses, seals and opens signal frames, and finds where the first message on a TCP stream
 * ends. SealFrame takes a built frame apart with ParseFrame, encrypts the body and rebuilds it, so
 * the body length covers the tag; OpenFrame works on a Frame that is already parsed. Both derive
 * the nonce from the head through FrameIv, so a body opens only beside the head it was sealed
 * with. No state is kept between calls.
 */
#include "testing/room_sim/frame.h"

#include <stdint.h>

#include "testing/room_sim/crypto.h"

namespace room_sim {

namespace {

uint32_t ReadU32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

void AppendU32(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v >> 24));
  out->push_back(static_cast<char>(v >> 16));
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v));
}

}  // namespace

bool ParseFrame(std::string_view bytes, Frame* out, std::string* why) {
  if (bytes.size() < 10) {
    *why = "short frame";
    return false;
  }
  if (bytes.front() != '{' || bytes.back() != '}') {
    *why = "not a signal frame";
    return false;
  }
  // Held in 64 bits so that two lengths near 2^32 cannot wrap in the sum and match a small size.
  const uint64_t head = ReadU32(bytes, 1);
  const uint64_t body = ReadU32(bytes, 5);
  if (head + body + 10 != bytes.size()) {
    *why = "length fields disagree with size";
    return false;
  }
  out->head.assign(bytes.substr(9, head));
  out->body.assign(bytes.substr(9 + head, body));
  return true;
}

std::string BuildFrame(std::string_view head, std::string_view body) {
  std::string out;
  out.reserve(head.size() + body.size() + 10);
  out.push_back('{');
  AppendU32(&out, static_cast<uint32_t>(head.size()));
  AppendU32(&out, static_cast<uint32_t>(body.size()));
  out.append(head);
  out.append(body);
  out.push_back('}');
  return out;
}

std::string FrameIv(std::string_view head) {
  std::string iv;
  AppendU32(&iv, static_cast<uint32_t>(head.size()));
  // substr clamps to a short head: 3 head bytes make 4 + 3 = 7 bytes, and the resize pads the
  // other 5 with zeros.
  iv.append(head.substr(0, 8));
  iv.resize(12, '\0');
  return iv;
}

bool SealFrame(std::string* frame, std::string_view key, int tag_len) {
  Frame f;
  std::string why;
  if (!ParseFrame(*frame, &f, &why))
    return false;
  if (f.body.empty())
    return true;
  std::string sealed;
  if (!GcmSeal(key, FrameIv(f.head), f.body, tag_len, &sealed))
    return false;
  *frame = BuildFrame(f.head, sealed);
  return true;
}

bool OpenFrame(Frame* frame, std::string_view key, int tag_len) {
  // A negative tag_len counts as 0 here, since the cast would otherwise turn it into a huge size.
  if (frame->body.size() <= static_cast<size_t>(tag_len < 0 ? 0 : tag_len))
    return true;
  std::string plain;
  if (!GcmOpen(key, FrameIv(frame->head), frame->body, tag_len, &plain))
    return false;
  frame->body = std::move(plain);
  return true;
}

long DelimitTcp(std::string_view data) {
  if (data.empty())
    return 0;
  if (data[0] == 0x07) {
    // A UDT media packet: its total length at bytes 1-2.
    if (data.size() < 3)
      return 0;
    const size_t len = (static_cast<size_t>(static_cast<uint8_t>(data[1]))
                        << 8) |
                       static_cast<uint8_t>(data[2]);
    if (len < 38 || len > kMaxUdtTcpSize)
      return -1;
    return data.size() < len ? 0 : static_cast<long>(len);
  }
  if (data[0] != '{')
    return -1;
  // Nine bytes hold the marker and both lengths, enough to know the total early: head 20 and body
  // 30 give 60.
  if (data.size() < 9)
    return 0;
  const uint64_t len =
      static_cast<uint64_t>(ReadU32(data, 1)) + ReadU32(data, 5) + 10;
  // Tested before waiting for more bytes, so an oversized length is refused at once and not
  // buffered for.
  if (len > kMaxFrameSize)
    return -1;
  if (data.size() < len)
    return 0;
  return static_cast<long>(len);
}

}  // namespace room_sim
