#include "testing/room_sim/room_sim_link.h"

#include "gtest/gtest.h"

namespace room_sim {
namespace {

// An access query through the link on a virtual clock, with a delay rule:
// the answer is held until its time and comes back from the queried port.
TEST(RoomSimLinkTest, AnswersComeBackFromTheQueriedServerOnVirtualTime) {
  int64_t now = 0;
  SimOptions o;
  o.ip = 0x7F00000A;
  RoomSimCore core(o, [&now] { return now; });
  RoomSimLink link(&core, Endpoint{0x7F000001, 40000});
  Rule delay;
  delay.server = "signal";
  delay.cmd = 0x3001;
  delay.delay_ms = 250;
  core.AddRule(delay);

  std::unique_ptr<EcdhKey> mine = EcdhKey::Generate();
  std::string point, key;
  ASSERT_TRUE(HexDecode(core.PublicKeyHex(), &point));
  ASSERT_TRUE(mine->SharedKey(point, &key));
  Tree head;
  head.AddVarint(1, 5).AddVarint(2, 0x3001).AddBytes(7, mine->PublicPoint());
  std::string frame =
      BuildFrame(head.Encode(), Tree().AddBytes(11, "ann").Encode());
  ASSERT_TRUE(SealFrame(&frame, key, 8));
  const Endpoint server{o.ip, 16285};
  link.FromClient(server, frame);
  EXPECT_TRUE(link.ToClient(now).empty());
  now = 249;
  EXPECT_TRUE(link.ToClient(now).empty());
  now = 250;
  std::vector<RoomSimLink::Delivery> got = link.ToClient(now);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sender, server);
  Frame f;
  std::string why;
  ASSERT_TRUE(ParseFrame(got[0].bytes, &f, &why));
  ASSERT_TRUE(OpenFrame(&f, key, 8));
  Tree body;
  ASSERT_TRUE(Tree::Decode(f.body, &body));
  EXPECT_EQ(body.Uint(7), 16u);
  EXPECT_TRUE(link.others().empty());
}

}  // namespace
}  // namespace room_sim
