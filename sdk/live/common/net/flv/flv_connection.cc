#include "sdk/live/common/net/flv/flv_connection.h"

#include <strings.h>

#include <utility>

#include "base/logging.h"
#include "base/time/time.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/net/flv/flv_connection_mock.h"

#define CONN_LOG(severity) LOG(severity) << ToString() << " "

namespace mavel {
namespace live {

scoped_refptr<FLVConnection> FLVConnection::Create(
    const std::string& url,
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  const std::string prefix =
      LiveSetting::GetInstance()->GetFlvLocalTestPrefix();
  if (!prefix.empty() && url.size() >= prefix.size() &&
      strncasecmp(url.c_str(), prefix.c_str(), prefix.size()) == 0) {
    return mav_base::MakeRefCounted<FLVConnectionMock>(client,
                                                       std::move(runner));
  }
  return mav_base::MakeRefCounted<FLVConnectionImpl>(client, std::move(runner));
}

FLVConnectionImpl::FLVConnectionImpl(
    FLVConnection::Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : FLVConnectionImpl(client,
                        std::move(runner),
                        FLVHttpClient::Environment()) {}

FLVConnectionImpl::FLVConnectionImpl(
    FLVConnection::Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    FLVHttpClient::Environment env)
    : client_(client),
      http_(std::make_unique<FLVHttpClient>(this,
                                            std::move(runner),
                                            std::move(env))),
      demuxer_(std::make_unique<FLVDemuxer>(this)) {}

FLVConnectionImpl::~FLVConnectionImpl() = default;

void FLVConnectionImpl::Start(const Config& config) {
  if (started_) {
    CONN_LOG(WARNING) << "Start failed, already started.";
    return;
  }
  started_ = true;
  last_video_dts_ = 0;
  last_audio_ts_ = 0;
  first_audio_ms_ = 0;
  first_video_ms_ = 0;
  session_key_ = config.flv_session_key;
  header_keys_ = config.stream_rsp_info_ids;
  kept_headers_.clear();
  demuxer_->EnableMetaData(config.enable_meta_data);
  http_->Setup(static_cast<uint16_t>(config.retry_limits),
               static_cast<uint16_t>(config.retry_intervals_ms));
  FLVHttpClient::Request request;
  request.url = config.url;
  request.headers = config.header;
  request.prefer_ip_stack = config.prefer_ip_stack;
  http_->Start(request);
}

void FLVConnectionImpl::Stop() {
  if (!started_)
    return;
  started_ = false;
  http_->Stop();
  demuxer_->Reset();
}

bool FLVConnectionImpl::IsRecvAVFrame() {
  return first_audio_ms_ != 0 || first_video_ms_ != 0;
}

PlayerNetworkStats FLVConnectionImpl::GetStats() {
  PlayerNetworkStats stats = http_->GetStats();
  stats.av_recv_interval_ms =
      last_audio_ts_ != 0 && last_video_dts_ != 0
          ? static_cast<int32_t>(static_cast<int64_t>(last_audio_ts_) -
                                 last_video_dts_)
          : 0;
  stats.first_audio_packet_ms = first_audio_ms_;
  stats.first_video_frame_ms = first_video_ms_;
  stats.stream_response_info = kept_headers_;
  stats.Update(demuxer_->GetStats());
  return stats;
}

void FLVConnectionImpl::SetAESCodecParams(const AESCodecParams& params) {
  demuxer_->SetAESCodecParams(params);
}

void FLVConnectionImpl::EnableSEIMessage(bool enable, int payload_type) {
  demuxer_->EnableSEIMessage(enable, payload_type);
}

void FLVConnectionImpl::SetStreamId(const std::string& stream_id) {
  Loggable::SetStreamId(stream_id);
  demuxer_->SetStreamId(stream_id);
  http_->SetStreamId(stream_id);
}

void FLVConnectionImpl::OnRecvData(std::unique_ptr<CopyOnWriteBuffer> data) {
  if (!demuxer_->DeliverBuffer(std::move(data)) && started_)
    http_->AbandonStream("FLV stream refused: " + demuxer_->refusal());
}

void FLVConnectionImpl::OnState(State state, mav_base::DictionaryValue&& info) {
  // Every (re)connection starts a new FLV stream.
  if (state == kStateConnected)
    demuxer_->Reset();
  client_->OnState(this, state, std::move(info));
}

void FLVConnectionImpl::OnRecvResponseHeaders(
    const std::map<std::string, std::string>& headers) {
  if (!session_key_.empty()) {
    auto it = headers.find(session_key_);
    if (it != headers.end() && !it->second.empty())
      client_->OnFLVSessionId(this, it->second);
  }
  if (!header_keys_.empty()) {
    std::string kept;
    for (const std::string& key : header_keys_) {
      auto it = headers.find(key);
      if (it == headers.end())
        continue;
      if (!kept.empty())
        kept += ";";
      kept += key + "=" + it->second;
    }
    kept_headers_ = kept;
  }
}

void FLVConnectionImpl::OnError(HttpClient::Code code) {
  client_->OnError(this, code);
}

void FLVConnectionImpl::OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) {
  if (first_video_ms_ == 0)
    first_video_ms_ = mav_base::TimeTicks::NowMs();
  last_video_dts_ = frame->dts;
  client_->OnVideoFrame(this, std::move(frame));
}

void FLVConnectionImpl::OnAudioPacket(
    std::unique_ptr<audio::AudioPacket> packet) {
  if (first_audio_ms_ == 0)
    first_audio_ms_ = mav_base::TimeTicks::NowMs();
  last_audio_ts_ = packet->timestamp;
  client_->OnAudioPacket(this, std::move(packet));
}

void FLVConnectionImpl::OnMetaData(
    std::unique_ptr<std::map<std::string, std::string>> metadata) {
  client_->OnMetaData(this, std::move(metadata));
}

}  // namespace live
}  // namespace mavel
