#include "vexa/stats/sso_request_packet.h"

#include <stdlib.h>
#include <string.h>

#include <openssl/rand.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "base/strings/string_number_conversions.h"

namespace vexa {
namespace {

uint32_t BE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void TeaDecryptBlock(const uint8_t* in, const uint8_t* key, uint8_t* out) {
  uint32_t y = BE32(in), z = BE32(in + 4);
  const uint32_t k0 = BE32(key), k1 = BE32(key + 4), k2 = BE32(key + 8),
                 k3 = BE32(key + 12);
  uint32_t sum = 0x9E3779B9u * 16;
  for (int i = 0; i < 16; ++i) {
    z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    sum -= 0x9E3779B9u;
  }
  StoreBE32(out, y);
  StoreBE32(out + 4, z);
}

// Undoes the envelope cipher's chaining and padding; empty when the
// trailing zeros are missing.
std::vector<uint8_t> TeaOpen(const uint8_t* cipher,
                             size_t length,
                             const uint8_t* key) {
  std::vector<uint8_t> plain;
  uint8_t prev_c[8] = {}, prev_x[8] = {};
  for (size_t at = 0; at + 8 <= length; at += 8) {
    uint8_t mixed[8], x[8];
    for (int j = 0; j < 8; ++j)
      mixed[j] = cipher[at + j] ^ prev_x[j];
    TeaDecryptBlock(mixed, key, x);
    for (int j = 0; j < 8; ++j)
      plain.push_back(x[j] ^ prev_c[j]);
    memcpy(prev_c, cipher + at, 8);
    memcpy(prev_x, x, 8);
  }
  if (plain.size() < 10)
    return {};
  const size_t pad = plain[0] & 7;
  for (size_t i = plain.size() - 7; i < plain.size(); ++i) {
    if (plain[i] != 0)
      return {};
  }
  return std::vector<uint8_t>(plain.begin() + 3 + pad, plain.end() - 7);
}

class SsoRequestPacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RAND_bytes(key_, sizeof(key_)), 1);
    setenv(kQualityReportKeySetting,
           mav_base::HexEncode(key_, sizeof(key_)).c_str(), 1);
  }
  void TearDown() override { unsetenv(kQualityReportKeySetting); }

  std::vector<uint8_t> Inner(const mavel::CopyOnWriteBuffer& envelope) {
    const uint8_t* p = envelope.cdata();
    const uint32_t prefix = BE32(p + 14) - 4;
    return TeaOpen(p + 18 + prefix, envelope.size() - 18 - prefix, key_);
  }

  uint8_t key_[16];
};

TEST_F(SsoRequestPacketTest, EmptyEnvelopeHasTheFixedLengths) {
  const mavel::CopyOnWriteBuffer out = PackSsoRequestPacket(SsoRequestPacket());
  ASSERT_EQ(out.size(), 82u);
  const uint8_t* p = out.cdata();
  EXPECT_EQ(BE32(p), 82u);
  EXPECT_EQ(BE32(p + 4), 2000u);
  EXPECT_EQ(p[8], 2);
  EXPECT_EQ(BE32(p + 9), 4u);
  EXPECT_EQ(p[13], 30);
  EXPECT_EQ(BE32(p + 14), 4u);
  const std::vector<uint8_t> inner = Inner(out);
  ASSERT_EQ(inner.size(), 54u);
  EXPECT_EQ(BE32(inner.data()), 50u);
  EXPECT_EQ(BE32(inner.data() + 50), 4u);
  // Random padding: the same content never enciphers the same way twice.
  EXPECT_NE(
      std::string(out.cdata<char>(), out.size()),
      std::string(PackSsoRequestPacket(SsoRequestPacket()).cdata<char>(), 82));
}

