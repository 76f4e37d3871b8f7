#include "sdk/common/irisel_config/irisel_config_service_impl.h"

#include <openssl/sha.h>

#include "base/base_paths.h"
#include "base/functional/bind.h"
#include "base/files/file_util.h"
#include "base/md5.h"
#include "base/path_service.h"
#include "gtest/gtest.h"
#include "mavel_base/cipher/cipher_utils.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/data_report/test/fake_http_client.h"
#include "testing/mock_time_task_runner.h"
#include "nlohmann/json.hpp"
#include "sdk/common/irisel_config/test/irisel_test_peer.h"
#include "vexa/crypto/aes_crypto.h"
#include "vexa/crypto/ecdh_key_generator.h"

namespace mavel {
namespace {

using mav_base::TimeDelta;
using S = IIriselConfigService;

std::string Text(const CopyOnWriteBuffer& b) {
  return std::string(b.cdata<char>(), b.size());
}

// The configuration server in C++: answers each request encrypted under the
// key agreed with the request's client key.
class FakeConfigServer {
 public:
  FakeConfigServer() {
    std::string der;
    EXPECT_TRUE(key_.GenerateSubjectPublicKeyInfo(&der));
    public_key = *CipherUtils::Base64Encoded(CopyOnWriteBuffer(der));
  }

  HttpClient::State Answer(const HttpClient::Request& r,
                           HttpClient::Response* response) {
    response->code = static_cast<HttpClient::Code>(code);
    response->headers = headers;
    if (code != 200)
      return HttpClient::kFinished;
    const std::string client = Text(CipherUtils::Base64Decoded(
        CopyOnWriteBuffer(r.headers.at("X-Cloud-Client-Public-Key"))));
    std::string secret;
    EXPECT_TRUE(key_.ComputeRawSecret(client, &secret));
    unsigned char digest[SHA384_DIGEST_LENGTH];
    SHA384(reinterpret_cast<const unsigned char*>(secret.data()),
           secret.size(), digest);
    const nlohmann::json feature = {{"Value", value}};
    const nlohmann::json envelope = {
        {"ret_code", 0},
        {"items", {{{"featureFlags", {{"FeatureData", feature.dump()}}}}}}};
    const std::string plain = envelope.dump();
    vexa::AesCrypto aes(digest, 32, 16);
    BufferT<uint8_t> sealed;
    EXPECT_TRUE(aes.Encrypt(digest + 32,
                            reinterpret_cast<const uint8_t*>(plain.data()),
                            plain.size(), &sealed));
    response->body = CopyOnWriteBuffer(sealed.data(), sealed.size());
    return HttpClient::kFinished;
  }

  std::string public_key;
  std::string value = "{}";
  int code = 200;
  std::map<std::string, std::string> headers;

 private:
  vexa::EcdhKeyGenerator key_;
};

// The fake client, answering through the runner as the real one answers
// from a thread of its own (never inside Send).
class PostingHttpClient : public HttpClient {
 public:
  PostingHttpClient(test::FakeHttpLog* log,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner)
      : inner_(log), runner_(std::move(runner)) {}
  int64_t Send(const Request& request, OnceCallback callback) override {
    return inner_.Send(
        request,
        mav_base::BindOnce(
            [](scoped_refptr<mav_base::SequencedTaskRunner> runner,
               OnceCallback callback, State state, const Request& sent,
               std::unique_ptr<Response> response) {
              runner->PostTask(FROM_HERE,
                               mav_base::BindOnce(std::move(callback), state,
                                                  sent, std::move(response)));
            },
            runner_, std::move(callback)));
  }
  int64_t Send(const Request& request, RepeatingCallback callback) override {
    return 0;
  }
  void Cancel(int64_t request_id) override {}
  void CancelAll() override {}
  void UpdateConfig(const Config& config) override {}

 private:
  test::FakeHttpClient inner_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
};

class IriselConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.answer = [this](const HttpClient::Request& r,
                          HttpClient::Response* response) {
      return server_.Answer(r, response);
    };
    built_ins_.server_public_key = server_.public_key;
    built_ins_.request_url = "https://config.localhost/iriselapi.configs/getdatas";
    built_ins_.alternate_urls = {};
  }

