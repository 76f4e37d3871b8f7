/*
 * Compares whole response frames byte for byte and checks the text form of SDK types. A header
 * goes through its own builder and is passed by pointer to the response's builder, which puts it
 * into the frame's head and the app id into the body. The finished response shows its bytes
 * through buffer() until TakeBuffer() hands them over.
 */
#include "vexa/signal/s2c_response_header.h"

#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/sdk_type.h"

namespace vexa {
namespace s2c_response_header_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const mavel::Buffer& buffer) {
  return Bytes(buffer.data(), buffer.data() + buffer.size());
}

TEST(EmptyResponseTest, FramesTheS2CResponseHeaderAndAppIdOnly) {
  const S2CResponseHeader header = S2CResponseHeader::Builder()
                                       .SetSeq(3)
                                       .SetCmd(0x2103)
                                       .SetTinyId(9)
                                       .SetRoomIndex(2)
                                       .SetLocationId(1)
                                       .Build();
  // The app id has its top bit set, so an encoder that sign-extended it would produce a longer
  // body.
  EmptyResponse response = EmptyResponse::Builder()
                               .SetSdkAppId(0x80000001u)
                               .SetHeader(&header)
                               .Build();
  // Head {1: 4, 5: {1: 3, 2: 0x2103, 3: 9, 4: 2, 5: 1}}; body {1: uint32
  // app id}: five bytes, not the ten of an int32.
  const Bytes head = {0x08, 0x04, 0x2A, 0x0B, 0x08, 0x03, 0x10, 0x83,
                      0x42, 0x18, 0x09, 0x20, 0x02, 0x28, 0x01};
  const Bytes body = {0x08, 0x81, 0x80, 0x80, 0x80, 0x08};
  // Start byte 0x7B, head length and body length as four big-endian bytes each, head, body, end
  // byte 0x7D. Here the lengths are 15 and 6, so the frame has 9 + 15 + 6 + 1 = 31 bytes. The
  // lengths fit in one byte, hence the literal zeros.
  Bytes expected = {0x7B,
                    0,
                    0,
                    0,
                    static_cast<uint8_t>(head.size()),
                    0,
                    0,
                    0,
                    static_cast<uint8_t>(body.size())};
  expected.insert(expected.end(), head.begin(), head.end());
  expected.insert(expected.end(), body.begin(), body.end());
  expected.push_back(0x7D);
  EXPECT_EQ(ToBytes(response.buffer()), expected);

  // The client's own head reader agrees on the type.
  AccessHeaderMessage reread;
  ASSERT_TRUE(reread.Init(head.data(), head.size()));
  EXPECT_EQ(reread.GetType(), kAccessS2CResponse);

  // Must come after the other reads of the response, because taking the buffer leaves it with size
  // 0.
  EXPECT_EQ(ToBytes(response.TakeBuffer()), expected);
  EXPECT_EQ(response.buffer().size(), 0u);
}

TEST(EmptyResponseTest, WithoutHeaderCarriesTheTypeAlone) {
  EmptyResponse response = EmptyResponse::Builder().Build();
  // Both lengths are 2: the head is 08 04, the type alone, and the body is 08 00, since an app id
  // that was not set is still written as 0.
  const Bytes expected = {0x7B, 0, 0,    0,    2,    0,    0,
                          0,    2, 0x08, 0x04, 0x08, 0x00, 0x7D};
  EXPECT_EQ(ToBytes(response.buffer()), expected);
}

TEST(SDKTypeToStringTest, NamesKnownTypesAndNumbersTheRest) {
  EXPECT_EQ(proto::SDKTypeToString(proto::kSDKTypeVexa), "Vexa");
  EXPECT_EQ(proto::SDKTypeToString(proto::kSDKTypeChat), "CHAT");
  // Values without a name come back as their decimal digits, 0 included.
  EXPECT_EQ(proto::SDKTypeToString(static_cast<proto::SDKType>(0)), "0");
  EXPECT_EQ(proto::SDKTypeToString(static_cast<proto::SDKType>(17)), "17");
}

}  // namespace
}  // namespace s2c_response_header_test
}  // namespace vexa
