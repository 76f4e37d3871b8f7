#include "sdk/common/irisel_config/irisel_config_request.h"

#include <ctype.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/time/tick_clock.h"
#include "base/values.h"
#include "mavel_base/cipher/cipher_utils.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "sdk/live/common/url_parser.h"
#include "vexa/crypto/aes_crypto.h"
#include "vexa/crypto/ecdh_key_generator.h"

namespace mavel {

namespace {

constexpr int kJsonDepth = 200;
constexpr size_t kTagLength = 16;
constexpr size_t kKeyLength = 32;
constexpr size_t kIvLength = 12;
constexpr size_t kMaxCompressedSize = 500000000;

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Text(const CopyOnWriteBuffer& b) {
  return std::string(b.cdata<char>(), b.size());
}

// The configuration text of a decrypted answer, or nothing with the error.
mav_base::Optional<std::string> ConfigFromEnvelope(const std::string& json,
                                                   std::string* error) {
  mav_base::Optional<mav_base::Value> root =
      mav_base::JSONReader::Read(json, mav_base::JSON_PARSE_RFC, kJsonDepth);
  *error = "Request config failed, receive invalid json";
  if (!root || !root->is_dict())
    return mav_base::nullopt;
  mav_base::Optional<int> ret_code = root->FindIntKey("ret_code");
  if (!ret_code)
    return mav_base::nullopt;
  if (*ret_code != 0) {
    *error = "Request config failed, server return error: " +
             std::to_string(*ret_code);
    return mav_base::nullopt;
  }
  const mav_base::Value* items = root->FindListKey("items");
  if (!items || items->GetList().empty() || !items->GetList()[0].is_dict())
    return mav_base::nullopt;
  const mav_base::Value* flags =
      items->GetList()[0].FindDictKey("featureFlags");
  const std::string* data = flags ? flags->FindStringKey("FeatureData")
                                  : nullptr;
  if (!data)
    return mav_base::nullopt;
  mav_base::Optional<mav_base::Value> feature =
      mav_base::JSONReader::Read(*data, mav_base::JSON_PARSE_RFC, kJsonDepth);
  if (!feature || !feature->is_dict())
    return mav_base::nullopt;
  const std::string* value = feature->FindStringKey("Value");
  if (!value || value->empty())
    return mav_base::nullopt;
  return *value;
}

}  // namespace

bool IriselConfigRequest::CILess::operator()(const std::string& a,
                                             const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return tolower(static_cast<unsigned char>(x)) <
               tolower(static_cast<unsigned char>(y));
      });
}

IriselConfigRequestWrapper::IriselConfigRequestWrapper(
    IriselConfigRequest* request,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : request_(request), runner_(std::move(runner)) {}

void IriselConfigRequestWrapper::SetRequest(IriselConfigRequest* request) {
  mav_base::AutoLock hold(lock_);
  request_ = request;
}

void IriselConfigRequestWrapper::OnRequestConfigResponse(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  mav_base::AutoLock hold(lock_);
  if (!request_ || !runner_)
    return;
  runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::shared_ptr<IriselConfigRequestWrapper> self,
             HttpClient::State state, const HttpClient::Request& request,
             std::unique_ptr<HttpClient::Response> response) {
            self->HandleRequestConfigResponseInTaskRunner(state, request,
                                                          std::move(response));
          },
          shared_from_this(), state, request, std::move(response)));
}

void IriselConfigRequestWrapper::HandleRequestConfigResponseInTaskRunner(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  IriselConfigRequest* alive;
  {
    mav_base::AutoLock hold(lock_);
    alive = request_;
  }
  // The request goes only on this runner (its owner destroys it there), so
  // it stays alive through the handling, which runs outside the lock: the
  // handling resets the HTTP client, whose callbacks take this lock with
  // the client's own held.
  if (alive)
    alive->OnRequestConfigResponse(state, request, std::move(response));
}

IriselConfigRequest::IriselConfigRequest(
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    Client* client,
    int32_t timeout_ms,
    Hooks hooks)
    : runner_(std::move(runner)),
      client_(client),
      timeout_ms_(std::clamp(timeout_ms, 1000, 30000)),
      hooks_(std::move(hooks)),
      wrapper_(std::make_shared<IriselConfigRequestWrapper>(this, runner_)) {}

