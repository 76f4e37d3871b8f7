#include "mavel_base/sntp_packet.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace mavel {
namespace sntp {
namespace sntp_packet_test {
namespace {

const mav_net::IPAddress kServer(127, 0, 0, 2);
const mav_net::IPEndPoint kFrom(kServer, 123);
// 2026-12-31 00:00:00 UTC in microseconds since 1601.
constexpr int64_t kNow = (1798675200LL + 11644473600LL) * 1000000LL;

void PutWord(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void PutTimestamp(uint64_t t, uint8_t* p) {
  PutWord(static_cast<uint32_t>(t >> 32), p);
  PutWord(static_cast<uint32_t>(t), p + 4);
}

TEST(SntpPacketTest, TimestampsRoundTripAcrossTheEraBoundary) {
  struct Case {
    const char* name;
    int64_t seconds_since_1970;
  } const kCases[] = {
      {"1970-01-01", 0},
      {"2026-12-31", 1798675200},
      {"2036-02-07 06:28:15, last second of era 0", 2085978495},
      {"2036-02-07 06:28:16, first of era 1", 2085978496},
      {"2040-01-01", 2208988800},
      {"2100-01-01", 4102444800},
  };
  for (const Case& c : kCases) {
    const int64_t us =
        (c.seconds_since_1970 + 11644473600LL) * 1000000 + 250000;
    const int64_t back = FromNtpTimestamp(ToNtpTimestamp(us));
    EXPECT_NEAR(static_cast<double>(us), static_cast<double>(back), 1.0)
        << c.name;
  }
  // The first second of era 1 is 0 on the wire and still reads as 2036.
  EXPECT_EQ(0u, ToNtpTimestamp((2085978496LL + 11644473600LL) * 1000000) >> 32);
}

TEST(SntpPacketTest, RequestBytes) {
  uint8_t request[kPacketSize];
  uint64_t transmit = 0;
  BuildRequest(kNow, request, &transmit);
  const uint8_t head[] = {0x23, 0, 4, 0xFA, 0, 1, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(0, memcmp(head, request, sizeof(head)));
  for (size_t i = 12; i < 40; ++i)
    EXPECT_EQ(0, request[i]) << i;
  EXPECT_EQ(transmit, ToNtpTimestamp(kNow));
  EXPECT_EQ(static_cast<uint32_t>(transmit >> 32),
            static_cast<uint32_t>(request[40]) << 24 | request[41] << 16 |
                request[42] << 8 | request[43]);
}

// A reply to the request sent at kNow, the server 250 ms ahead, arriving
// 10 ms after sending.
struct Reply {
  uint8_t bytes[kPacketSize] = {};
  Reply() {
    bytes[0] = 0x24;
    bytes[1] = 2;
    PutWord(0x00000100, bytes + 8);
    PutTimestamp(ToNtpTimestamp(kNow), bytes + 24);
    PutTimestamp(ToNtpTimestamp(kNow + 255000), bytes + 32);
    PutTimestamp(ToNtpTimestamp(kNow + 255100), bytes + 40);
  }
};

TEST(SntpPacketTest, RepliesAreCheckedBeforeTheyCount) {
  const std::vector<uint64_t> transmits = {ToNtpTimestamp(kNow - 30000),
                                           ToNtpTimestamp(kNow)};
  struct Case {
    const char* name;
    void (*change)(Reply*);
    mav_net::IPEndPoint from;
    size_t size;
    ReplyVerdict verdict;
  } const kCases[] = {
      {"sound", [](Reply*) {}, kFrom, 48, ReplyVerdict::kSample},
      {"47 bytes", [](Reply*) {}, kFrom, 47, ReplyVerdict::kIgnored},
      {"from port 124", [](Reply*) {}, mav_net::IPEndPoint(kServer, 124), 48,
       ReplyVerdict::kIgnored},
      {"from another address", [](Reply*) {},
       mav_net::IPEndPoint(mav_net::IPAddress(127, 0, 0, 3), 123), 48,
       ReplyVerdict::kIgnored},
      {"mode 3 (a client)", [](Reply* r) { r->bytes[0] = 0x23; }, kFrom, 48,
       ReplyVerdict::kIgnored},
      {"LI 3", [](Reply* r) { r->bytes[0] = 0xE4; }, kFrom, 48,
       ReplyVerdict::kIgnored},
      {"stratum 0", [](Reply* r) { r->bytes[1] = 0; }, kFrom, 48,
       ReplyVerdict::kIgnored},
      {"transmit 0", [](Reply* r) { PutTimestamp(0, r->bytes + 40); }, kFrom,
       48, ReplyVerdict::kIgnored},
      {"originate never sent",
       [](Reply* r) { PutTimestamp(ToNtpTimestamp(kNow + 1), r->bytes + 24); },
       kFrom, 48, ReplyVerdict::kIgnored},
      {"dispersion 200 ms: offset only",
       [](Reply* r) { PutWord(200 * 65536 / 1000, r->bytes + 8); }, kFrom, 48,
       ReplyVerdict::kOffsetOnly},
      {"dispersion 100 ms still good",
       [](Reply* r) { PutWord(100 * 65536 / 1000 + 10, r->bytes + 8); }, kFrom,
       48, ReplyVerdict::kSample},
      {"T2 after T3: offset only",
       [](Reply* r) {
         PutTimestamp(ToNtpTimestamp(kNow + 256000), r->bytes + 32);
       },
       kFrom, 48, ReplyVerdict::kOffsetOnly},
  };
  for (const Case& c : kCases) {
    Reply reply;
    c.change(&reply);
    Sample sample;
    EXPECT_EQ(c.verdict, EvaluateReply(reply.bytes, c.size, c.from, kServer,
                                       transmits, kNow + 10000, &sample))
        << c.name;
    if (c.verdict == ReplyVerdict::kSample) {
      EXPECT_NEAR(250050, sample.offset_us, 2) << c.name;
      EXPECT_NEAR(9900, sample.delay_us, 2) << c.name;
    }
  }
}

TEST(SntpPacketTest, BurstMeanDropsTheExtremes) {
  struct Case {
    std::vector<int64_t> offsets;
    bool ok;
    int64_t mean;
  } const kCases[] = {
      {{1, 2}, false, 0},
      {{100, 200, 300}, true, 200},
      {{10000, 10000, 20000, 90000}, true, 15000},
      {{0, 0, 0, 0}, true, 0},
      {{0, 10000, 60000, 70000, 100000}, false, 0},  // 10000: 36666 off
      {{0, 20000, 40000, 70000}, true, 30000},       // both inner 10000 off
      {{-5000, 0, 1000, 29999, 80000}, true, 10333},
  };
  for (const Case& c : kCases) {
    std::vector<Sample> samples;
    for (int64_t o : c.offsets)
      samples.push_back({o, 0});
    int64_t mean = -1;
    EXPECT_EQ(c.ok, BurstOffset(samples, &mean)) << c.offsets.size();
    if (c.ok) {
      EXPECT_EQ(c.mean, mean);
    }
  }
}

}  // namespace
}  // namespace sntp_packet_test
}  // namespace sntp
}  // namespace mavel
