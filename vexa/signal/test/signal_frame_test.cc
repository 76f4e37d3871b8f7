#include "vexa/signal/signal_frame.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {
namespace signal_frame_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const mavel::Buffer& buffer) {
  return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// The frame around hand-made head and body bytes.
Bytes Frame(const Bytes& head, const Bytes& body) {
  Bytes out{0x7B};
  for (size_t n : {head.size(), body.size()}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(n >> shift));
  }
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(0x7D);
  return out;
}

class TestRequest : public SignalRequestBase {
 public:
  class Builder : public RequestBuilderBase<Builder> {
   public:
    Builder() : RequestBuilderBase(0x2003) {}
    Builder& SetPayloadValue(uint32_t value) {
      if (!payload_)
        payload_ = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
      payload_->SetUInt32(1, value);
      return *this;
    }
    TestRequest Build() {
      return TestRequest(BuildC2SRequest(header(), payload_, 3, sdk_app_id),
                         seq());
    }

   private:
    scoped_refptr<mavel::pb::PbEncoder> payload_;
  };

  int GetCmd() const override { return 0x2003; }

 private:
  TestRequest(mavel::Buffer buffer, uint32_t seq)
      : SignalRequestBase(std::move(buffer), seq) {}
};

// Request header {1: seq 5, 2: cmd 0x2003, 3: tinyid 7, 4: room 9}.
const Bytes kHeader = {0x08, 0x05, 0x10, 0x83, 0x40, 0x18, 0x07, 0x20, 0x09};

Bytes Head(const Bytes& header) {
  Bytes head(4 + header.size());
  head[0] = 0x08;
  head[1] = 0x01;
  head[2] = 0x12;
  head[3] = static_cast<uint8_t>(header.size());
  std::copy(header.begin(), header.end(), head.begin() + 4);
  return head;
}

TEST(BuildC2SRequestTest, FramesHeadAndBodyAsTheWireTablesSay) {
  struct Case {
    const char* name;
    uint32_t app_id;
    bool with_payload;
    Bytes body;
  } const kCases[] = {
      // No payload field set: an empty message still sits at the body tag.
      {"no payload", 1400000001, false,
       {0x08, 0x81, 0x9C, 0xC9, 0x9B, 0x05, 0x1A, 0x00}},
      {"payload", 1400000001, true,
       {0x08, 0x81, 0x9C, 0xC9, 0x9B, 0x05, 0x1A, 0x02, 0x08, 0x2A}},
      // The id goes out as int32: from 2^31 on it takes ten bytes.
      {"app id above int32", 0x80000000u, false,
       {0x08, 0x80, 0x80, 0x80, 0x80, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
        0x1A, 0x00}},
      {"app id 0", 0, false, {0x08, 0x00, 0x1A, 0x00}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRequest::Builder builder;
    builder.sdk_app_id = c.app_id;
    builder.SetSeq(5).SetTinyId(7).SetRoomId(9);
    if (c.with_payload)
      builder.SetPayloadValue(42);
    TestRequest request = builder.Build();
    EXPECT_EQ(request.GetSeq(), 5u);
    EXPECT_EQ(request.GetCmd(), 0x2003);
    EXPECT_EQ(ToBytes(request.buffer()), Frame(Head(kHeader), c.body));
  }
}

TEST(BuildC2SRequestTest, HeaderKeepsTagOrderAndRepeats) {
  TestRequest::Builder builder;
  // Set out of tag order and twice: written ascending, both values kept.
  builder.SetLocationId(6).SetRoomIndex(5).SetSeq(1).SetSeq(2);
  TestRequest request = builder.Build();
  EXPECT_EQ(request.GetSeq(), 2u);
  const Bytes header = {0x08, 0x01, 0x08, 0x02, 0x10, 0x83,
                        0x40, 0x28, 0x05, 0x30, 0x06};
  EXPECT_EQ(ToBytes(request.buffer()),
            Frame(Head(header), {0x08, 0x00, 0x1A, 0x00}));
}

TEST(BuildC2SRequestTest, TakeBufferEmptiesTheRequest) {
  TestRequest::Builder builder;
  TestRequest request = builder.Build();
  const mavel::Buffer taken = request.TakeBuffer();
  EXPECT_FALSE(taken.size() == 0);
  EXPECT_EQ(request.buffer().size(), 0u);
}

TEST(BuildSignalFrameTest, EmptyHeadAndBodyGiveTheBareFrame) {
  EXPECT_EQ(ToBytes(BuildSignalFrame(nullptr, nullptr)), Frame({}, {}));
  auto head = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  auto body = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  EXPECT_EQ(ToBytes(BuildSignalFrame(head.get(), body.get())), Frame({}, {}));
}

}  // namespace
}  // namespace signal_frame_test
}  // namespace vexa