  std::unique_ptr<IriselConfigServiceImpl> Make() {
    ServerConfigServiceWrapper::Hooks hooks;
    hooks.runner = runner_;
    hooks.tick_clock = runner_->clock();
    hooks.http_client_factory = [this](const HttpClient::Config&) {
      return std::make_unique<PostingHttpClient>(&http_, runner_);
    };
    return std::make_unique<IriselConfigServiceImpl>(built_ins_, hooks);
  }

  mav_base::FilePath ConfigDir() {
    mav_base::FilePath dir;
    EXPECT_TRUE(mav_base::PathService::Get(mav_base::DIR_DOCUMENTS_CONFIG, &dir));
    return dir;
  }

  mav_base::Optional<std::string> StoredName() {
    return PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
        ->GetString(ServerConfigServiceWrapper::kPersistConfigFileNameKey);
  }

  test::ScopedSandbox sandbox_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  test::FakeHttpLog http_;
  FakeConfigServer server_;
  IriselConfigBuiltIns built_ins_;
};

TEST_F(IriselConfigServiceTest, ServesTheDefaultsAndFetchesOnce) {
  auto service = Make();
  EXPECT_EQ(1000u, service->GetUint32(S::kTarnAudioJitterbufferMinCacheTime));
  EXPECT_EQ(1000u, service->GetUint32(S::kTarnAudioJitterbufferMinCacheTime));
  EXPECT_TRUE(http_.requests.empty());
  runner_->RunUntilIdle();
  ASSERT_EQ(1u, http_.requests.size());
  const auto& r = http_.requests[0];
  EXPECT_EQ(built_ins_.request_url, r.url);
  nlohmann::json body = nlohmann::json::parse(r.body);
  EXPECT_EQ(built_ins_.app_id, body["app_id"]);
  EXPECT_EQ("mavelsdk", body["group"]);
  EXPECT_EQ("result", body["client_ids"]["feature_flags_pull_mode"]);
  EXPECT_EQ("ios", body["client_ids"]["terminal_type"]);
  EXPECT_EQ("", body["client_ids"]["device_manufacture"]);
  // The user id starts as the device id; no app id is set.
  EXPECT_FALSE(body["client_ids"]["userid"].get<std::string>().empty());
  EXPECT_EQ(0u, body["client_ids"].count("live_appid"));
  EXPECT_EQ(24u, r.headers.at("X-Cloud-Server-Public-Key-MD5").size());
  EXPECT_EQ("gzip", r.headers.at("X-Cloud-Accept-Encoding"));

  // The answer ("{}") holds no key at all: every key is absent now.
  EXPECT_FALSE(service->GetUint32(S::kTarnAudioJitterbufferMinCacheTime));
  EXPECT_EQ(1u, http_.requests.size());
  // Without the stored name a new service serves the defaults.
  struct U {
    S::TopLevelKey key;
    mav_base::Optional<uint32_t> value;
  } const kUint[] = {
      {S::kBasicUpdateFrequency, 60u},
      {S::kTarnAudioJitterbufferMinCacheTime, 1000u},
      {S::kTarnAudioJitterbufferMaxCacheTime, 5000u},
      {S::kTarnAudioJitterbufferBlockThreshold, 800u},
      {S::kTarnAudioJitterbufferMaxConsumeInterval, mav_base::nullopt},
      {S::kQuorAudioJitterbufferMinCacheTime, 500u},
      {S::kQuorAudioJitterbufferMaxCacheTime, 1500u},
      {S::kQuorAudioJitterbufferBlockThreshold, 800u},
      {S::kLiveVideoMediaCodecReusing, 0u},
      {S::kLiveAudioHardwareDecoderPlayThreadCostThreshold, 1700u},
      {S::kDatareportEnable, mav_base::nullopt},
  };
  PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
      ->Clear(ServerConfigServiceWrapper::kPersistConfigFileNameKey);
  service = Make();
  for (const U& u : kUint)
    EXPECT_EQ(u.value, service->GetUint32(u.key)) << u.key;
  EXPECT_EQ(true, service->GetBool(S::kDatareportEnable));
  EXPECT_EQ(false, service->GetBool(S::kTarnAudioJitterbufferForceUpdateCacheTime));
  EXPECT_EQ(1.02,
            service->GetDouble(S::kTarnAudioJitterbufferNormalAccelerateFactor));
  EXPECT_EQ(1.1,
            service->GetDouble(S::kTarnAudioJitterbufferFastAccelerateFactor));
  EXPECT_FALSE(service->GetDouble(S::kTarnAudioJitterbufferMinCacheTime));
  EXPECT_EQ(built_ins_.whitelist,
            service->GetStringInfoList(S::kDatareportDnsWhitelist));
  EXPECT_TRUE(service->GetStringInfoList(S::kBasicUpdateFrequency).empty());
  EXPECT_FALSE(service->QueryInterface());
}