TEST_F(SsoRequestPacketTest, ReportEnvelopeCarriesHeaderAndBody) {
  SsoRequestPacket packet;
  packet.header.seq = 0x12345678;
  packet.header.app_id = 1400000001;
  StoreBE32(packet.header.id, packet.header.app_id);
  packet.header.command = kQualityReportCommand;
  packet.header.command_length = 22;
  packet.header.extra = "xy";
  packet.header.extra_length = 2;
  const std::string body = "report-bytes";
  packet.body = mavel::CopyOnWriteBuffer(body);
  const mavel::CopyOnWriteBuffer out = PackSsoRequestPacket(packet);
  ASSERT_FALSE(out.size() == 0);
  EXPECT_EQ(BE32(out.cdata()), out.size());
  const std::vector<uint8_t> inner = Inner(out);
  const uint8_t* q = inner.data();
  ASSERT_EQ(inner.size(), 74u + 4 + body.size());
  EXPECT_EQ(BE32(q), 74u);  // 50 + 22 + 2
  EXPECT_EQ(BE32(q + 4), 0x12345678u);
  EXPECT_EQ(BE32(q + 8), 1400000001u);
  // The id is 16 raw bytes, no length before it.
  EXPECT_EQ(BE32(q + 12), 1400000001u);
  EXPECT_EQ(BE32(q + 16) | BE32(q + 20) | BE32(q + 24), 0u);
  EXPECT_EQ(BE32(q + 28), 4u);   // field 1
  EXPECT_EQ(BE32(q + 32), 26u);  // the command's own length
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q + 36), 22),
            kQualityReportCommand);
  EXPECT_EQ(BE32(q + 58), 4u);
  EXPECT_EQ(BE32(q + 62), 4u);
  EXPECT_EQ(BE32(q + 66), 4u);
  EXPECT_EQ(q[70] << 8 | q[71], 4);  // 2 + size of extra
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q + 72), 2), "xy");
  EXPECT_EQ(BE32(q + 74), 4u + body.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q + 78), body.size()),
            body);
}

TEST_F(SsoRequestPacketTest, ServiceCommandMakesHeadLength72) {
  SsoRequestPacket packet;
  packet.header.command = kQualityReportCommand;
  packet.header.command_length = 22;
  const std::vector<uint8_t> inner = Inner(PackSsoRequestPacket(packet));
  ASSERT_EQ(inner.size(), 76u);
  EXPECT_EQ(BE32(inner.data()), 72u);
  EXPECT_EQ(BE32(inner.data() + 32), 26u);
  EXPECT_EQ(BE32(inner.data() + 72), 4u);
}

TEST_F(SsoRequestPacketTest, ExtraCopiesItsStoredLengthWithoutOverreading) {
  SsoRequestPacket packet;
  packet.header.extra = "abcdef";
  packet.header.extra_length = 2;
  std::vector<uint8_t> inner = Inner(PackSsoRequestPacket(packet));
  ASSERT_EQ(inner.size(), 56u);
  EXPECT_EQ(BE32(inner.data()), 52u);
  EXPECT_EQ(inner[48] << 8 | inner[49], 8);
  EXPECT_EQ(std::string(inner.begin() + 50, inner.begin() + 52), "ab");
  // A stored length past the string is filled with zeros.
  packet.header.extra = "a";
  packet.header.extra_length = 3;
  inner = Inner(PackSsoRequestPacket(packet));
  ASSERT_EQ(inner.size(), 57u);
  EXPECT_EQ(std::string(inner.begin() + 50, inner.begin() + 53),
            std::string("a\0\0", 3));
}

TEST_F(SsoRequestPacketTest, NoOrMalformedKeyGivesNothing) {
  const char* const kBad[] = {nullptr, "", "0123",
                              "zz"
                              "0123456789abcdef0123456789abcd",
                              "0123456789abcdef0123456789abcdef00"};
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad ? bad : "(unset)");
    if (bad)
      setenv(kQualityReportKeySetting, bad, 1);
    else
      unsetenv(kQualityReportKeySetting);
    EXPECT_EQ(PackSsoRequestPacket(SsoRequestPacket()).size(), 0u);
  }
}

}  // namespace
}  // namespace vexa
