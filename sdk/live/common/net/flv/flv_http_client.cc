#include "sdk/live/common/net/flv/flv_http_client.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/tick_clock.h"

#define FLV_LOG(severity) LOG(severity) << ToString() << " "

namespace mavel {
namespace live {
namespace {

constexpr int kHttpTimeoutMs = 8000;

// Chunk gaps by bucket: the upper bounds (ms) of the first nine.
constexpr int64_t kGapBounds[] = {500,  1000, 1500,  2000, 3000,
                                  5000, 8000, 11000, 15000};

}  // namespace

FLVHttpClient::FLVHttpClient(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> reply_runner)
    : FLVHttpClient(client, std::move(reply_runner), Environment()) {}

FLVHttpClient::FLVHttpClient(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> reply_runner,
    Environment env)
    : client_(client),
      reply_runner_(std::move(reply_runner)),
      clock_(env.clock),
      fetcher_(std::make_unique<IPv6URLFetcher>(this,
                                                reply_runner_,
                                                std::move(env.ipv6))),
      http_(std::move(env.http)) {
  if (!http_) {
    HttpClient::Config config;
    config.connect_timeout_ms = kHttpTimeoutMs;
    config.read_timeout_ms = kHttpTimeoutMs;
    config.write_timeout_ms = kHttpTimeoutMs;
    UseSocks5ProxySetting(&config);
    http_ = HttpClientFactory::Create(config);
  }
}

FLVHttpClient::~FLVHttpClient() {
  weak_factory_.InvalidateWeakPtrs();
  http_.reset();
}

int64_t FLVHttpClient::NowMs() const {
  return clock_ ? clock_->NowMs() : mav_base::TimeTicks::NowMs();
}

void FLVHttpClient::Setup(uint16_t retry_limit, uint16_t retry_interval_ms) {
  retry_limit_ = retry_limit;
  retry_interval_ms_ = retry_interval_ms;
}

bool FLVHttpClient::Start(const Request& request) {
  if (state_ != kIdle) {
    FLV_LOG(WARNING) << "Start request failed, invalid state. state:" << state_;
    return false;
  }
  FLV_LOG(INFO) << "Start request url:" << request.url
                << " prefer stack:" << request.prefer_ip_stack;
  last_data_ms_ = 0;
  request_id_ = -1;
  retry_count_ = 0;
  request_ = request;
  stats_ = PlayerNetworkStats();
  state_ = kConnecting;
  ipv6_url_.clear();
  if (request.prefer_ip_stack != 2 || !fetcher_->Fetch(request.url))
    DoHttpRequest();
  client_->OnState(kStateConnecting, mav_base::DictionaryValue());
  return true;
}

void FLVHttpClient::OnFetchFinish(const IPv6URLFetcher::FetchResult& result) {
  ipv6_url_ = result.success ? result.url : std::string();
  FLV_LOG(INFO) << "OnFetchFinish: result:" << result.success
                << " url:" << result.url;
  DoHttpRequest();
}

void FLVHttpClient::Backlog::Add(size_t bytes,
                                 HttpClient* http,
                                 int64_t request_id) {
  std::lock_guard<std::mutex> hold(lock_);
  bytes_ += bytes;
  max_bytes_ = std::max(max_bytes_, bytes_);
  if (held_ || bytes_ <= kHoldBytes)
    return;
  held_ = true;
  ++holds_;
  LOG(WARNING) << "HTTP-FLV body waits for the player: " << bytes_
               << " bytes not yet handled, reading held.";
  http->HoldReceiving(request_id, true);
}

void FLVHttpClient::Backlog::Take(size_t bytes,
                                  HttpClient* http,
                                  int64_t request_id) {
  std::lock_guard<std::mutex> hold(lock_);
  bytes_ -= std::min(bytes_, bytes);
  if (!held_ || bytes_ > kReleaseBytes)
    return;
  held_ = false;
  http->HoldReceiving(request_id, false);
}

size_t FLVHttpClient::Backlog::max_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return max_bytes_;
}

int FLVHttpClient::Backlog::holds() const {
  std::lock_guard<std::mutex> hold(lock_);
  return holds_;
}

size_t FLVHttpClient::max_backlog_bytes() const {
  return backlog_ ? backlog_->max_bytes() : 0;
}

int FLVHttpClient::backlog_holds() const {
  return backlog_ ? backlog_->holds() : 0;
}

void FLVHttpClient::PostResponse(
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    mav_base::WeakPtr<FLVHttpClient> weak,
    std::shared_ptr<Backlog> backlog,
    HttpClient* http,
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  // The client outlives a callback it runs, so `http` is safe here.
  const size_t bytes = response ? response->body.size() : 0;
  backlog->Add(bytes, http, request.request_id);
  runner->PostTask(FROM_HERE,
                   mav_base::BindOnce(&FLVHttpClient::HandleResponse,
                                      std::move(weak), state,
                                      request.request_id, std::move(backlog),
                                      bytes, std::move(response)));
}

void FLVHttpClient::DoHttpRequest() {
  first_response_ = true;
  HttpClient::Request request;
  request.method = "GET";
  request.url = ipv6_url_.empty() ? request_.url : ipv6_url_;
  request.headers = request_.headers;
  FLV_LOG(INFO) << "Do http request. force use ipv6:" << !ipv6_url_.empty();
  request_start_ms_ = NowMs();
  backlog_ = std::make_shared<Backlog>();
  request_id_ = http_->Send(
      request, mav_base::BindRepeating(&FLVHttpClient::PostResponse,
                                       reply_runner_, weak_factory_.GetWeakPtr(),
                                       backlog_, http_.get()));
}

void FLVHttpClient::HandleResponse(
    HttpClient::State state,
    int64_t request_id,
    std::shared_ptr<Backlog> backlog,
    size_t bytes,
    std::unique_ptr<HttpClient::Response> response) {
  backlog->Take(bytes, http_.get(), request_id);
  if (request_id != request_id_ || !response)
    return;
  if (state_ == kConnecting || state_ == kWaitingToRetry)
    HandleConnectResult(state, std::move(response));
  else if (state_ == kStreaming)
    HandleStreamData(state, std::move(response));
}

void FLVHttpClient::HandleConnectResult(
    HttpClient::State state,
    std::unique_ptr<HttpClient::Response> response) {
  FLV_LOG(INFO) << "Receive response. state:" << state
                << " status_code:" << response->code
                << " response_msg:" << response->message;
  if (state == HttpClient::kFailed || response->code != HttpClient::kOk) {
    client_->OnError(response->code);
    if (response->code == HttpClient::kForbidden) {
      http_->CancelAll();
      request_id_ = -1;
      state_ = kIdle;
      mav_base::DictionaryValue info;
      info.SetStringKey("server_ip", server_ip_);
      info.SetIntKey("reason", 1);
      info.SetStringKey("disconnected_msg", response->message);
      info.SetIntKey("disconnected_code", HttpClient::kForbidden);
      client_->OnState(kStateDisconnected, std::move(info));
      return;
    }
    CallbackErrorAndRetryConnect(response->code, response->message);
    return;
  }
  server_ip_ = response->remote_address.address().ToString();
  FLV_LOG(INFO) << "Connect server success. ip:" << server_ip_
                << " cost:" << NowMs() - request_start_ms_;
  retry_count_ = 0;
  state_ = kStreaming;
  mav_base::DictionaryValue info;
  info.SetStringKey("server_ip", server_ip_);
  client_->OnState(kStateConnected, std::move(info));
  if (state_ != kStreaming)
    return;  // The client stopped us.
  if (first_response_) {
    first_response_ = false;
    if (!response->headers.empty()) {
      std::string text;
      for (const auto& [key, value] : response->headers)
        text += "key:" + key + " value:" + value + "| ";
      FLV_LOG(INFO) << "Recv rsp headers:" << text;
      client_->OnRecvResponseHeaders(response->headers);
      if (state_ != kStreaming)
        return;
    }
  }
  if (response->body.size() > 0)
    HandleStreamData(state, std::move(response));
}

void FLVHttpClient::HandleStreamData(
    HttpClient::State state,
    std::unique_ptr<HttpClient::Response> response) {
  if (state == HttpClient::kFailed) {
    client_->OnError(response->code);
    CallbackErrorAndRetryConnect(response->code, response->message);
    return;
  }
  if (response->body.size() > 0) {
    CountChunk();
    stats_.bytes += static_cast<uint32_t>(response->body.size());
    download_rate_.Update(response->body.size(), NowMs());
    client_->OnRecvData(std::make_unique<CopyOnWriteBuffer>(response->body));
    // The client may have stopped us or given the stream up.
    if (state_ != kStreaming)
      return;
  }
  // A live stream has no end: a body that ends is a lost connection.
  if (state == HttpClient::kFinished || response->body.size() == 0) {
    client_->OnError(response->code);
    if (state_ == kStreaming)
      CallbackErrorAndRetryConnect(response->code, "end of stream");
  }
}

void FLVHttpClient::AbandonStream(const std::string& why) {
  if (state_ != kStreaming)
    return;
  client_->OnError(HttpClient::kOk);
  if (state_ == kStreaming)
    CallbackErrorAndRetryConnect(HttpClient::kOk, why);
}

void FLVHttpClient::CountChunk() {
  const int64_t now = NowMs();
  if (last_data_ms_ != 0) {
    const int64_t gap = now - last_data_ms_;
    size_t bucket = 0;
    while (bucket < std::size(kGapBounds) && gap >= kGapBounds[bucket])
      ++bucket;
    ++stats_.recv_interval_counts[bucket];
    if (gap > stats_.max_audio_recv_interval_ms)
      stats_.max_audio_recv_interval_ms = static_cast<int32_t>(gap);
  }
  last_data_ms_ = now;
}

void FLVHttpClient::CallbackErrorAndRetryConnect(int code,
                                                 const std::string& message) {
  FLV_LOG(INFO) << "Prepare retry. code:" << code << " msg:" << message;
  http_->CancelAll();
  request_id_ = -1;
  mav_base::DictionaryValue info;
  info.SetStringKey("server_ip", server_ip_);
  info.SetIntKey("disconnected_code", code);
  info.SetStringKey("disconnected_msg", message);
  if (retry_count_ < retry_limit_) {
    FLV_LOG(WARNING) << "Prepare to retry connect. current count:"
                     << retry_count_ << " limits:" << retry_limit_
                     << " intervals:" << retry_interval_ms_;
    // A failure on the rewritten address falls back to the plain one
    // without using up a retry.
    if (!ipv6_url_.empty())
      ipv6_url_.clear();
    else
      ++retry_count_;
    retry_task_.Reset(mav_base::BindOnce(&FLVHttpClient::DoHttpRequest,
                                         weak_factory_.GetWeakPtr()));
    reply_runner_->PostDelayedTask(
        FROM_HERE, retry_task_.callback(),
        mav_base::TimeDelta::FromMilliseconds(retry_interval_ms_));
    state_ = kWaitingToRetry;
    client_->OnState(kStateReconnecting, std::move(info));
    return;
  }
  FLV_LOG(WARNING)
      << "Give up to retry. Limit of retries reached. Disconnect server.";
  download_rate_.Reset();
  state_ = kIdle;
  info.SetIntKey("reason", 0);
  client_->OnState(kStateDisconnected, std::move(info));
}

void FLVHttpClient::Stop() {
  if (state_ == kIdle) {
    FLV_LOG(WARNING) << "Stop failed, invalid state. state:" << state_;
    return;
  }
  FLV_LOG(INFO) << "Stop request.";
  request_id_ = -1;
  http_->CancelAll();
  retry_task_.Cancel();
  fetcher_->Abort();
  ipv6_url_.clear();
  server_ip_.clear();
  download_rate_.Reset();
  stats_ = PlayerNetworkStats();
  last_data_ms_ = 0;
  state_ = kIdle;
}

PlayerNetworkStats FLVHttpClient::GetStats() {
  PlayerNetworkStats stats = stats_;
  stats_ = PlayerNetworkStats();
  stats.server_ip = server_ip_;
  if (auto rate = download_rate_.Rate(NowMs()))
    stats.net_speed = *rate;
  return stats;
}

}  // namespace live
}  // namespace mavel
