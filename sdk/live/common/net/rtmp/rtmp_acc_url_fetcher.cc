#include "sdk/live/common/net/rtmp/rtmp_acc_url_fetcher.h"

#include <stdlib.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/system/system_info.h"
#include "net/base/ip_address.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/url_parser.h"

namespace mavel {
namespace live {

#define FETCH_LOG(severity) LOG(severity) << ToString() << " "

namespace {

constexpr int kTimeoutMs = 5000;
constexpr int kMaxRetries = 6;
constexpr int kJsonDepth = 200;

const char* URLTypeName(const std::optional<int>& type) {
  if (!type)
    return "null";
  switch (*type) {
    case RTMPAccURLFetcher::kSRT:
      return "SRT";
    case RTMPAccURLFetcher::kQUIC:
      return "QUIC";
    case RTMPAccURLFetcher::kTCP:
      return "TCP";
    case RTMPAccURLFetcher::kDomain:
      return "Domain";
    default:
      return "null";
  }
}

std::unique_ptr<HttpClient> MakeHttpClient() {
  HttpClient::Config config;
  config.connect_timeout_ms = kTimeoutMs;
  config.read_timeout_ms = kTimeoutMs;
  config.write_timeout_ms = kTimeoutMs;
  UseSocks5ProxySetting(&config);
  return HttpClientFactory::Create(config);
}

// "/"-separated tail of the path: the last non-empty piece.
std::string LastPathPiece(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/')
    --end;
  size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return end > start ? path.substr(start, end - start) : std::string();
}

}  // namespace

std::string RTMPAccURLFetcher::AccURL::ToString() const {
  return "[url:" + url + "][ip:" + (ip ? *ip : "null") +
         "][port:" + (port ? *port : "null") + "][type:" + URLTypeName(type) +
         "]";
}

const char* RTMPAccURLFetcher::ResultCodeToString(ResultCode code) {
  switch (code) {
    case kSuccess:
      return "success";
    case kFailed:
      return "failed";
    case kNotAllowed:
      return "not allowed";
  }
  return "unknown";
}

RTMPAccURLFetcher::RTMPAccURLFetcher(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    bool international,
    Strategy strategy)
    : RTMPAccURLFetcher(client,
                        std::move(runner),
                        international,
                        strategy,
                        MakeHttpClient()) {}

RTMPAccURLFetcher::RTMPAccURLFetcher(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    bool international,
    Strategy strategy,
    std::unique_ptr<HttpClient> http)
    : client_(client),
      runner_(std::move(runner)),
      international_(international),
      strategy_(strategy),
      http_(std::move(http)) {}

RTMPAccURLFetcher::~RTMPAccURLFetcher() {
  retry_task_.Cancel();
  if (http_)
    http_->CancelAll();
  weak_factory_.InvalidateWeakPtrs();
}

void RTMPAccURLFetcher::Fetch(FetchType type,
                              const std::string& url,
                              ChannelType channel) {
  fetch_type_ = type;
  url_ = url;
  channel_ = channel;
  retry_task_.Cancel();
  retry_count_ = 0;
  const LiveSetting::AccEndpoints endpoints =
      LiveSetting::GetInstance()->GetAccEndpoints();
  const bool configured =
      type == kPush ? !endpoints.push_v4.empty() || !endpoints.push_v6.empty()
                    : !endpoints.play_v4.empty() || !endpoints.play_v6.empty();
  bool ours = configured;
  if (type == kPlay) {
    const URLParser::Result parsed = URLParser::Parse(url);
    ours = ours && parsed.query_params.count("zySecret") &&
           parsed.query_params.count("zyTime") &&
           parsed.query_params.count("bizid");
  }
  if (!ours || !http_) {
    runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&RTMPAccURLFetcher::OnCallbackOriginalURL,
                                      weak_factory_.GetWeakPtr()));
    return;
  }
  DoHttpRequest();
}

std::string RTMPAccURLFetcher::Endpoint() {
  const LiveSetting::AccEndpoints e =
      LiveSetting::GetInstance()->GetAccEndpoints();
  const std::string& v4 = fetch_type_ == kPush ? e.push_v4 : e.play_v4;
  const std::string& v6 = fetch_type_ == kPush ? e.push_v6 : e.play_v6;
  const std::string& primary = strategy_ == 0 ? v4 : v6;
  const std::string& secondary = strategy_ == 0 ? v6 : v4;
  const bool use_secondary = retry_count_ > (strategy_ == 0 ? 5 : 2);
  const std::string& chosen = use_secondary ? secondary : primary;
  // A missing endpoint of the pair falls back to the other one.
  return chosen.empty() ? (use_secondary ? primary : secondary) : chosen;
}