TEST_F(IriselConfigServiceTest, AFetchedConfigurationIsStoredAndServedNextTime) {
  const std::string first =
      R"({"basic.update_frequency":5,"tarn.audio.jitterbuffer.min_cache_time":7})";
  server_.value = first;
  server_.headers = {{"etag", "E1"}, {"LAST-MODIFIED", "Tue"}};
  auto service = Make();
  service->GetUint32(S::kBasicUpdateFrequency);
  runner_->RunUntilIdle();
  EXPECT_EQ(7u, service->GetUint32(S::kTarnAudioJitterbufferMinCacheTime));
  // Lacking keys are absent, not their defaults.
  EXPECT_FALSE(service->GetUint32(S::kQuorAudioJitterbufferMaxCacheTime));
  const std::string name = mav_base::MD5String(first);
  EXPECT_EQ(name, StoredName().value_or(""));
  std::string stored;
  ASSERT_TRUE(mav_base::ReadFileToString(ConfigDir().Append(name), &stored));
  EXPECT_EQ(first, stored);

  // Five minutes later the next fetch carries the validators.
  runner_->FastForwardBy(TimeDelta::FromSeconds(5 * 60));
  service->GetUint32(S::kBasicUpdateFrequency);
  EXPECT_EQ(1u, http_.requests.size());
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1));
  service->GetUint32(S::kBasicUpdateFrequency);
  runner_->RunUntilIdle();
  ASSERT_EQ(2u, http_.requests.size());
  EXPECT_EQ("E1", http_.requests[1].headers.at("If-None-Match"));
  EXPECT_EQ("Tue", http_.requests[1].headers.at("If-Modified-Since"));

  // A new process without a key makes no request and serves the stored text.
  built_ins_.server_public_key.clear();
  service = Make();
  EXPECT_EQ(7u, service->GetUint32(S::kTarnAudioJitterbufferMinCacheTime));
  runner_->RunUntilIdle();
  EXPECT_EQ(2u, http_.requests.size());

  // An edited file, or a name that is not a digest, falls back to the
  // defaults and forgets the name; the files stay.
  const std::string kEdited = R"({"tarn.audio.jitterbuffer.min_cache_time":9})";
  mav_base::WriteFile(ConfigDir().Append(name), kEdited.data(),
                      static_cast<int>(kEdited.size()));
  const std::string upper = mav_base::MD5String(kEdited);
  std::string upper_name = upper;
  for (char& c : upper_name)
    c = static_cast<char>(toupper(c));
  mav_base::WriteFile(ConfigDir().Append(upper_name), kEdited.data(),
                      static_cast<int>(kEdited.size()));
  for (const std::string& n : {name, upper_name, std::string("../../x"),
                               std::string(32, 'g')}) {
    SCOPED_TRACE(n);
    PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
        ->Put(ServerConfigServiceWrapper::kPersistConfigFileNameKey, n);
    service = Make();
    EXPECT_EQ(1000u, service->GetUint32(S::kTarnAudioJitterbufferMinCacheTime));
    EXPECT_FALSE(StoredName());
  }
  EXPECT_TRUE(mav_base::PathExists(ConfigDir().Append(name)));
  EXPECT_TRUE(mav_base::PathExists(ConfigDir().Append(upper_name)));
}

