#include "kora/sip/sipx/message.h"

#include <string>

#include "gtest/gtest.h"

namespace kora {
namespace sipx {
namespace {

// A REGISTER with the headers in `extra` (CRLF-terminated lines) and `body`.
std::string Register(const std::string& extra, const std::string& body = "") {
  std::string text =
      "REGISTER sip:example.org SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776\r\n"
      "From: \"A\" <sip:1001@example.org>;tag=a1\r\n"
      "To: <sip:1001@example.org>\r\n"
      "Call-ID: cid-1@127.0.0.1\r\n"
      "CSeq: 7 REGISTER\r\n" +
      extra;
  if (!body.empty())
    text += "Content-Type: application/vexa\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

TEST(MessageTest, ReadsRequestsAndResponses) {
  const Message request = Message::Parse(Register("", "v=0 room"));
  ASSERT_FALSE(request.invalid());
  EXPECT_TRUE(request.isRequest());
  EXPECT_EQ(request.method(), "REGISTER");
  EXPECT_EQ(request.statusCode(), 0);
  EXPECT_EQ(request.callId(), "cid-1@127.0.0.1");
  EXPECT_EQ(request.cseq(), 7u);
  EXPECT_EQ(request.from().aor(), "1001@example.org");
  EXPECT_EQ(request.from().displayName(), "A");
  EXPECT_EQ(request.to().aor(), "1001@example.org");
  ASSERT_NE(request.contents(), nullptr);
  EXPECT_EQ(request.contents()->contentType(), "application/vexa");
  EXPECT_NE(dynamic_cast<const VexaContents*>(request.contents()), nullptr);
  EXPECT_EQ(request.contents()->data(), "v=0 room");
  EXPECT_EQ(request.brief(), "REGISTER sip:example.org cid=cid-1@127.0.0.1");

  const Message response = Message::Parse(
      "SIP/2.0 401 Unauthorized\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776\r\n"
      "From: <sip:1001@example.org>;tag=a1\r\n"
      "To: <sip:1001@example.org>;tag=srv\r\n"
      "Call-ID: c2\r\nCSeq: 7 REGISTER\r\nRetry-After: 30\r\n"
      "Content-Length: 0\r\n\r\n");
  ASSERT_FALSE(response.invalid());
  EXPECT_TRUE(response.isResponse());
  EXPECT_EQ(response.statusCode(), 401);
  EXPECT_EQ(response.reasonPhrase(), "Unauthorized");
  EXPECT_EQ(response.method(), "REGISTER");
  EXPECT_EQ(response.toTag(), "srv");
  EXPECT_EQ(response.retryAfter(), 30u);
  EXPECT_EQ(request.retryAfter(), 0u);
  EXPECT_EQ(response.contents(), nullptr);
  EXPECT_EQ(response.brief(), "401 Unauthorized/REGISTER cid=c2");
}

TEST(MessageTest, GroupsExtensionHeadersByNameWithoutCase) {
  const Message m = Message::Parse(
      Register("X-Vexa: 1\r\nX-Kora-REG-ACTION: login\r\nx-vexa: 2\r\n"
               "X-VEXA: 3\r\nX-Empty:\r\n"));
  ASSERT_FALSE(m.invalid());
  const auto& ext = m.extensionHeaders();
  ASSERT_EQ(ext.size(), 3u);
  EXPECT_EQ(ext[0].name, "X-Vexa");
  EXPECT_EQ(ext[0].values, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ext[1].name, "X-Kora-REG-ACTION");
  EXPECT_EQ(ext[2].name, "X-Empty");
  ASSERT_NE(m.findExtensionHeader("X-Vexa"), nullptr);
  EXPECT_EQ(m.findExtensionHeader("x-vexa"), nullptr);
}

TEST(MessageTest, MalformedMessagesAreInvalidNotFatal) {
  const std::string kCases[] = {
      "",
      "garbage\r\n\r\n",
      "SIP/2.0 200 OK\r\nCSeq: x\r\n\r\n",
      "REGISTER sip:h SIP/2.0\r\nCall-ID: c\r\n\r\n",
      Register("").replace(Register("").find("From: "), 6, "Frm: "),
      Register("").replace(Register("").find("<sip:1001@example.org>;tag"),
                           22, "<sip:a@b@c>"),
      Register("").replace(Register("").find("CSeq: 7"), 7, "CSeq: seven"),
      std::string(Message::kMaxWireSize + 1, 'x'),
      std::string("INVITE \0 SIP/2.0\r\n\r\n", 21),
  };
  for (const std::string& wire : kCases) {
    SCOPED_TRACE(wire.substr(0, 60));
    const Message m = Message::Parse(wire);
    EXPECT_TRUE(m.invalid());
    EXPECT_EQ(m.wire(), wire);
  }
}

// Wire text that ends before the body its Content-Length promises (a cut
// datagram) is invalid and keeps no body; bytes beyond it are not the
// message's.
TEST(MessageTest, ACutDatagramIsInvalidWithoutItsBody) {
  const std::string whole = Register("", "v=0 room");
  const size_t body = whole.find("\r\n\r\n") + 4;
  struct Case {
    std::string wire;
    bool invalid;
    const char* body;  // Null: none.
  };
  const Case kCases[] = {
      {whole.substr(0, body), true, nullptr},
      {whole.substr(0, body - 2), true, nullptr},
      {whole.substr(0, body + 3), true, nullptr},
      {whole, false, "v=0 room"},
      {whole + "tail", false, "v=0 room"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wire.substr(body - 4));
    const Message m = Message::Parse(c.wire);
    EXPECT_EQ(m.invalid(), c.invalid);
    if (c.body) {
      ASSERT_NE(m.contents(), nullptr);
      EXPECT_EQ(m.contents()->data(), c.body);
    } else {
      EXPECT_EQ(m.contents(), nullptr);
    }
  }
}

TEST(MessageTest, DumpMasksTheRoomCredentials) {
  const Message m = Message::Parse(
      Register("X-Vexa-USERSIG: sig-secret\r\nx-vexa-privatemapkey: key-secret"
               "\r\nX-Vexa-USERID: 77\r\n"));
  ASSERT_FALSE(m.invalid());
  const std::string dump = m.dump();
  EXPECT_EQ(dump.find("sig-secret"), std::string::npos);
  EXPECT_EQ(dump.find("key-secret"), std::string::npos);
  EXPECT_NE(dump.find("X-Vexa-USERID: 77"), std::string::npos);
  EXPECT_NE(m.wire().find("sig-secret"), std::string::npos);
}

TEST(MessageTest, CopiesKeepTheBody) {
  Message a = Message::Parse(Register("", "abc"));
  Message b = a;
  a = Message();
  ASSERT_NE(b.contents(), nullptr);
  EXPECT_EQ(b.contents()->data(), "abc");
  EXPECT_TRUE(a.invalid());
}

}  // namespace
}  // namespace sipx
}  // namespace kora
