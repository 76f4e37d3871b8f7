#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "shims/foundation/ns_file_manager_container.h"
#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_end_point.h"

namespace mavel {
namespace replayKit {
namespace {

TEST(IPCTunnelPacketTest, CommandsHaveTheirExactBytes) {
  BarePacket stop;
  stop.type = kIPCTunnelPacketTypeStop;
  EXPECT_EQ((std::vector<uint8_t>{0x14, 0, 0, 0, 0, 0, 0, 0}),
            SerializeIPCTunnelPacket(stop));

  TimeNotifyTypeHeader time;
  time.offset = -2;
  EXPECT_EQ((std::vector<uint8_t>{0x23, 0, 0, 0, 8, 0, 0, 0, 0xFE, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
            SerializeIPCTunnelPacket(
                MakeIPCTunnelPacket(kIPCTunnelPacketTypeTimeNotify, time)));

  EncodeParamsTypeHeader params;
  params.is_annexb = 1;
  params.rc_method = 2;
  params.width = 1080;
  params.height = 1920;
  params.framerate = 20;
  params.bitrate = 1200;
  params.gop = 0x01020304;
  EXPECT_EQ((std::vector<uint8_t>{0x0A, 0,    0, 0, 0x18, 0, 0, 0,  //
                                  1,    0,    2, 0,                 //
                                  0x38, 0x04, 0, 0,                 //
                                  0x80, 0x07, 0, 0,                 //
                                  20,   0,    0, 0,                 //
                                  0xB0, 0x04, 0, 0,                 //
                                  4,    3,    2, 1}),
            SerializeIPCTunnelPacket(
                MakeIPCTunnelPacket(kIPCTunnelPacketTypeEncodeParams, params)));
}

TEST(IPCTunnelPacketTest, BodiesShorterThanTheHeaderGiveNoPacket) {
  struct Case {
    size_t body_size;
    bool video;
    bool parsed;
    size_t payload_size;
  } const kCases[] = {
      {30, true, true, 6},  {24, true, true, 0}, {20, true, false, 0},
      {0, true, false, 0},  {8, false, true, 0}, {7, false, false, 0},
      {12, false, true, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.body_size << " video=" << c.video);
    std::vector<uint8_t> body(c.body_size);
    for (size_t i = 0; i < body.size(); ++i)
      body[i] = static_cast<uint8_t>(i);
    if (c.video) {
      auto packet = DeserializeIPCTunnelPacket<VideoTypeHeader>(
          kIPCTunnelPacketTypeVideo, body.data(), body.size());
      ASSERT_EQ(c.parsed, packet.has_value());
      if (!packet)
        continue;
      EXPECT_EQ(c.body_size, packet->length);
      EXPECT_EQ(c.payload_size, packet->payload.size());
      EXPECT_EQ(0x0100u, packet->header->frame_type);
      EXPECT_EQ(0x0B0A0908u, packet->header->pts);
      if (c.payload_size) {
        EXPECT_EQ(24, packet->payload[0]);
      }
    } else {
      auto packet = DeserializeIPCTunnelPacket<AudioTypeHeader>(
          kIPCTunnelPacketTypeAudio, body.data(), body.size());
      ASSERT_EQ(c.parsed, packet.has_value());
      if (packet) {
        EXPECT_EQ(c.payload_size, packet->payload.size());
      }
    }
  }
}

TEST(IPCTunnelPacketTest, VideoPacketRoundTrips) {
  VideoTypeHeader header;
  header.frame_type = 0;
  header.pts = 1000;
  header.dts = 990;
  header.width = 720;
  header.height = 1280;
  VideoPacket packet = MakeIPCTunnelPacket(kIPCTunnelPacketTypeVideo, header);
  packet.payload = {0, 0, 0, 1, 0x65};
  packet.length = static_cast<uint32_t>(24 + packet.payload.size());
  std::vector<uint8_t> wire = SerializeIPCTunnelPacket(packet);
  ASSERT_EQ(8u + 29u, wire.size());
  auto back = DeserializeIPCTunnelPacket<VideoTypeHeader>(
      kIPCTunnelPacketTypeVideo, wire.data() + 8, wire.size() - 8);
  ASSERT_TRUE(back);
  EXPECT_EQ(990u, back->header->dts);
  EXPECT_EQ(1280u, back->header->height);
  EXPECT_EQ(packet.payload, back->payload);
}

TEST(ZyCIPCTunnelEndPointTest, SocketFileInTheContainerOrLoopbackTcp) {
  mav_base::test::TempTree tree;
  const std::string root = tree.root().value();
  zy_shim::SetAppGroupContainerRoot(root);
  ASSERT_EQ(0, mkdir((root + "/group.share").c_str(), 0700));

  ZyCIPCTunnelEndPoint file =
      ZyCIPCTunnelEndPoint::initWithAppGroup("group.share");
  EXPECT_EQ(ZyCIPCTunnelEndPoint::kTypeUnix, file.type);
  EXPECT_EQ(root + "/group.share/__rp.X.vexa_", file.url);

  for (const char* group : {"group.none", "", "../group.share"}) {
    SCOPED_TRACE(group);
    ZyCIPCTunnelEndPoint tcp = ZyCIPCTunnelEndPoint::initWithAppGroup(group);
    EXPECT_EQ(ZyCIPCTunnelEndPoint::kTypeTcp, tcp.type);
    EXPECT_EQ("127.0.0.1", tcp.host);
    EXPECT_EQ(19200, tcp.port);
  }
  EXPECT_EQ(4321, ZyCIPCTunnelEndPoint::initWithPort(4321).port);
  zy_shim::SetAppGroupContainerRoot(std::string());
}

}  // namespace
}  // namespace replayKit
}  // namespace mavel