IriselConfigRequest::~IriselConfigRequest() {
  ResetHttpClient();
  wrapper_->SetRequest(nullptr);
}

mav_base::TimeTicks IriselConfigRequest::NowTicks() const {
  return hooks_.tick_clock ? hooks_.tick_clock->NowTicks()
                           : mav_base::TimeTicks::Now();
}

bool IriselConfigRequest::IsRequesting() const {
  if (!requesting_.load())
    return false;
  const int64_t age_us =
      (NowTicks() - mav_base::TimeTicks()).InMicroseconds() - start_us_.load();
  return age_us < kExchangeLifetimeSeconds * 1000 * 1000;
}

bool IriselConfigRequest::AgreeKey(const std::string& server_public_key) {
  const CopyOnWriteBuffer server_der =
      CipherUtils::Base64Decoded(CopyOnWriteBuffer(server_public_key));
  vexa::EcdhKeyGenerator generator;
  std::string client_der;
  std::string secret;
  if (!generator.GenerateSubjectPublicKeyInfo(&client_der)) {
    LOG(ERROR) << "Failed to generate key";
  } else if (!generator.ComputeRawSecret(Text(server_der), &secret)) {
    LOG(ERROR) << "ECDH_compute_key failed";
  } else {
    mav_base::Optional<std::string> encoded =
        CipherUtils::Base64Encoded(CopyOnWriteBuffer(client_der));
    if (encoded) {
      unsigned char digest[SHA384_DIGEST_LENGTH];
      SHA384(reinterpret_cast<const unsigned char*>(secret.data()),
             secret.size(), digest);
      key_ = CopyOnWriteBuffer(digest, kKeyLength);
      iv_ = CopyOnWriteBuffer(digest + kKeyLength, kIvLength);
      client_public_key_ = *encoded;
      return true;
    }
  }
  LOG(INFO) << "Generate key faild";
  return false;
}

bool IriselConfigRequest::Start(
    const std::string& url,
    const std::string& server_public_key,
    const std::string& server_public_key_md5,
    const std::map<std::string, std::string>& extra_headers,
    const CopyOnWriteBuffer& body,
    uint32_t accept_encoding,
    const mav_base::Optional<std::vector<std::string>>& alternates) {
  if (url.empty() || server_public_key.empty() || body.size() == 0) {
    LOG(ERROR) << "server config request failed, invalid url, key or body.";
    return false;
  }
  if (accept_encoding > 1) {
    LOG(ERROR) << "server config request failed, invalid accept encoding.";
    return false;
  }
  if (requesting_.load()) {
    if (IsRequesting())
      return true;
    ResetHttpClient();
    requesting_ = false;
  }
  // Checked here so that a key the server cannot match refuses the start;
  // every attempt makes its own pair again (DoRequest).
  if (!AgreeKey(server_public_key))
    return false;
  start_us_ = (NowTicks() - mav_base::TimeTicks()).InMicroseconds();
  requesting_ = true;
  url_ = url;
  alternates_ = alternates;
  body_ = body;
  extra_headers_ = extra_headers;
  server_public_key_ = server_public_key;
  server_public_key_md5_ = server_public_key_md5;
  accept_encoding_ = accept_encoding;
  pending_urls_.clear();
  if (alternates) {
    for (const std::string& alternate : *alternates)
      pending_urls_.push_back(alternate);
  }
  if (mav_base::Optional<std::string> saved = GetPreServerIP())
    pending_urls_.push_back(*saved);
  DoRequest(url);
  return true;
}

void IriselConfigRequest::Stop() {
  ResetHttpClient();
  requesting_ = false;
}

void IriselConfigRequest::SetupHttpClient() {
  HttpClient::Config config;
  config.connect_timeout_ms = timeout_ms_;
  config.read_timeout_ms = timeout_ms_;
  config.write_timeout_ms = timeout_ms_;
  UseSocks5ProxySetting(&config);
  http_client_ = hooks_.http_client_factory
                     ? hooks_.http_client_factory(config)
                     : HttpClientFactory::Create(config);
}

void IriselConfigRequest::ResetHttpClient() {
  if (!http_client_)
    return;
  http_client_->CancelAll();
  http_client_.reset();
}

