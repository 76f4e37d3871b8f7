#include "vexa/transport/tcp_network_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

std::vector<uint8_t> MediaFrame(uint8_t stx, int length) {
  std::vector<uint8_t> frame(static_cast<size_t>(length), 0);
  frame[0] = stx;
  frame[1] = static_cast<uint8_t>(length >> 8);
  frame[2] = static_cast<uint8_t>(length);
  return frame;
}

std::vector<uint8_t> SignalHeader(uint8_t stx, uint32_t head, uint32_t body) {
  std::vector<uint8_t> h = {stx};
  for (uint32_t v : {head, body}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      h.push_back(static_cast<uint8_t>(v >> shift));
  }
  return h;
}

TEST(TcpPacketDelimitTest, FindsTheLengthOrAsksForMoreOrBreaks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    size_t available;
    int expected;
  };
  std::vector<Case> cases = {
      {"three bytes", {0x02, 0x00, 0x28}, 3, 0},
      {"media half there", MediaFrame(0x02, 40), 20, 0},
      {"media whole", MediaFrame(0x02, 40), 40, 40},
      {"udt v3 longest", MediaFrame(0x07, 1500), 1500, 1500},
      {"media too long", MediaFrame(0x07, 1501), 1501, -1},
      {"media length zero", {0x02, 0x00, 0x00, 0x03}, 4, -1},
      {"media shorter than its header", {0x07, 0x00, 0x02, 0x08}, 4, -1},
      {"media of its header alone", {0x02, 0x00, 0x03, 0x7B}, 4, 3},
      {"signal header short", SignalHeader(0x7B, 2, 3), 9, 0},
      {"signal body missing", SignalHeader(0x7B, 2, 3), 10, 0},
      {"signal sum wraps to zero", SignalHeader(0x7B, 65526, 0), 10, -1},
      {"signal just fits", SignalHeader(0x7B, 65525, 0), 10, 0},
      {"signal u32 sum overflows", SignalHeader(0x7B, 0xFFFFFFF6u, 0), 10, -1},
      {"unknown first byte", {0x01, 0x00, 0x00, 0x01}, 4, -1},
  };
  for (auto& c : cases) {
    c.data.resize(std::max(c.data.size(), c.available));
    EXPECT_EQ(c.expected,
              TcpNetworkChannel::OnPacketDelimit(c.data.data(), c.available,
                                                 nullptr))
        << c.name;
  }
  std::vector<uint8_t> signal = SignalHeader(0x28, 5, 7);
  signal.resize(22);
  EXPECT_EQ(22, TcpNetworkChannel::OnPacketDelimit(signal.data(), 22, nullptr));
  EXPECT_EQ(22, TcpNetworkChannel::OnPacketDelimit(signal.data(), 30, nullptr))
      << "only the first frame of the bytes";
}

}  // namespace
}  // namespace vexa
