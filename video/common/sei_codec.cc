#include "video/common/sei_codec.h"

#include <vector>

#include "video/common/video_frame.h"

namespace mavel {
namespace video {

namespace {

constexpr uint8_t kH264SeiHeader = 6;
constexpr uint8_t kHevcSeiHeader[2] = {0x4E, 0x01};
constexpr uint8_t kTrailingBits = 0x80;

// Appends data[begin, end) to `out` without its emulation-prevention
// bytes.
void Unescape(const uint8_t* data,
              size_t begin,
              size_t end,
              std::vector<uint8_t>* out) {
  int zeros = 0;
  for (size_t i = begin; i < end; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    out->push_back(data[i]);
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
}

}  // namespace

mavel::CopyOnWriteBuffer SeiCodec::Encode(
    const mavel::CopyOnWriteBuffer& payload,
    uint8_t payload_type,
    int type,
    bool with_start_code) {
  const size_t size = payload.size();
  std::vector<uint8_t> out;
  out.reserve(size + size / 2 + size / 255 + 10);
  if (with_start_code)
    out.insert(out.end(), {0, 0, 0, 1});
  if (type == kVideoCodecH265)
    out.insert(out.end(), kHevcSeiHeader, kHevcSeiHeader + 2);
  else
    out.push_back(kH264SeiHeader);
  out.push_back(payload_type);
  for (size_t left = size;; left -= 255) {
    if (left < 255) {
      out.push_back(static_cast<uint8_t>(left));
      break;
    }
    out.push_back(0xFF);
  }
  // A byte of 0 to 3 after two zero bytes would read as a start code or an
  // escape: an 03 goes in front of it.
  int zeros = 0;
  const uint8_t* data = payload.cdata();
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(data[i]);
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
  out.push_back(kTrailingBits);
  return mavel::CopyOnWriteBuffer(out.data(), out.size());
}

mavel::CopyOnWriteBuffer SeiCodec::Decode(const mavel::CopyOnWriteBuffer& unit,
                                          bool is_hevc) {
  return Decode(unit.cdata(), unit.size(), is_hevc);
}

mavel::CopyOnWriteBuffer SeiCodec::Decode(const uint8_t* unit,
                                          size_t size,
                                          bool is_hevc) {
  size_t at = is_hevc ? 2 : 1;
  if (!unit || size <= at)
    return mavel::CopyOnWriteBuffer();
  // One payload type byte, as Encode writes it, then the size as a run of
  // 0xFF and a last byte.
  ++at;
  size_t payload_size = 0;
  while (at < size && unit[at] == 0xFF) {
    payload_size += 255;
    ++at;
  }
  if (at >= size)
    return mavel::CopyOnWriteBuffer();
  payload_size += unit[at++];

  std::vector<uint8_t> out;
  out.reserve(payload_size < size ? payload_size : size);
  int zeros = 0;
  for (; at < size && out.size() < payload_size; ++at) {
    if (zeros >= 2 && unit[at] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(unit[at]);
    zeros = unit[at] == 0 ? zeros + 1 : 0;
  }
  return mavel::CopyOnWriteBuffer(out.data(), out.size());
}

mavel::CopyOnWriteBuffer SeiCodec::Decode(const mavel::CopyOnWriteBuffer& nal,
                                          Type type,
                                          uint32_t* payload_type_out) {
  const uint8_t* unit = nal.cdata();
  const size_t size = nal.size();
  size_t at = type == kH265 ? 2 : 1;
  if (size <= at)
    return mavel::CopyOnWriteBuffer();
  if (payload_type_out)
    *payload_type_out = unit[at];
  ++at;
  size_t payload_size = 0;
  while (at < size && unit[at] == 0xFF) {
    payload_size += 255;
    ++at;
  }
  // A unit cut inside its size field has no payload to give.
  if (at >= size)
    return mavel::CopyOnWriteBuffer();
  payload_size += unit[at++];

  std::vector<uint8_t> out;
  // The last byte is the stop bits.
  const size_t end = size - 1;
  if (at < end) {
    out.reserve(end - at);
    Unescape(unit, at, end, &out);
  }
  if (out.size() > payload_size)
    out.resize(payload_size);
  return mavel::CopyOnWriteBuffer(out.data(), out.size());
}

mavel::CopyOnWriteBuffer SeiCodec::RemoveEmulationPreventionByte(
    const mavel::CopyOnWriteBuffer& data) {
  std::vector<uint8_t> out;
  out.reserve(data.size());
  Unescape(data.cdata(), 0, data.size(), &out);
  return mavel::CopyOnWriteBuffer(out.data(), out.size());
}

}  // namespace video
}  // namespace mavel
