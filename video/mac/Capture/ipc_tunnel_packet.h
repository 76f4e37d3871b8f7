// IPCTunnelPacket: one packet of the screen-share tunnel between the app and
// its broadcast extension: a type, the body length on the wire, a fixed-size
// header and the payload after it. Only the audio packet is described here.
// A plain value; one sequence uses a packet at a time.
#ifndef VIDEO_MAC_CAPTURE_IPC_TUNNEL_PACKET_H_
#define VIDEO_MAC_CAPTURE_IPC_TUNNEL_PACKET_H_

#include <stdint.h>

#include <memory>
#include <vector>

namespace mavel {
namespace replayKit {

// Packet types the extension sends to the app.
inline constexpr uint32_t kIPCTunnelPacketTypeAudio = 2;

// 8 bytes in the host's byte order; the payload after it is interleaved
// 16-bit PCM.
struct AudioTypeHeader {
  int32_t sample_rate = 0;
  int32_t channels = 0;
};

template <typename Header>
struct IPCTunnelPacket {
  uint32_t type = 0;
  // Fixed header plus payload, in bytes.
  uint32_t length = 0;
  // Absent when the body was shorter than the header.
  std::shared_ptr<Header> header;
  std::vector<uint8_t> payload;
};

using AudioPacket = IPCTunnelPacket<AudioTypeHeader>;

}  // namespace replayKit
}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_IPC_TUNNEL_PACKET_H_