void RTMPAccURLFetcher::DoHttpRequest() {
  http_->CancelAll();
  latest_request_id_ = -1;
  HttpClient::Request request =
      fetch_type_ == kPlay ? BuildPlayRequest() : BuildPushRequest();
  latest_request_id_ = http_->Send(
      request,
      HttpClient::OnceCallback(mav_base::BindOnce(
          &RTMPAccURLFetcher::OnRecvData, mav_base::Unretained(this))));
}

HttpClient::Request RTMPAccURLFetcher::BuildPushRequest() {
  HttpClient::Request request;
  request.method = "GET";
  request.url = Endpoint() + "/queryip";
  request.headers["forward_stream"] = url_;
  request.headers["sdk_version"] = GetSDKVersion();
  if (international_)
    request.headers["sdk_type"] = "International";
  request.headers["request_type"] = std::to_string(channel_);
  request.headers["network_type"] =
      std::to_string(SystemInfo::GetNetworkType());
  return request;
}

HttpClient::Request RTMPAccURLFetcher::BuildPlayRequest() {
  HttpClient::Request request;
  request.method = "POST";
  request.url = Endpoint() + "/getpulladdr";
  const URLParser::Result parsed = URLParser::Parse(url_);
  std::string body;
  if (!parsed.query.empty()) {
    mav_base::Value dict(mav_base::Value::Type::DICTIONARY);
    dict.SetStringKey("stream_id", LastPathPiece(parsed.path));
    for (const auto& [key, value] : parsed.query_params) {
      if (key == "bizid")
        dict.SetIntKey(key,
                       static_cast<int>(strtol(value.c_str(), nullptr, 10)));
      else
        dict.SetStringKey(key, std::string(value));
    }
    dict.SetIntKey("type", 1);
    mav_base::JSONWriter::Write(dict, &body);
  }
  request.headers["Charsert"] = "UTF-8";
  request.headers["Content-Type"] = "text/plain;";
  request.headers["Content-Length"] = std::to_string(body.size());
  request.body = CopyOnWriteBuffer(body.data(), body.size());
  return request;
}

void RTMPAccURLFetcher::OnRecvData(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&RTMPAccURLFetcher::OnHandleData,
                                    weak_factory_.GetWeakPtr(), state,
                                    request.request_id, std::move(response)));
}

void RTMPAccURLFetcher::OnHandleData(
    HttpClient::State state,
    int64_t request_id,
    std::unique_ptr<HttpClient::Response> response) {
  if (request_id != latest_request_id_) {
    FETCH_LOG(INFO) << "Wrong request id.";
    return;
  }
  if (state == HttpClient::kFinished && response && response->body.size()) {
    const std::string text(
        reinterpret_cast<const char*>(response->body.cdata()),
        response->body.size());
    mav_base::Optional<mav_base::Value> answer =
        mav_base::JSONReader::Read(text, mav_base::JSON_PARSE_RFC, kJsonDepth);
    if (answer && answer->is_dict()) {
      if (fetch_type_ == kPlay)
        OnHandlePlayResponse(*answer);
      else
        OnHandlePushResponse(*answer);
      return;
    }
  }
  PrepareRetry();
}

void RTMPAccURLFetcher::PrepareRetry() {
  if (retry_count_ <= kMaxRetries) {
    ++retry_count_;
    retry_task_.Reset(mav_base::BindOnce(&RTMPAccURLFetcher::DoHttpRequest,
                                         weak_factory_.GetWeakPtr()));
    runner_->PostDelayedTask(FROM_HERE, retry_task_.callback(),
                             mav_base::TimeDelta::FromSeconds(1));
    return;
  }
  FETCH_LOG(ERROR) << "Give up to retry. Limit of retries reached. Fetch URL "
                      "list failed.";
  Complete(kFailed, "Fetch URL list failed.", OnlyStreamURL());
}

void RTMPAccURLFetcher::OnHandlePushResponse(const mav_base::Value& answer) {
  if (const mav_base::Value* use = answer.FindKey("use")) {
    if (international_ && use->is_int() && use->GetInt() == -1) {
      Complete(kNotAllowed,
               "It is an international version and is not configured with "
               "a whitelist, push is not allowed.",
               {});
    } else {
      Complete(kSuccess, "Fetch URL list successful.", OnlyStreamURL());
    }
    return;
  }
  std::list<AccURL> list = GetPushURLListFromJson(answer);
  if (list.empty()) {
    PrepareRetry();
    return;
  }
  Complete(kSuccess, "Fetch URL list successful.", std::move(list));
}

