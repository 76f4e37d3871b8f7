#include "kora/core/internal_request.h"

#include <future>
#include <set>
#include <string>

#include "kora/core/test/back_end_fixture.h"

namespace kora {
namespace {

using testing::FakeAnswer;

using InternalRequestTest = BackEndTest;

TEST_F(InternalRequestTest, UrlRule) {
  KoraSettingImpl::getShareInstance()->setKoraApiUrl("https://api.test");
  const std::pair<std::string, std::string> kCases[] = {
      {"/x", "https://api.test/x"},
      {"x", "https://api.testx"},
      {"", "https://api.test"},
      {"https://other/kora-agent", "https://other/kora-agent"},
      {"/redirect?to=http", "/redirect?to=http"},
  };
  for (const auto& [path, url] : kCases)
    EXPECT_EQ(InternalRequest::UrlFor(path), url) << path;
}

TEST_F(InternalRequestTest, EveryDocumentGetsAFreshNonceAsItsRequestId) {
  peer_.SetAnswer("default", FakeAnswer{200, "{}"});
  InternalRequest request;
  const nlohmann::json kBodies[] = {
      nlohmann::json::object(),
      {{"nonce", "mine"}, {"requestId", "also mine"}, {"b", 1}},
      {{"a", "x"}},
  };
  for (const nlohmann::json& body : kBodies)
    request.PostJsonSync("/stamp", {}, body);
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  std::set<std::string> nonces;
  for (const auto& r : requests) {
    const nlohmann::json sent = nlohmann::json::parse(r.body);
    const std::string nonce = sent.at("nonce").get<std::string>();
    EXPECT_EQ(sent.at("requestId"), nonce);
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    nonces.insert(nonce);
    EXPECT_EQ(r.path, "/stamp");
  }
  EXPECT_EQ(nonces.size(), 3u);
  // Compact, keys in byte order, the caller's other keys kept.
  const std::string second = requests[1].body;
  const std::string nonce =
      nlohmann::json::parse(second).at("nonce").get<std::string>();
  EXPECT_EQ(second, "{\"b\":1,\"nonce\":\"" + nonce + "\",\"requestId\":\"" +
                        nonce + "\"}");
}

TEST_F(InternalRequestTest, UnserialisableDocumentGoesOutEmpty) {
  peer_.SetAnswer("default", FakeAnswer{200, R"({"errorCode":"9"})"});
  InternalRequest request;
  const KoraResponse r =
      request.PostJsonSync("/bad", {}, {{"text", std::string("\xff\xfe")}});
  EXPECT_EQ(r.errorCode, 9);
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(InternalRequestTest, WorkerServesItsTaskThenShutsDown) {
  peer_.SetAnswer("default", FakeAnswer{200, R"({"errorCode":"-5"})"});
  InternalRequest worker;
  std::promise<int> code;
  KoraReqRespInfo task;
  task.path = "/one";
  task.callback = [&code](const KoraResponse& r) {
    code.set_value(r.errorCode);
  };
  worker.AddTask(task);
  worker.run();
  EXPECT_EQ(code.get_future().get(), -5);
  EXPECT_TRUE(worker.waitForShutdown(5000));
  worker.join();

  // A task added after shutdown is never served.
  bool ran = false;
  task.callback = [&ran](const KoraResponse&) { ran = true; };
  worker.AddTask(task);
  EXPECT_FALSE(ran);
  EXPECT_EQ(peer_.Requests().size(), 1u);
}

}  // namespace
}  // namespace kora