TEST_F(IriselConfigServiceTest, ValuesAreTypedAsTheirGetter) {
  struct Case {
    const char* config;
    mav_base::Optional<bool> enable;
  } const kCases[] = {
      {R"({"datareport.enable":1})", true},
      {R"({"datareport.enable":0})", false},
      {R"({"datareport.enable":2})", mav_base::nullopt},
      {R"({"datareport.enable":"true"})", mav_base::nullopt},
      {R"({"datareport.enable":false})", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config);
    server_.value = c.config;
    auto service = Make();
    service->GetBool(S::kDatareportEnable);
    runner_->RunUntilIdle();
    EXPECT_EQ(c.enable, service->GetBool(S::kDatareportEnable));
  }
  IriselConfigParser parser;
  EXPECT_FALSE(parser.GetUint32("a"));
  EXPECT_FALSE(parser.Parser("[1]"));
  ASSERT_TRUE(parser.Parser(
      R"({"u":4294967295,"n":-1,"d":2,"f":2.5,"l":["a",1,"b"],"e":[],"s":"x"})"));
  EXPECT_FALSE(parser.GetUint32("u"));  // Beyond a signed 32-bit number.
  EXPECT_EQ(0xffffffffu, parser.GetUint32("n"));
  EXPECT_EQ(2.0, parser.GetDouble("d"));
  EXPECT_EQ(2.5, parser.GetDouble("f"));
  EXPECT_EQ(4294967295.0, parser.GetDouble("u"));
  EXPECT_FALSE(parser.GetDouble("s"));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), parser.GetStringInfolist("l"));
  EXPECT_EQ(std::vector<std::string>(), parser.GetStringInfolist("e"));
  EXPECT_FALSE(parser.GetStringInfolist(""));
  EXPECT_FALSE(parser.GetStringInfolist("s"));
}

TEST_F(IriselConfigServiceTest, FrequencyZeroFetchesAfterEveryAnswer) {
  server_.value = R"({"basic.update_frequency":0,"x":1})";
  auto service = Make();
  for (size_t i = 1; i <= 3; ++i) {
    service->GetUint32(S::kBasicUpdateFrequency);
    service->GetUint32(S::kBasicUpdateFrequency);
    runner_->RunUntilIdle();
    EXPECT_EQ(i, http_.requests.size());
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(1));
  }
  // The same text keeps its one file.
  const std::string name = mav_base::MD5String(server_.value);
  EXPECT_EQ(name, StoredName().value_or(""));
  EXPECT_TRUE(mav_base::PathExists(ConfigDir().Append(name)));
  // Another text replaces it.
  server_.value = R"({"basic.update_frequency":0,"x":2})";
  service->GetUint32(S::kBasicUpdateFrequency);
  runner_->RunUntilIdle();
  EXPECT_FALSE(mav_base::PathExists(ConfigDir().Append(name)));
  EXPECT_EQ(mav_base::MD5String(server_.value), StoredName().value_or(""));
  // A failed fetch keeps the held configuration.
  server_.code = 500;
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1));
  service->GetUint32(S::kBasicUpdateFrequency);
  runner_->RunUntilIdle();
  EXPECT_EQ(0u, service->GetUint32(S::kBasicUpdateFrequency));
}

TEST_F(IriselConfigServiceTest, TheGdprEnvironmentHasNoAlternates) {
  built_ins_.alternate_urls = {"https://alt.localhost/iriselapi.configs/getdatas"};
  server_.code = 500;
  struct Case {
    const char* env;
    size_t attempts;
  } const kCases[] = {{"GDPR", 1}, {"default", 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.env);
    ASSERT_EQ(0, EnvironmentConfig::GetInstance()->SetEnvByAPI(0, c.env));
    http_.requests.clear();
    auto service = Make();
    service->GetUint32(S::kBasicUpdateFrequency);
    runner_->RunUntilIdle();
    EXPECT_EQ(c.attempts, http_.requests.size());
  }
}

}  // namespace
}  // namespace mavel
