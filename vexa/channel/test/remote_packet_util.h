// Hands a built packet to a remote channel the way the manager's dispatch
// does: parsed, its extension read out of the one buffer.
#ifndef VEXA_CHANNEL_TEST_REMOTE_PACKET_UTIL_H_
#define VEXA_CHANNEL_TEST_REMOTE_PACKET_UTIL_H_

#include "gtest/gtest.h"
#include "testing/udt_media_packet.h"
#include "vexa/channel/remote_channel_base.h"

namespace vexa {

inline void DeliverToChannel(RemoteChannelBase* channel,
                             const mav_testing::UdtMediaPacket& packet,
                             mav_base::TimeTicks arrival) {
  mavel::CopyOnWriteBuffer buffer = packet.Buffer();
  PacketInfo info;
  ASSERT_TRUE(ParsePacket(buffer, &info));
  PacketExtInfo ext;
  ParseExtraPacketInfo(buffer.cdata() + info.ext_offset, info.ext_length, &ext);
  channel->DeliverPacket(buffer, arrival, info, ext);
}

}  // namespace vexa

#endif  // VEXA_CHANNEL_TEST_REMOTE_PACKET_UTIL_H_