void IriselConfigRequest::DoRequest(const std::string& url) {
  if (!requesting_.load())
    return;
  url_ = url;
  if (!http_client_) {
    SetupHttpClient();
    if (!http_client_) {
      LOG(ERROR) << "server config request failed, create http client failed";
      requesting_ = false;
      return;
    }
  }
  HttpClient::Request request;
  request.method = "POST";
  request.url = url;
  Headers headers;
  headers["X-Cloud-Client-Public-Key"] = client_public_key_;
  headers["X-Cloud-Server-Public-Key-MD5"] = server_public_key_md5_;
  headers["X-Cloud-Cipher-Suite"] = "TLS_ECDH_ECDSA_WITH_AES_256_GCM_SHA384";
  headers["X-Cloud-Curve-Name"] = "secp256r1";
  if (accept_encoding_ == 1)
    headers["X-Cloud-Accept-Encoding"] = "gzip";
  for (const auto& [name, value] : extra_headers_)
    headers.emplace(name, value);
  request.headers.insert(headers.begin(), headers.end());
  request.body = body_;
  const int64_t id = http_client_->Send(
      request,
      mav_base::BindOnce(
          [](std::shared_ptr<IriselConfigRequestWrapper> wrapper,
             HttpClient::State state, const HttpClient::Request& request,
             std::unique_ptr<HttpClient::Response> response) {
            wrapper->OnRequestConfigResponse(state, request,
                                             std::move(response));
          },
          wrapper_));
  if (id <= 0) {
    // Refused: no answer will come, so one is made up, as a failure. It
    // goes through the runner: the owner may hold its lock here.
    runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::shared_ptr<IriselConfigRequestWrapper> wrapper,
               const HttpClient::Request& request) {
              wrapper->HandleRequestConfigResponseInTaskRunner(
                  HttpClient::kFailed, request, nullptr);
            },
            wrapper_, request));
  }
}

void IriselConfigRequest::OnRequestConfigResponse(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  if (!client_ || !runner_)
    return;
  if (state == HttpClient::kFailed || !response) {
    LOG(ERROR) << "Request config failed with network state: " << state;
    Finish(mav_base::nullopt, std::move(response));
    return;
  }
  if (response->code == HttpClient::kNotModified) {
    LOG(INFO) << "Request config does not modified.";
    Finish(mav_base::nullopt, std::move(response));
    return;
  }
  if (response->code != HttpClient::kOk) {
    LOG(ERROR) << "Request config failed with status_code: " << response->code
               << ", response_msg: " << response->message;
    Retry(std::move(response));
    return;
  }

  std::string error;
  mav_base::Optional<std::string> config;
  const CopyOnWriteBuffer& body = response->body;
  if (body.size() <= kTagLength) {
    error = "Request config failed, receive invalid body";
  } else {
    const size_t cipher_length = body.size() - kTagLength;
    CopyOnWriteBuffer plain;
    if (!DecryptData(CopyOnWriteBuffer(body.cdata<uint8_t>(), cipher_length),
                     key_, iv_,
                     CopyOnWriteBuffer(body.cdata<uint8_t>() + cipher_length,
                                       kTagLength),
                     &plain)) {
      error = "Request config failed, decrypt failed";
    } else {
      const Headers headers(response->headers.begin(),
                            response->headers.end());
      std::string json = Text(plain);
      auto encoding = headers.find("X-Cloud-Content-Encoding");
      if (encoding != headers.end()) {
        const std::string value = Lower(encoding->second);
        std::string inflated;
        if (value != "gzip") {
          error = "Request config failed, unsupport content encoding: " + value;
          json.clear();
        } else if (!GzipDecompress(json, &inflated)) {
          error = "Request config failed, gzip decompress failed";
          json.clear();
        } else {
          json = std::move(inflated);
        }
      }
      if (error.empty()) {
        LOG(INFO) << "json_str:" << json;
        config = ConfigFromEnvelope(json, &error);
      }
    }
  }
  if (config) {
    SaveServerIP(request.url, response->remote_address.address());
    LOG(INFO) << "Request config success";
    Finish(std::move(config), std::move(response));
    return;
  }
  LOG(ERROR) << error;
  Retry(std::move(response));
}

