#include "vexa/signal/access_header_message.h"

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vexa/signal/signal_header_message.h"

namespace vexa {
namespace access_header_message_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A length-delimited field around hand-made bytes (short values only).
Bytes Nested(uint8_t key, const Bytes& inner) {
  Bytes out(2 + inner.size());
  out[0] = key;
  out[1] = static_cast<uint8_t>(inner.size());
  std::copy(inner.begin(), inner.end(), out.begin() + 2);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// {1: 5, 2: 0x2004, 3: 7, 4: -3301, 5: "bad", 6: 10.0.0.1 packed, 7: 8000}
const Bytes kC2SResponse = {0x08, 0x05, 0x10, 0x84, 0x40, 0x18, 0x07, 0x20,
                            0x9B, 0xE6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0x01, 0x2A, 0x03, 'b',  'a',  'd',  0x30,
                            0x8A, 0x80, 0x80, 0x08, 0x38, 0xC0, 0x3E};

TEST(AccessHeaderMessageTest, ReadsC2SResponseHeader) {
  const Bytes head = Concat({{0x08, 0x02}, Nested(0x1A, kC2SResponse)});
  AccessHeaderMessage message;
  ASSERT_TRUE(message.Init(head.data(), head.size()));
  EXPECT_EQ(message.GetType(), kAccessC2SResponse);
  EXPECT_FALSE(message.HasS2CRequest());
  EXPECT_FALSE(message.HasChannelHeader());
  ASSERT_TRUE(message.HasC2SResponse());
  const AccessC2SResponse header = message.GetC2SResponse();
  EXPECT_EQ(header.GetSeq(), 5u);
  EXPECT_EQ(header.GetCmd(), 0x2004u);
  EXPECT_EQ(header.GetTinyid(), 7u);
  EXPECT_EQ(header.GetErrorCode(), -3301);
  EXPECT_EQ(header.GetErrorReason(), "bad");
  ASSERT_TRUE(header.HasClientIP());
  EXPECT_EQ(header.GetClientIP().ToString(), "10.0.0.1:8000");
}

TEST(AccessHeaderMessageTest, ClientIPNeedsAddressAndPort) {
  struct Case {
    const char* name;
    Bytes header;
    bool has_ip;
  } const kCases[] = {
      {"address only", {0x30, 0x8A, 0x80, 0x80, 0x08}, false},
      {"port only", {0x38, 0xC0, 0x3E}, false},
      {"both", {0x30, 0x8A, 0x80, 0x80, 0x08, 0x38, 0xC0, 0x3E}, true},
      {"neither", {0x08, 0x01}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes head = Concat({{0x08, 0x02}, Nested(0x1A, c.header)});
    AccessHeaderMessage message;
    ASSERT_TRUE(message.Init(head.data(), head.size()));
    EXPECT_EQ(message.GetC2SResponse().HasClientIP(), c.has_ip);
  }
}

TEST(AccessHeaderMessageTest, ReadsS2CRequestAndChannelHeaders) {
  // {1: 3, 2: 0x2102, 3: 9, 4: 1234, 5: 2}
  const Bytes s2c = {0x08, 0x03, 0x10, 0x82, 0x42, 0x18,
                     0x09, 0x20, 0xD2, 0x09, 0x28, 0x02};
  const Bytes head = Concat({{0x08, 0x03}, Nested(0x22, s2c)});
  AccessHeaderMessage message;
  ASSERT_TRUE(message.Init(head.data(), head.size()));
  EXPECT_EQ(message.GetType(), kAccessS2CRequest);
  ASSERT_TRUE(message.HasS2CRequest());
  const AccessS2CRequest request = message.GetS2CRequest();
  EXPECT_EQ(request.GetSeq(), 3u);
  EXPECT_EQ(request.GetCmd(), 0x2102u);
  EXPECT_EQ(request.GetTinyid(), 9u);
  EXPECT_EQ(request.GetRoomId(), 1234u);
  EXPECT_EQ(request.GetRoomIndex(), 2u);

  // {1: 4, 2: 6, 3: 0x2403, 4: 8, 6: 1, 9: true, 10: true, 11: 12,
  //  100: -1}
  const Bytes channel = {0x08, 0x04, 0x10, 0x06, 0x18, 0x83, 0x48, 0x20,
                         0x08, 0x30, 0x01, 0x48, 0x01, 0x50, 0x01, 0x58,
                         0x0C, 0xA0, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  const Bytes channel_head = Concat({{0x08, 0x05}, Nested(0x32, channel)});
  AccessHeaderMessage channel_message;
  ASSERT_TRUE(channel_message.Init(channel_head.data(), channel_head.size()));
  ASSERT_TRUE(channel_message.HasChannelHeader());
  const AccessChannelHeader h = channel_message.GetChannelHeader();
  EXPECT_EQ(h.GetStreamId(), 4u);
  EXPECT_EQ(h.GetSeq(), 6u);
  EXPECT_EQ(h.GetCmd(), 0x2403);
  EXPECT_EQ(h.GetTinyid(), 8u);
  EXPECT_EQ(h.GetRoomIndex(), 1u);
  EXPECT_TRUE(h.GetReliable());
  EXPECT_TRUE(h.GetOrdered());
  EXPECT_EQ(h.GetStreamSeq(), 12u);
  EXPECT_EQ(h.GetReturnCode(), -1);
}

TEST(AccessHeaderMessageTest, BadInputReadsAsAbsent) {
  struct Case {
    const char* name;
    Bytes head;
    bool init;
  } const kCases[] = {
      {"empty", {}, false},
      {"truncated varint", {0x08, 0x82}, false},
      {"length past the end", {0x08, 0x02, 0x1A, 0x05, 0x08}, false},
      {"zero tag", {0x02, 0x00}, false},
      // Decodes, but the header does not: its getters read defaults.
      {"broken header", {0x08, 0x02, 0x1A, 0x02, 0x08, 0x82}, true},
      // A number where the header should be.
      {"mistyped header", {0x08, 0x02, 0x18, 0x05}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AccessHeaderMessage message;
    EXPECT_EQ(message.Init(c.head.data(), c.head.size()), c.init);
    EXPECT_FALSE(message.HasC2SResponse());
    const AccessC2SResponse header = message.GetC2SResponse();
    EXPECT_EQ(header.GetSeq(), 0u);
    EXPECT_EQ(header.GetErrorCode(), 0);
    EXPECT_EQ(header.GetErrorReason(), "unknown");
    EXPECT_FALSE(header.HasClientIP());
    EXPECT_EQ(message.GetS2CRequest().GetCmd(), 0u);
    EXPECT_FALSE(message.GetChannelHeader().GetReliable());
  }
  AccessHeaderMessage message;
  EXPECT_FALSE(message.Init(nullptr, 0));
}

TEST(AccessHeaderMessageTest, FailedInitForgetsTheLastHead) {
  const Bytes head = Concat({{0x08, 0x02}, Nested(0x1A, kC2SResponse)});
  AccessHeaderMessage message;
  ASSERT_TRUE(message.Init(head.data(), head.size()));
  ASSERT_TRUE(message.HasC2SResponse());
  const Bytes bad = {0x08};
  EXPECT_FALSE(message.Init(bad.data(), bad.size()));
  EXPECT_EQ(message.GetType(), 0);
  EXPECT_FALSE(message.HasC2SResponse());
}

TEST(SignalHeaderMessageTest, ReadsTheBareHead) {
  struct Case {
    const char* name;
    Bytes head;
    bool init;
    uint32_t seq, cmd;
    uint64_t tinyid;
    int32_t error_code;
    std::string reason;
    uint32_t no_retry;
  } const kCases[] = {
      {"all fields",
       {0x08, 0x07, 0x10, 0x82, 0x60, 0x20, 0x03, 0x28, 0xFE, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x32, 0x02, 'o',  'k',  0x40, 0x1E},
       true,
       7,
       0x3002,
       3,
       -2,
       "ok",
       30},
      // Tag 5 is the error code here; the reason is tag 6.
      {"no reason", {0x08, 0x01, 0x28, 0x05}, true, 1, 0, 0, 5, "unknown", 0},
      {"empty", {}, false, 0, 0, 0, 0, "unknown", 0},
      {"truncated string", {0x32, 0x05, 'o'}, false, 0, 0, 0, 0, "unknown", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SignalHeaderMessage head;
    EXPECT_EQ(head.Init(c.head.data(), c.head.size()), c.init);
    EXPECT_EQ(head.GetSeq(), c.seq);
    EXPECT_EQ(head.GetCmd(), c.cmd);
    EXPECT_EQ(head.GetTinyid(), c.tinyid);
    EXPECT_EQ(head.GetErrorCode(), c.error_code);
    EXPECT_EQ(head.GetErrorReason(), c.reason);
    EXPECT_EQ(head.GetOverloadNoRetryTime(), c.no_retry);
  }
}

}  // namespace
}  // namespace access_header_message_test
}  // namespace vexa
