#include "vexa/speed_test/speed_test_udt.h"

#include <gtest/gtest.h>

#include <vector>

#include "vexa/speed_test/test/speed_test_packets.h"

namespace vexa {
namespace {

uint32_t Be(const std::vector<uint8_t>& v, size_t at, size_t n) {
  uint32_t x = 0;
  for (size_t i = 0; i < n; ++i)
    x = (x << 8) | v[at + i];
  return x;
}

TEST(SpeedTestUdtPacketizerTest, WritesTheProbeLayout) {
  SpeedTestUdtPacketizer::Probe probe;
  probe.sequence = 0x01020304;
  probe.tinyid = 0x1122334455667788ull;
  probe.key = "key";
  probe.server_index = 7;
  probe.packet_count = 300;
  const size_t length = 100;
  std::vector<uint8_t> v(length, 0xAA);
  ASSERT_TRUE(SpeedTestUdtPacketizer::Packetize(probe, v.data(), length));
  EXPECT_EQ(v[0], 0x02);
  EXPECT_EQ(Be(v, 1, 2), length);
  EXPECT_EQ(Be(v, 3, 4), 0x01020304u);
  EXPECT_EQ(Be(v, 7, 2), 725u);
  EXPECT_EQ(Be(v, 9, 4), 0x11223344u);
  EXPECT_EQ(Be(v, 13, 4), 0x55667788u);
  for (size_t i = 17; i < 42; ++i)
    EXPECT_EQ(v[i], 0) << i;
  EXPECT_EQ(Be(v, 42, 2), 3u);
  EXPECT_EQ(std::string(v.begin() + 44, v.begin() + 47), "key");
  EXPECT_EQ(Be(v, 47, 4), 7u);
  EXPECT_EQ(Be(v, 51, 2), 300u);
  EXPECT_EQ(Be(v, 53, 2), 0u);
  EXPECT_EQ(Be(v, 55, 4), length - 3 - 57);
  for (size_t i = 59; i < length - 1; ++i)
    EXPECT_EQ(v[i], 0) << i;
  EXPECT_EQ(v[length - 1], 0x03);
}

TEST(SpeedTestUdtPacketizerTest, RefusesLengthsThatCannotHoldAProbe) {
  SpeedTestUdtPacketizer::Probe probe;
  probe.key = "abcd";
  struct Case {
    size_t length;
    bool ok;
  } const kCases[] = {{60, false}, {61, true}, {65507, true}, {65508, false}};
  for (const Case& c : kCases) {
    std::vector<uint8_t> v(c.length, 0xAA);
    EXPECT_EQ(SpeedTestUdtPacketizer::Packetize(probe, v.data(), c.length),
              c.ok)
        << c.length;
    if (!c.ok) {
      EXPECT_EQ(v[0], 0xAA) << c.length;
    }
  }
}

TEST(SpeedTestUdtReaderTest, ReadsEachCommand) {
  SpeedTestUdtReader::SpeedTestResponse r;
  std::vector<uint8_t> ack = test::Ack(3, 9, 17);
  ASSERT_TRUE(SpeedTestUdtReader::Read(ack.data(), ack.size(), false, &r));
  EXPECT_EQ(r.command, 726);
  EXPECT_EQ(r.server_index, 3u);
  EXPECT_EQ(r.sequence, 9u);
  EXPECT_EQ(r.value_1, 17);
  EXPECT_EQ(r.packet_size, ack.size());

  std::vector<uint8_t> report = test::UploadReport(2, 40, 900);
  ASSERT_TRUE(SpeedTestUdtReader::Read(report.data(), report.size(), true, &r));
  EXPECT_EQ(r.command, 730);
  EXPECT_EQ(r.value_1, 40);
  EXPECT_TRUE(r.has_bandwidth);
  EXPECT_EQ(r.bandwidth, 900);
  // Outside bandwidth mode the field is there but not taken.
  ASSERT_TRUE(
      SpeedTestUdtReader::Read(report.data(), report.size(), false, &r));
  EXPECT_FALSE(r.has_bandwidth);

  std::vector<uint8_t> down = test::Download(1, 50, 5000, 1200, 44, 300);
  ASSERT_TRUE(SpeedTestUdtReader::Read(down.data(), down.size(), true, &r));
  EXPECT_EQ(r.command, 728);
  EXPECT_EQ(r.value_1, 50);
  EXPECT_EQ(r.value_3, 5000u);
  EXPECT_TRUE(r.has_bandwidth);
  EXPECT_EQ(r.value_2, 44);
  EXPECT_EQ(r.bandwidth, 1200);
  EXPECT_EQ(r.packet_size, down.size());
}

TEST(SpeedTestUdtReaderTest, RefusesPacketsWithAFieldOutside) {
  SpeedTestUdtReader::SpeedTestResponse r;
  auto with = [](std::vector<uint8_t> v, size_t at, uint8_t byte) {
    v[at] = byte;
    return v;
  };
  std::vector<uint8_t> ack = test::Ack(1, 1, 1);
  std::vector<uint8_t> down = test::Download(1, 5, 0, -1, 0, 8);
  std::vector<uint8_t> longer_padding = down;
  // The padding length names one byte more than there is.
  longer_padding[longer_padding.size() - 10] = 9;
  std::vector<uint8_t> other = test::ServerPacket(727, 1, 1, {0, 0, 0, 0, 3});
  const std::vector<uint8_t> kCases[] = {
      with(ack, 0, 0x05),                   // start byte
      with(ack, ack.size() - 1, 0x04),      // end byte
      with(ack, 2, ack[2] + 1),             // length
      with(ack, 41, 0xFF),                  // header extension
      with(ack, 43, 0xFF),                  // key length
      with(ack, ack.size() - 2, 5),         // X past the end
      longer_padding,
      other,
      std::vector<uint8_t>(ack.begin(), ack.begin() + 43),
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::vector<uint8_t> v = kCases[i];
    if (i != 2 && v.size() >= 3) {
      v[1] = static_cast<uint8_t>(v.size() >> 8);
      v[2] = static_cast<uint8_t>(v.size());
    }
    EXPECT_FALSE(SpeedTestUdtReader::Read(v.data(), v.size(), true, &r)) << i;
  }
  // Every cut of a valid packet is refused.
  for (size_t n = 0; n < down.size(); ++n) {
    std::vector<uint8_t> v(down.begin(), down.begin() + n);
    if (n >= 3) {
      v[1] = static_cast<uint8_t>(n >> 8);
      v[2] = static_cast<uint8_t>(n);
    }
    EXPECT_FALSE(SpeedTestUdtReader::Read(v.data(), v.size(), true, &r)) << n;
  }
}

}  // namespace
}  // namespace vexa
