#include "kora/sip/sipx/contents.h"

#include "gtest/gtest.h"

namespace kora {
namespace sipx {
namespace {

TEST(ContentsTest, MakesTheRoomBodyForItsTypeOnly) {
  struct Case {
    const char* type;
    bool made;
    bool vexa;
    const char* content_type;
  } const kCases[] = {
      {"application/vexa", true, true, "application/vexa"},
      {"Application/VEXA; charset=x", true, true, "application/vexa"},
      {"application/sdp", true, false, "application/sdp"},
      {"text/plain", true, false, "text/plain"},
      {"application", false, false, ""},
      {"/vexa", false, false, ""},
      {"application/", false, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    auto body = Contents::Make(c.type, "raw\r\n bytes");
    ASSERT_EQ(body != nullptr, c.made);
    if (!body)
      continue;
    EXPECT_EQ(dynamic_cast<VexaContents*>(body.get()) != nullptr, c.vexa);
    EXPECT_EQ(body->contentType(), c.content_type);
    EXPECT_EQ(body->encode(), "raw\r\n bytes");
    auto copy = body->clone();
    EXPECT_EQ(dynamic_cast<VexaContents*>(copy.get()) != nullptr, c.vexa);
    EXPECT_EQ(copy->data(), body->data());
  }
}

TEST(ContentsTest, StubIsTheEightBytes) {
  auto stub = VexaContents::Stub();
  EXPECT_EQ(stub->data(), std::string("v = 0\r\n ", 8));
  EXPECT_EQ(stub->contentType(), "application/vexa");
  EXPECT_EQ(VexaContents().data(), "");
}

}  // namespace
}  // namespace sipx
}  // namespace kora