void IriselConfigRequest::Retry(
    std::unique_ptr<HttpClient::Response> response) {
  if (pending_urls_.empty()) {
    Finish(mav_base::nullopt, std::move(response));
    return;
  }
  LOG(ERROR) << "Request config file failed with url: " << url_ << " retry..."
             << pending_urls_.size();
  const std::string next = pending_urls_.front();
  pending_urls_.pop_front();
  // A fresh pair for each attempt: no two answers under one key and nonce.
  if (!AgreeKey(server_public_key_)) {
    Finish(mav_base::nullopt, std::move(response));
    return;
  }
  DoRequest(next);
}

void IriselConfigRequest::Finish(
    mav_base::Optional<std::string> config,
    std::unique_ptr<HttpClient::Response> response) {
  client_->OnResponse(std::move(config), std::move(response));
  ResetHttpClient();
  requesting_ = false;
}

// static
mav_base::Optional<std::string> IriselConfigRequest::GetPreServerIP() {
  return PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
      ->GetString(kPreServerIPKey);
}

// static
void IriselConfigRequest::SaveServerIP(const std::string& url,
                                       const mav_net::IPAddress& address) {
  if (url.empty() || !(address.IsIPv4() || address.IsIPv6()))
    return;
  const std::string host = URLParser::Parse(url).host;
  if (host.empty())
    return;
  const std::string text =
      address.IsIPv4() ? address.ToString() : "[" + address.ToString() + "]";
  std::string result = url;
  for (size_t at = result.find(host); at != std::string::npos;
       at = result.find(host, at + text.size())) {
    result.replace(at, host.size(), text);
  }
  if (result.find(text) == std::string::npos)
    return;
  scoped_refptr<PersistStorage> storage =
      PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain);
  storage->Put(kPreServerIPKey, result);
  storage->Commit();
}

// static
bool IriselConfigRequest::DecryptData(const CopyOnWriteBuffer& ciphertext,
                                      const CopyOnWriteBuffer& key,
                                      const CopyOnWriteBuffer& iv,
                                      const CopyOnWriteBuffer& tag,
                                      CopyOnWriteBuffer* out) {
  if (ciphertext.size() == 0 || key.size() != kKeyLength ||
      iv.size() != kIvLength || tag.size() != kTagLength || !out) {
    return false;
  }
  vexa::AesCrypto aes(key.cdata<uint8_t>(), key.size(), kTagLength);
  std::string sealed = Text(ciphertext) + Text(tag);
  BufferT<uint8_t> plain;
  if (!aes.Decrypt(iv.cdata<uint8_t>(),
                   reinterpret_cast<const uint8_t*>(sealed.data()),
                   sealed.size(), &plain) ||
      plain.size() != ciphertext.size()) {
    return false;
  }
  *out = CopyOnWriteBuffer(plain.data(), plain.size());
  return true;
}

// static
bool IriselConfigRequest::GzipDecompress(const std::string& in,
                                         std::string* out) {
  if (in.empty())
    return false;
  if (in.size() > kMaxCompressedSize) {
    LOG(ERROR) << "size may use more memory than intended when decompressing";
    return false;
  }
  z_stream stream{};
  // 15 window bits, plus 32: a gzip or zlib header, whichever it is.
  if (inflateInit2(&stream, 47) != Z_OK) {
    LOG(ERROR) << "inflate init failed";
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  std::string output;
  bool ok = true;
  for (;;) {
    const size_t used = output.size();
    size_t grow = 2 * in.size();
    if (used + grow > kMaxInflatedSize) {
      // One byte past the cap tells a stream that ends exactly there from
      // one that goes on.
      grow = kMaxInflatedSize + 1 - used;
    }
    output.resize(used + grow);
    stream.next_out = reinterpret_cast<Bytef*>(&output[used]);
    stream.avail_out = static_cast<uInt>(grow);
    const int rc = inflate(&stream, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      if (stream.msg)
        LOG(ERROR) << stream.msg;
      ok = false;
      break;
    }
    const size_t produced = used + grow - stream.avail_out;
    if (produced > kMaxInflatedSize) {
      LOG(ERROR) << "size of output string will use more memory then "
                    "intended when decompressing";
      ok = false;
      break;
    }
    if (stream.avail_out > 0 || rc == Z_STREAM_END) {
      output.resize(produced);
      break;
    }
  }
  inflateEnd(&stream);
  if (!ok)
    return false;
  *out = std::move(output);
  return true;
}

}  // namespace mavel
