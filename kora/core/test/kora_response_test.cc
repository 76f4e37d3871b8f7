/*
 * Feeds hand-made HTTP responses to KoraResponse::FromHttp and checks the error code, message,
 * request id, parsed data and raw body that come back. One table covers completed transfers,
 * another those that failed or brought nothing. A readable JSON object keeps its text in body,
 * while an unreadable one moves it to msg under -10001. The last test reads single values through
 * Text.
 */
#include "kora/core/kora_response.h"

#include <string>

#include "gtest/gtest.h"

namespace kora {
namespace {

HttpResponse Completed(const std::string& body) {
  HttpResponse http;
  http.ok = true;
  http.msg.clear();
  http.body = body;
  return http;
}

TEST(KoraResponseTest, EnvelopeTable) {
  struct Case {
    std::string body;
    int32_t code;
    std::string msg;  // "=body": the raw body.
    std::string request_id;
    bool object;  // data holds the document.
  };
  // The bytes 0xff and 0xfe cannot occur in valid UTF-8. An ordinary literal is needed here, as a
  // raw string would keep the escapes as text.
  const std::string invalid_utf8 = "{\"msg\":\"\xff\xfe\"}";
  // A quoted code may have leading blanks and trailing text: "  401 unauthorised" gives 401.
  // Unquoted, a negative integer is taken, so -5 stays -5, while 123 and 1.5 give 0.
  const Case kCases[] = {
      {R"({"errorCode":"123","msg":"m","requestId":"r"})", 123, "m", "r", true},
      {R"({"errorCode":"  401 unauthorised"})", 401, "", "", true},
      {R"({"errorCode":"-7"})", -7, "", "", true},
      {R"({"errorCode":"-2147483648"})", -2147483647 - 1, "", "", true},
      {R"({"errorCode":-5})", -5, "", "", true},
      {R"({"errorCode":123})", 0, "", "", true},
      {R"({"errorCode":0})", 0, "", "", true},
      {R"({"errorCode":1.5})", 0, "", "", true},
      {R"({"errorCode":-1.5})", 0, "", "", true},
      {R"({"errorCode":true})", 0, "", "", true},
      {R"({"errorCode":null})", 0, "", "", true},
      {R"({"errorCode":[1]})", 0, "", "", true},
      {R"({"msg":"no code"})", 0, "no code", "", true},
      {R"({})", 0, "", "", true},
      // Unreadable envelopes: -10001 with the raw body.
      {R"({"errorCode":"abc"})", -10001, "=body", "", false},
      {R"({"errorCode":""})", -10001, "=body", "", false},
      {R"({"errorCode":"2147483648"})", -10001, "=body", "", false},
      {R"({"errorCode":"-2147483649"})", -10001, "=body", "", false},
      {R"({"errorCode":"99999999999999999999"})", -10001, "=body", "", false},
      {R"({"errorCode":-2147483649})", -10001, "=body", "", false},
      {R"({"msg":5})", -10001, "=body", "", false},
      {R"({"requestId":{"a":1}})", -10001, "=body", "", false},
      {invalid_utf8, -10001, "=body", "", false},
      {"<html><body>502 Bad Gateway</body></html>", -10001, "=body", "", false},
      {"[1,2]", -10001, "=body", "", false},
      {"\"text\"", -10001, "=body", "", false},
      {"{\"a\":", -10001, "=body", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    const KoraResponse r = KoraResponse::FromHttp(Completed(c.body));
    EXPECT_EQ(r.errorCode, c.code);
    EXPECT_EQ(r.msg, c.msg == "=body" ? c.body : c.msg);
    EXPECT_EQ(r.requestId, c.request_id);
    if (c.object) {
      EXPECT_TRUE(r.data.is_object());
      EXPECT_EQ(r.body, c.body);
    } else {
      // On failure data is an empty JSON string, neither null nor an empty object.
      EXPECT_EQ(r.data, nlohmann::json(""));
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST(KoraResponseTest, FailedOrEmptyTransfersCarryTheTransportText) {
  HttpResponse never_ran;
  HttpResponse failed;
  failed.msg = "Couldn't connect to server";
  // The last row did complete, yet an empty body still counts as failed and leaves no message.
  const std::pair<HttpResponse, std::string> kCases[] = {
      {never_ran, "http request not init"},
      {failed, "Couldn't connect to server"},
      {Completed(""), ""},
  };
  for (const auto& [http, msg] : kCases) {
    const KoraResponse r = KoraResponse::FromHttp(http);
    EXPECT_EQ(r.errorCode, -10001);
    EXPECT_EQ(r.msg, msg);
    EXPECT_EQ(r.data, nlohmann::json(""));
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.requestId.empty());
  }
}

TEST(KoraResponseTest, NonTextResultKeysCountAsAbsent) {
  const KoraResponse r = KoraResponse::FromHttp(Completed(
      R"({"session_key":5,"username":"u","domain":null,"password":["p"]})"));
  // Values of the wrong type do not spoil the envelope, which has no errorCode and so reads as 0.
  EXPECT_EQ(r.errorCode, 0);
  EXPECT_EQ(r.Text("session_key"), "");
  EXPECT_EQ(r.Text("username"), "u");
  EXPECT_EQ(r.Text("domain"), "");
  EXPECT_EQ(r.Text("password"), "");
  EXPECT_EQ(r.Text("missing"), "");
}

}  // namespace
}  // namespace kora
