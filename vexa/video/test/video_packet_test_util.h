// Test helpers of the video packet path: a packetizer client that keeps
// the packets, and the parse step the remote channel does before the
// depacketizer.
#ifndef VEXA_VIDEO_TEST_VIDEO_PACKET_TEST_UTIL_H_
#define VEXA_VIDEO_TEST_VIDEO_PACKET_TEST_UTIL_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/video/video_packetizer.h"

namespace vexa {
namespace test {

class PacketSink : public VideoPacketizer::Client {
 public:
  void OnPacket(std::unique_ptr<UdtPacketizer> packet,
                udt::PacketPriority priority) override {
    packets.push_back(packet->buffer());
    priorities.push_back(priority);
  }
  uint32_t NextRawSequence(StreamType) override { return raw++; }
  uint32_t NextFecSequence(StreamType) override { return fec++; }
  uint32_t NextMixedSequence(StreamType) override { return mixed++; }

  std::vector<mavel::CopyOnWriteBuffer> packets;
  std::vector<udt::PacketPriority> priorities;
  uint32_t raw = 1;
  uint32_t fec = 1;
  uint32_t mixed = 1;
};

// The payload AssembleFrame takes; false when the packet does not parse.
inline bool SplitPacket(const mavel::CopyOnWriteBuffer& packet,
                        PacketInfo* info,
                        mavel::CopyOnWriteBuffer* payload) {
  if (!ParsePacket(packet, info) || info->kind != kPacketTypeUdtV3)
    return false;
  *payload = packet.Slice(info->payload_offset, info->payload_length);
  return true;
}

}  // namespace test
}  // namespace vexa

#endif  // VEXA_VIDEO_TEST_VIDEO_PACKET_TEST_UTIL_H_
