// The CDN relay requests against golden text in the manner of
// `protoc --decode_raw`: the stream name's MD5 per stream kind and the
// external push's stream kind text.
#include "vexa/signal/publish_cdn_requests.h"

#include <string>

#include "gtest/gtest.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace publish_cdn_requests_test {
namespace {

using testing_util::DecodeRaw;
using testing_util::SplitFrame;

// Builds the frame, cuts off the head and prints the body with 13-digit request times replaced by
// T, since those change from run to run. The builder is taken by non-const reference and can be
// built again afterwards, as the relayed stop case does.
template <typename B>
std::string Body(B& builder) {
  return testing_util::WithoutRequestTimes(
      DecodeRaw(SplitFrame(builder.Build().TakeBuffer()).body));
}

TEST(PublishCdnRequestsTest, RelayedStartAndStop) {
  struct Case {
    uint32_t stream_type;
    const char* start;
    const char* stop;
  };
  // Types 2 and 7 carry a 32-digit hash in field 2, while type 1 writes no field 2 at all. Field 4
  // is 0 for type 2 and 1 for the other two. The stop has no stream id, yet its hash equals the
  // start's, so the id "s1" takes no part in it.
  const Case kCases[] = {
      {2,
       R"(1: 7 34 { 1: T 2: "9519737a5acebbc1392f9a7d6ec3a5d2" 3: "s1" 4: 0 })",
       R"(1: 7 35 { 1: T 2: "9519737a5acebbc1392f9a7d6ec3a5d2" })"},
      {7,
       R"(1: 7 34 { 1: T 2: "c0f9436e6227d5f335d917ea27ac11be" 3: "s1" 4: 1 })",
       R"(1: 7 35 { 1: T 2: "c0f9436e6227d5f335d917ea27ac11be" })"},
      {1, R"(1: 7 34 { 1: T 3: "s1" 4: 1 })", R"(1: 7 35 { 1: T })"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stream_type);
    StartPublishCdnRequest::Builder start;
    start.sdk_app_id = 7;
    start.SetSeq(1)
        .SetStreamId("s1")
        .SetStreamType(c.stream_type)
        .SetUserId("u1")
        .SetStringRoomId("room-a");
    EXPECT_EQ(Body(start), c.start);
    StopPublishCdnRequest::Builder stop;
    stop.sdk_app_id = 7;
    stop.SetSeq(2)
        .SetStreamType(c.stream_type)
        .SetUserId("u1")
        .SetStringRoomId("room-a");
    EXPECT_EQ(Body(stop), c.stop);
  }
  // The stream type defaults to the big stream.
  StopPublishCdnRequest::Builder stop;
  // SetStreamType is not called here, and the body must still show the hash of the type 2 case.
  stop.sdk_app_id = 7;
  stop.SetUserId("u1").SetStringRoomId("room-a");
  EXPECT_EQ(Body(stop),
            R"(1: 7 35 { 1: T 2: "9519737a5acebbc1392f9a7d6ec3a5d2" })");
  EXPECT_EQ(stop.Build().GetCmd(), 0x202B);
}

TEST(PublishCdnRequestsTest, ExternalStartAndStop) {
  StartPublishThirdPartyCdnRequest::Builder start;
  start.sdk_app_id = 7;
  start.SetSeq(1)
      .SetAppId(1300)
      .SetBizid(8)
      .SetUrl("rtmp://127.0.0.1/live")
      .SetStreamType(7)
      .SetStreamId("s1");
  EXPECT_EQ(Body(start),
            R"(1: 7 28 { 1 { 1: 1300 2: 8 3: "rtmp://127.0.0.1/live" )"
            R"(4: "aux" 5: T 6: "s1" } })");
  StopPublishThirdPartyCdnRequest::Builder stop;
  stop.sdk_app_id = 7;
  // Type 2 prints as "main" where the start's type 7 printed as "aux". The stop sets no stream id,
  // so its body ends at field 5.
  stop.SetSeq(2).SetAppId(1300).SetBizid(8).SetUrl("u").SetStreamType(2);
  EXPECT_EQ(Body(stop),
            R"(1: 7 29 { 1 { 1: 1300 2: 8 3: "u" 4: "main" 5: T } })");
  // The nested message is there from the start.
  StopPublishThirdPartyCdnRequest::Builder empty;
  // With no setter called there is no request time to mask, so the body is decoded directly. An
  // empty nested message prints as an empty string, hence 1: "" under tag 29.
  StopPublishThirdPartyCdnRequest request = empty.Build();
  EXPECT_EQ(request.GetCmd(), 0x2023);
  EXPECT_EQ(DecodeRaw(SplitFrame(request.TakeBuffer()).body),
            R"(1: 0 29 { 1: "" })");
  StartPublishThirdPartyCdnRequest::Builder other;
  EXPECT_EQ(other.SetStreamType(3).Build().GetCmd(), 0x2021);
}

}  // namespace
}  // namespace publish_cdn_requests_test
}  // namespace vexa