void RTMPAccURLFetcher::OnHandlePlayResponse(const mav_base::Value& answer) {
  const int code = answer.FindIntKey("code").value_or(-1);
  if (code != 0) {
    const std::string* text = answer.FindStringKey("message");
    std::string message = text ? *text : "";
    if (code == -5)
      message = "Push has not started.";
    message += "(" + std::to_string(code) + ")";
    Complete(kSuccess, message, OnlyStreamURL());
    return;
  }
  std::list<AccURL> list = GetPlayURLListFromJson(answer);
  if (list.empty()) {
    PrepareRetry();
    return;
  }
  Complete(kSuccess, "Fetch URL list successful.", std::move(list));
}

std::list<RTMPAccURLFetcher::AccURL> RTMPAccURLFetcher::GetPushURLListFromJson(
    const mav_base::Value& answer) {
  std::list<AccURL> out;
  const mav_base::Value* state = answer.FindKey("state");
  const mav_base::Value* content = answer.FindDictKey("content");
  const mav_base::Value* list =
      content ? content->FindListKey("list") : nullptr;
  if (!state || !state->is_int() || state->GetInt() != 0 || !list)
    return out;
  const URLParser::Result parsed = URLParser::Parse(url_);
  std::string tail = parsed.path;
  if (!parsed.query.empty())
    tail += "?" + parsed.query;
  for (const mav_base::Value& entry : list->GetList()) {
    if (!entry.is_dict())
      continue;
    const std::string* ip = entry.FindStringKey("ip");
    const std::string* port = entry.FindStringKey("port");
    if (!ip || !port)
      continue;
    AccURL acc;
    acc.ip = *ip;
    acc.port = *port;
    mav_net::IPAddress address;
    const bool literal = address.AssignFromIPLiteral(*ip);
    if (const std::string* type = entry.FindStringKey("type")) {
      char* end = nullptr;
      const long value = strtol(type->c_str(), &end, 10);
      if (end != type->c_str() && *end == 0) {
        if (value == 4)
          acc.type = kSRT;
        else if (value == 2)
          acc.type = kQUIC;
        else if (value == 1)
          acc.type = kTCP;
      }
    } else {
      acc.type = literal ? kTCP : kDomain;
    }
    const bool v6 = literal && address.IsIPv6();
    acc.url = "rtmp://" + (v6 ? "[" + *ip + "]" : *ip) + ":" + *port + tail;
    out.push_back(std::move(acc));
  }
  return out;
}

std::list<RTMPAccURLFetcher::AccURL> RTMPAccURLFetcher::GetPlayURLListFromJson(
    const mav_base::Value& answer) {
  std::list<AccURL> out;
  const mav_base::Value* list = answer.FindListKey("pull_addr");
  if (!list)
    return out;
  const URLParser::Result stream = URLParser::Parse(url_);
  for (const mav_base::Value& entry : list->GetList()) {
    if (!entry.is_dict())
      continue;
    const std::string* rtmp_url = entry.FindStringKey("rtmp_url");
    const mav_base::Value* proto = entry.FindKey("proto");
    if (!rtmp_url || !proto || !proto->is_int())
      continue;
    AccURL acc;
    acc.url = *rtmp_url;
    if (!stream.query.empty())
      acc.url += "?" + stream.query;
    const URLParser::Result parsed = URLParser::Parse(*rtmp_url);
    acc.ip = parsed.host;
    if (parsed.port != 0)
      acc.port = std::to_string(parsed.port);
    acc.type = proto->GetInt() == 1 ? kQUIC : kTCP;
    if ((channel_ == 1 && acc.type == kQUIC) ||
        (channel_ == 2 && acc.type == kTCP)) {
      continue;
    }
    out.push_back(std::move(acc));
  }
  return out;
}

void RTMPAccURLFetcher::OnCallbackOriginalURL() {
  if (client_) {
    client_->OnFetchURLListComplete(
        kSuccess, "Non-Norvane Cloud URL, return the original URL.",
        OnlyStreamURL());
  }
}

void RTMPAccURLFetcher::Complete(ResultCode code,
                                 const std::string& message,
                                 std::list<AccURL> list) {
  FETCH_LOG(INFO) << "fetch done: " << ResultCodeToString(code) << " "
                  << message << " entries " << list.size();
  if (client_)
    client_->OnFetchURLListComplete(code, message, std::move(list));
}

std::list<RTMPAccURLFetcher::AccURL> RTMPAccURLFetcher::OnlyStreamURL() const {
  AccURL acc;
  acc.url = url_;
  return {acc};
}

}  // namespace live
}  // namespace mavel
