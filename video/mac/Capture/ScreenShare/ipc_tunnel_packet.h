// IPCTunnelPacket: one packet of the screen-share tunnel between the app and
// its broadcast extension: a type, the body length on the wire, a fixed-size
// header and the payload after it. On the wire a packet is an 8-byte
// preamble (type, body length) and the body (the header's bytes, then the
// payload), all in the host's byte order.
// Plain values; one sequence uses a packet at a time.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_IPC_TUNNEL_PACKET_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_IPC_TUNNEL_PACKET_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <optional>
#include <vector>

namespace mavel {
namespace replayKit {

// Extension to app.
inline constexpr uint32_t kIPCTunnelPacketTypeVideo = 1;
inline constexpr uint32_t kIPCTunnelPacketTypeAudio = 2;
// App to extension.
inline constexpr uint32_t kIPCTunnelPacketTypeRequestIFrame = 5;
inline constexpr uint32_t kIPCTunnelPacketTypeEncodeParams = 10;
inline constexpr uint32_t kIPCTunnelPacketTypePause = 15;
inline constexpr uint32_t kIPCTunnelPacketTypeResume = 16;
inline constexpr uint32_t kIPCTunnelPacketTypeStop = 20;
inline constexpr uint32_t kIPCTunnelPacketTypeTimeNotify = 35;

inline constexpr size_t kIPCTunnelPreambleSize = 8;

// 24 bytes. Bytes 2 to 7 are the extension's own and not read here.
struct VideoTypeHeader {
  uint16_t frame_type = 0;
  uint8_t reserved[6] = {};
  uint32_t pts = 0;
  uint32_t dts = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
static_assert(sizeof(VideoTypeHeader) == 24, "wire size");

// 8 bytes; the payload after it is interleaved 16-bit PCM.
struct AudioTypeHeader {
  int32_t sample_rate = 0;
  int32_t channels = 0;
};
static_assert(sizeof(AudioTypeHeader) == 8, "wire size");

// The app's clock offset: the engine's millisecond clock minus the
// platform's absolute time in milliseconds.
struct TimeNotifyTypeHeader {
  int64_t offset = 0;
};
static_assert(sizeof(TimeNotifyTypeHeader) == 8, "wire size");

// 24 bytes: the extension's encoder settings.
struct EncodeParamsTypeHeader {
  uint16_t is_annexb = 0;
  uint16_t rc_method = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t framerate = 0;
  uint32_t bitrate = 0;
  uint32_t gop = 0;
};
static_assert(sizeof(EncodeParamsTypeHeader) == 24, "wire size");

// The header-less form.
struct NoHeader {};

template <typename Header>
struct IPCTunnelPacket {
  uint32_t type = 0;
  // Fixed header plus payload, in bytes.
  uint32_t length = 0;
  // Absent in packets without a fixed header.
  std::shared_ptr<Header> header;
  std::vector<uint8_t> payload;
};

template <>
struct IPCTunnelPacket<NoHeader> {
  uint32_t type = 0;
  uint32_t length = 0;
  std::vector<uint8_t> payload;
};

using VideoPacket = IPCTunnelPacket<VideoTypeHeader>;
using AudioPacket = IPCTunnelPacket<AudioTypeHeader>;
using BarePacket = IPCTunnelPacket<NoHeader>;

namespace internal {
inline void AppendBytes(std::vector<uint8_t>* out,
                        const void* data,
                        size_t size) {
  if (!size)
    return;
  const size_t at = out->size();
  out->resize(at + size);
  memcpy(out->data() + at, data, size);
}
}  // namespace internal

// Preamble, the header's fixed bytes when present, then the payload. The
// length written is the packet's own.
template <typename Header>
std::vector<uint8_t> SerializeIPCTunnelPacket(
    const IPCTunnelPacket<Header>& packet) {
  std::vector<uint8_t> out;
  out.reserve(kIPCTunnelPreambleSize + sizeof(Header) + packet.payload.size());
  internal::AppendBytes(&out, &packet.type, sizeof(packet.type));
  internal::AppendBytes(&out, &packet.length, sizeof(packet.length));
  if (packet.header)
    internal::AppendBytes(&out, packet.header.get(), sizeof(Header));
  internal::AppendBytes(&out, packet.payload.data(), packet.payload.size());
  return out;
}

inline std::vector<uint8_t> SerializeIPCTunnelPacket(const BarePacket& packet) {
  std::vector<uint8_t> out;
  internal::AppendBytes(&out, &packet.type, sizeof(packet.type));
  internal::AppendBytes(&out, &packet.length, sizeof(packet.length));
  internal::AppendBytes(&out, packet.payload.data(), packet.payload.size());
  return out;
}

// A body of `size` bytes as a packet with that header; none when the body is
// shorter than the header.
template <typename Header>
std::optional<IPCTunnelPacket<Header>>
DeserializeIPCTunnelPacket(uint32_t type, const uint8_t* body, size_t size) {
  if (!body || size < sizeof(Header) || size > UINT32_MAX)
    return std::nullopt;
  IPCTunnelPacket<Header> packet;
  packet.type = type;
  packet.length = static_cast<uint32_t>(size);
  packet.header = std::make_shared<Header>();
  memcpy(packet.header.get(), body, sizeof(Header));
  packet.payload.assign(body + sizeof(Header), body + size);
  return packet;
}

// A header-only packet of `type` whose body is `header`.
template <typename Header>
IPCTunnelPacket<Header> MakeIPCTunnelPacket(uint32_t type,
                                            const Header& header) {
  IPCTunnelPacket<Header> packet;
  packet.type = type;
  packet.length = sizeof(Header);
  packet.header = std::make_shared<Header>(header);
  return packet;
}

}  // namespace replayKit
}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_IPC_TUNNEL_PACKET_H_
