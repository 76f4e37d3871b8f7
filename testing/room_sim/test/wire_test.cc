#include "testing/room_sim/wire.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "testing/room_sim/frame.h"

namespace room_sim {
namespace {

TEST(RoomSimTreeTest, SingularFieldReadsItsLastValue) {
  Tree t;
  t.AddVarint(4, 0).AddVarint(4, 0x100000005ull).AddInt(5, -100022);
  Tree back;
  ASSERT_TRUE(Tree::Decode(t.Encode(), &back));
  EXPECT_EQ(back.Uint(4), 0x100000005ull);
  EXPECT_EQ(back.Uints(4).size(), 2u);
  EXPECT_EQ(back.Int32(5), -100022);
  // A negative int32 is sign-extended to ten bytes, as protobuf writes it.
  EXPECT_EQ(Tree().AddInt(5, -1).Encode().size(), 11u);
}

TEST(RoomSimTreeTest, NestedAndRepeatedValuesKeepTheirOrder) {
  Tree inner;
  inner.AddBytes(2, "bob");
  Tree t;
  t.AddTree(7, inner).AddTree(7, Tree().AddBytes(2, "ann")).AddVarint(1, 3);
  Tree back;
  ASSERT_TRUE(Tree::Decode(t.Encode(), &back));
  std::vector<Tree> users = back.Subs(7);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].Bytes(2), "bob");
  EXPECT_EQ(users[1].Bytes(2), "ann");
  // Field 1 is written first: ascending field numbers.
  EXPECT_EQ(static_cast<unsigned char>(t.Encode()[0]), 0x08);
}

TEST(RoomSimTreeTest, RefusesBytesThatAreNotOneMessage) {
  Tree t;
  for (std::string bad : {std::string("\x0a\x05" "ab", 4),
                          std::string("\x08", 1), std::string("\x0b", 1)}) {
    EXPECT_FALSE(Tree::Decode(bad, &t)) << HexEncode(bad);
  }
}

TEST(RoomSimTreeTest, TreeTextRoundTrips) {
  struct Case {
    const char* json;
    const char* back;
  } const kCases[] = {
      {R"({"1": 5, "2": "text", "3": {"hex": "00ff"}})",
       R"({"1":5,"2":"text","3":{"hex":"00ff"}})"},
      {R"({"10": {"1": [{"1": 7}, {"1": 8}]}})",
       R"({"10":{"1":[{"1":7},{"1":8}]}})"},
      {R"({"4": [1, 2, 3], "5": true})", R"({"4":[1,2,3],"5":1})"},
  };
  for (const Case& c : kCases) {
    Tree t;
    std::string error;
    ASSERT_TRUE(TreeFromJson(c.json, &t, &error)) << c.json << ": " << error;
    EXPECT_EQ(TreeToJson(t), c.back);
  }
  Tree t;
  t.AddInt(1, -7);
  std::string error;
  Tree parsed;
  ASSERT_TRUE(TreeFromJson(R"({"1": -7})", &parsed, &error));
  EXPECT_EQ(parsed.Encode(), t.Encode());
  for (const char* bad : {"", "[1]", R"({"a": 1})", R"({"0": 1})",
                          R"({"1": {"hex": "0"}})", R"({"1": 1} x)",
                          R"({"1": 99999999999999999999})"}) {
    EXPECT_FALSE(TreeFromJson(bad, &parsed, &error)) << bad;
  }
}

TEST(RoomSimTreeTest, SecretsShowAsLengths) {
  Tree t;
  t.AddBytes(3, "secret-token").AddVarint(1, 9);
  auto secret = [](const std::vector<uint32_t>& p) {
    return p.size() == 1 && p[0] == 3;
  };
  EXPECT_EQ(TreeToJson(t, secret), R"({"1":9,"3":{"len":12}})");
}

// protoc reads the simulator's head and body as the messages they claim.
TEST(RoomSimTreeTest, FramesReadByProtocDecodeRaw) {
  if (system("protoc --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "protoc not installed";
  Tree header;
  header.AddVarint(1, 7).AddVarint(2, 0x2002).AddVarint(3, 0x100001001ull);
  header.AddInt(4, -102010).AddBytes(5, "refused");
  Tree head;
  head.AddInt(1, 2).AddTree(3, header);
  const std::string frame = BuildFrame(head.Encode(), std::string());
  Frame f;
  std::string why;
  ASSERT_TRUE(ParseFrame(frame, &f, &why)) << why;
  char path[] = "/tmp/room_sim_head_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, f.head.data(), f.head.size()),
            static_cast<ssize_t>(f.head.size()));
  close(fd);
  const std::string cmd = std::string("protoc --decode_raw < ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof(buf), p))
    out += buf;
  EXPECT_EQ(pclose(p), 0);
  unlink(path);
  EXPECT_EQ(out,
            "1: 2\n"
            "3 {\n"
            "  1: 7\n"
            "  2: 8194\n"
            "  3: 4294971393\n"
            "  4: 18446744073709449606\n"
            "  5: \"refused\"\n"
            "}\n");
}

TEST(RoomSimFrameTest, LengthFieldsMustMatchTheSize) {
  const std::string frame = BuildFrame("\x08\x01", "\x08\x02");
  Frame f;
  std::string why;
  ASSERT_TRUE(ParseFrame(frame, &f, &why));
  EXPECT_EQ(f.head, "\x08\x01");
  EXPECT_EQ(f.body, "\x08\x02");
  EXPECT_FALSE(ParseFrame(frame.substr(0, frame.size() - 1) + "x}", &f, &why));
  EXPECT_FALSE(ParseFrame(frame + "}", &f, &why));
  EXPECT_FALSE(ParseFrame("{}", &f, &why));
  std::string wrong_end = frame;
  wrong_end.back() = ')';
  EXPECT_FALSE(ParseFrame(wrong_end, &f, &why));
}

TEST(RoomSimFrameTest, TcpDelimitingSplitsBackToBackFrames) {
  const std::string a = BuildFrame("\x08\x01", "xyz");
  const std::string b = BuildFrame("", "");
  const std::string stream = a + b;
  EXPECT_EQ(DelimitTcp(stream), static_cast<long>(a.size()));
  EXPECT_EQ(DelimitTcp(stream.substr(a.size())), static_cast<long>(b.size()));
  EXPECT_EQ(DelimitTcp(a.substr(0, 5)), 0);
  EXPECT_EQ(DelimitTcp(a.substr(0, a.size() - 1)), 0);
  EXPECT_EQ(DelimitTcp(std::string("\x02\x00\x10", 3)), -1);
  std::string huge = "{";
  huge += std::string("\x7f\x00\x00\x00\x00\x00\x00\x00", 8);
  EXPECT_EQ(DelimitTcp(huge), -1);
}

TEST(RoomSimFrameTest, NonceIsHeadLengthAndHeadStart) {
  EXPECT_EQ(HexEncode(FrameIv("abcde")), "000000056162636465000000");
  EXPECT_EQ(HexEncode(FrameIv("0123456789")), "0000000a3031323334353637");
}

}  // namespace
}  // namespace room_sim
