/*
 * Plays a live FLV stream over one connection and can change to another URL while frames keep
 * flowing. Video and audio from current_ go into the jitter buffers. Switch opens a second
 * connection, next_, at the pts of an IDR frame of the current stream, and state_ moves from
 * kSwitchPrepared to kSwitching. Frames of next_ are cached until the current stream reaches them.
 * HandleSwitchResult then swaps the connections, restarts on the new URL, or keeps the old one,
 * and reports the outcome. The connection callbacks compare their sender with current_ and next_
 * wherever the two streams must be told apart.
 */
#include "sdk/live/common/net/flv/flv_network_impl.h"

#include <strings.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "sdk/live/common/audio/live_audio_jitter_buffer.h"

#define NET_LOG(severity) LOG(severity) << ToString() << " "

namespace mavel {
namespace live {
namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = strlen(prefix);
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const size_t n = strlen(suffix);
  return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

bool ValidUrl(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

// Whether `a` is not older than `b` on a 32-bit clock that wraps.
bool NotOlder32(uint32_t a, uint32_t b) {
  // The signed difference survives the wrap while the two values are less than 2^31 apart. With a
  // = 2 and b = 0xFFFFFFFE, a - b is 4, so a counts as newer although it is numerically smaller.
  return static_cast<int32_t>(a - b) >= 0;
}

}  // namespace

FLVNetworkImpl::FLVNetworkImpl(
    PlayerNetwork::Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : FLVNetworkImpl(client, std::move(runner), Environment()) {}

// The base class is initialised first, so env.clock is read before env is moved from. After that
// only env_ may be used.
FLVNetworkImpl::FLVNetworkImpl(
    PlayerNetwork::Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    Environment env)
    : PlayerNetworkBase(client, std::move(runner), env.clock),
      env_(std::move(env)),
      switch_timer_(env_.clock) {
  SetAudioJitter(std::make_unique<LiveAudioJitterBuffer>(this));
  if (runner_)
    switch_timer_.SetTaskRunner(runner_);
}

FLVNetworkImpl::~FLVNetworkImpl() {
  // The timer's task holds an unretained this, so it must be stopped before the members go away.
  switch_timer_.Stop();
  video_jitter_.reset();
  if (next_)
    next_->Stop();
  if (current_)
    current_->Stop();
}

std::string FLVNetworkImpl::SwitchRequestUrl(const std::string& url,
                                             uint64_t pts) {
  // The ending decides the separator: with pts 1200, "live.flv" becomes "live.flv?abr_pts=1200",
  // and "live.flv?k=1" becomes "live.flv?k=1&abr_pts=1200".
  return url + (EndsWithNoCase(url, ".flv") ? "?" : "&") +
         "abr_pts=" + std::to_string(pts);
}

scoped_refptr<FLVConnection> FLVNetworkImpl::MakeConnection(
    const std::string& url) {
  scoped_refptr<FLVConnection> connection =
      env_.make_connection ? env_.make_connection(url, this)
                           : FLVConnection::Create(url, this, runner_);
  if (!connection)
    return nullptr;
  // A new connection starts without the settings made earlier on this object, so the stream id and
  // the enabled SEI types are applied here, before the caller starts it.
  connection->SetStreamId(connection->GetStreamId(url));
  for (int type : sei_types_)
    connection->EnableSEIMessage(true, type);
  // The key parameters belong to one URL and are matched by exact string comparison, so callers
  // must pass the plain URL, without abr_pts.
  if (aes_params_ && aes_params_->url == url)
    connection->SetAESCodecParams(*aes_params_);
  return connection;
}

// Stops the connection at once but leaves its destruction to a later task. Switch results are
// often handled inside a callback of the very connection being dropped.
void FLVNetworkImpl::ReleaseSoon(scoped_refptr<FLVConnection> connection) {
  if (!connection)
    return;
  connection->Stop();
  // Not destroyed inside its own callback.
  if (runner_)
    runner_->ReleaseSoon(FROM_HERE, std::move(connection));
}

void FLVNetworkImpl::SetStreamIdAll(const std::string& url) {
  SetStreamId(GetStreamId(url));
  video_jitter_->SetStreamId(stream_id());
  audio_jitter_->SetStreamId(stream_id());
}

void FLVNetworkImpl::ResetBuffers() {
  video_jitter_->Reset();
  ResetAudioJitter();
}

void FLVNetworkImpl::Start(const Config& config) {
  if (!ValidUrl(config.url)) {
    NET_LOG(WARNING) << "Start failed. Invaild url:" << config.url;
    return;
  }
  NET_LOG(INFO) << "Prepare to start. config:" << config.ToString();
  if (state_ != kStopped) {
    NET_LOG(WARNING) << "Do start failed. Invaild state. state:"
                     << static_cast<int>(state_);
    return;
  }
  state_ = kStarted;
  config_ = config;
  SetStreamIdAll(config_.url);
  audio_jitter_->SetDecoderType(
      static_cast<audio::AudioCodecType>(config_.audio_decoder_type));
  NET_LOG(INFO) << "Do start success. stream_id:" << stream_id();
  current_ = MakeConnection(config_.url);
  if (current_)
    current_->Start(config_);
  last_current_pts_ = 0;
}

void FLVNetworkImpl::Stop() {
  NET_LOG(INFO) << "Stop.";
  if (state_ == kStopped)
    return;
  NET_LOG(INFO) << "Do stop success. state:" << static_cast<int>(state_);
  if (next_) {
    next_->Stop();
    next_ = nullptr;
  }
  last_current_pts_ = 0;
  last_audio_ts_ = 0;
  if (current_) {
    current_->Stop();
    current_ = nullptr;
  }
  ResetBuffers();
  ResetSwitchState();
  state_ = kStopped;
}

// Clears the bookkeeping of a switch but leaves next_ and state_ alone. Callers have to release
// next_ and set the state themselves.
void FLVNetworkImpl::ResetSwitchState() {
  next_url_.clear();
  switch_pts_ = 0;
  caching_ = false;
  audio_check_ = false;
  next_video_cache_.clear();
  next_audio_cache_.clear();
  next_aac_header_.reset();
  switch_timer_.Stop();
}

void FLVNetworkImpl::Switch(const std::string& url) {
  NET_LOG(INFO) << "[Switch] Prepare to switch. url:" << url;
  if (!ValidUrl(url)) {
    NET_LOG(WARNING) << "[Switch] Switch failed. Invaild url:" << url;
    client_->OnSwitchFinish(this, kSwitchRefused);
    return;
  }
  // This relies on the order of the state values: anything below kPlaying has no running stream to
  // switch from. Like the other refusals it returns before anything is changed, so a switch
  // already in progress goes on.
  if (state_ < kPlaying) {
    NET_LOG(WARNING) << "[Switch] Do prepare switch failed. Invaild state. "
                        "state:"
                     << static_cast<int>(state_);
    client_->OnSwitchFinish(this, kSwitchRefused);
    return;
  }
  if (url == config_.url) {
    NET_LOG(WARNING) << "[Switch] Do prepare switch failed. Next url is the "
                        "same as current url. url:"
                     << url;
    client_->OnSwitchFinish(this, kSwitchRefused);
    return;
  }
  // A newer request replaces the one in progress. The old next_ has to go before the new state is
  // set up, or its frames would be taken for those of the new URL.
  if (next_) {
    NET_LOG(INFO) << "[Switch] Stop last switch operation. url:" << next_url_;
    ReleaseSoon(std::move(next_));
    next_ = nullptr;
  }
  NET_LOG(INFO) << "[Switch] Do prepare switch. url:" << url;
  ResetSwitchState();
  state_ = kSwitchPrepared;
  next_url_ = url;
  // Started before the IDR is known, so the one timeout covers both the wait for a key frame and
  // the wait for the new stream.
  switch_timer_.Start(FROM_HERE,
                      mav_base::TimeDelta::FromMilliseconds(kSwitchTimeoutMs),
                      mav_base::BindOnce(&FLVNetworkImpl::HandleSwitchTimeout,
                                         mav_base::Unretained(this)));
  // An IDR frame already in the buffer lets the switch begin at once. Otherwise the state stays
  // kSwitchPrepared until HandleCurrentVideo sees the next one.
  if (std::optional<uint64_t> pts = video_jitter_->PeekLastIDRFramePts())
    DoSwitch(url, *pts);
}

void FLVNetworkImpl::DoSwitch(const std::string& url, uint64_t pts) {
  state_ = kSwitching;
  switch_pts_ = pts;
  Config config = config_;
  config.url = SwitchRequestUrl(url, pts);
  NET_LOG(INFO) << "[Switch] Do switch. url:" << config.url;
  // The connection is made with the plain URL, so that the stream id and the key lookup match it,
  // while the request itself carries abr_pts through config.
  next_ = MakeConnection(url);
  if (next_)
    next_->Start(config);
}

// Without an open next stream, or with one that has delivered no frame, the switch is given up and
// the current stream stays. If next_ did deliver frames, the new URL works and only the alignment
// failed, so the switch is forced.
void FLVNetworkImpl::HandleSwitchTimeout() {
  NET_LOG(WARNING) << "[Switch] Handle switch stream timeout. state:"
                   << static_cast<int>(state_);
  if (state_ == kSwitchPrepared) {
    HandleSwitchResult(kSwitchTimeout);
  } else if (state_ == kSwitching) {
    if (!next_) {
      NET_LOG(WARNING)
          << "[Switch] Next connection is null. Abort switch after timeout.";
      HandleSwitchResult(kSwitchTimeout);
    } else if (next_->IsRecvAVFrame()) {
      NET_LOG(WARNING) << "[Switch] Do force switch after timeout.";
      HandleSwitchResult(kSwitchForced);
    } else {
      NET_LOG(WARNING)
          << "[Switch] No recv av frame. Abort switch after timeout.";
      HandleSwitchResult(kSwitchTimeout);
    }
  }
}

void FLVNetworkImpl::HandleSwitchResult(SwitchResult result) {
  NET_LOG(INFO) << "[Switch] HandleSwitchResult. result:" << result;
  switch_timer_.Stop();
  // Seamless: next_ becomes current_ without a reconnect and the jitter buffers are kept. The
  // cached frames are pushed in arrival order, behind what the old stream left there.
  if (result == kSwitchSeamless) {
    config_.url = next_url_;
    ReleaseSoon(std::move(current_));
    current_ = std::move(next_);
    next_ = nullptr;
    NET_LOG(INFO) << "[Switch] Insert cache frames. video:"
                  << next_video_cache_.size()
                  << " audio:" << next_audio_cache_.size();
    for (auto& frame : next_video_cache_)
      video_jitter_->PushFrame(std::move(frame));
    if (!next_audio_cache_.empty()) {
      // The AAC config has to precede the packets it describes, since the new stream may be
      // encoded with other parameters.
      if (next_aac_header_)
        audio_jitter_->PutPacket(std::move(next_aac_header_));
      for (auto& packet : next_audio_cache_)
        audio_jitter_->PutPacket(std::move(packet));
    }
    next_video_cache_.clear();
    next_audio_cache_.clear();
    next_aac_header_.reset();
    caching_ = false;
    SetStreamIdAll(config_.url);
    // The new stream's audio may overlap what the old one already delivered, so OnAudioPacket
    // drops packets until the timestamps pass last_audio_ts_.
    audio_check_ = true;
    state_ = kPlaying;
    NET_LOG(INFO) << "[Switch] Hanlde switch finish, start check audio frame "
                     "timestamp.";
  } else if (result == kSwitchForced) {
    ReleaseSoon(std::move(next_));
    next_ = nullptr;
    next_video_cache_.clear();
    next_audio_cache_.clear();
    next_aac_header_.reset();
    caching_ = false;
    // Forced: the two timelines could not be joined, so both connections and all buffered media
    // are dropped and the new URL is opened afresh, without abr_pts.
    ResetBuffers();
    config_.url = next_url_;
    ReleaseSoon(std::move(current_));
    current_ = MakeConnection(config_.url);
    if (current_)
      current_->Start(config_);
    SetStreamIdAll(config_.url);
    // Not kPlaying yet: the new connection has to report kStateConnected first, and OnState then
    // moves the state on.
    state_ = kStarted;
  } else {
    // Any other result abandons the new stream. config_.url still names the old one, and current_
    // was never interrupted.
    ReleaseSoon(std::move(next_));
    next_ = nullptr;
    next_video_cache_.clear();
    next_audio_cache_.clear();
    next_aac_header_.reset();
    caching_ = false;
    state_ = kPlaying;
  }
  switch_timer_.Stop();
  // Reported last, when state_, the connections and the caches are settled, so the client sees a
  // finished switch if it calls back in. The callers return right after this method and must keep
  // doing so.
  client_->OnSwitchFinish(this, result);
}

void FLVNetworkImpl::OnState(scoped_refptr<FLVConnection> connection,
                             State state,
                             mav_base::DictionaryValue&& info) {
  // The second test matters because next_ is null outside a switch. The client is not told about
  // the states of next_; a disconnect ends the switch and leaves the current stream playing.
  if (connection == next_ && next_) {
    if (state == kStateDisconnected &&
        (state_ == kSwitchPrepared || state_ == kSwitching)) {
      NET_LOG(WARNING)
          << "[Switch] Next stream connection disconnect from server.";
      HandleSwitchResult(kSwitchNextLost);
    }
    return;
  }
  // A connection that has already been replaced matches neither pointer, so its late events end
  // here.
  if (connection != current_)
    return;
  // While the state is kStarted, HandleCurrentVideo discards video frames, so this transition is
  // what lets them into the jitter buffer.
  if (state == kStateConnected)
    state_ = kPlaying;
  else if (state == kStateConnecting || state == kStateReconnecting)
    state_ = kStarted;
  else if (state == kStateDisconnected)
    ResetBuffers();
  info.SetStringKey("CHANNEL_TYPE", "TCP");
  client_->OnState(this, state, std::move(info));
}

void FLVNetworkImpl::OnFLVSessionId(scoped_refptr<FLVConnection> connection,
                                    const std::string& session_id) {
  client_->OnFLVSessionId(this, session_id);
}

void FLVNetworkImpl::OnError(scoped_refptr<FLVConnection> connection,
                             HttpClient::Code code) {
  client_->OnError(this, code);
}

void FLVNetworkImpl::OnMetaData(
    scoped_refptr<FLVConnection> connection,
    std::unique_ptr<std::map<std::string, std::string>> metadata) {
  client_->OnMetaData(this, std::move(metadata));
}

void FLVNetworkImpl::OnVideoFrame(scoped_refptr<FLVConnection> connection,
                                  std::unique_ptr<video::VideoFrame> frame) {
  if (connection == current_ && current_)
    HandleCurrentVideo(std::move(frame));
  else if (connection == next_ && next_)
    HandleNextVideo(std::move(frame));
}

void FLVNetworkImpl::HandleCurrentVideo(
    std::unique_ptr<video::VideoFrame> frame) {
  // Recorded in every state, because HandleNextVideo uses it to tell whether the next stream is
  // ahead of the current one.
  last_current_pts_ = static_cast<uint64_t>(frame->pts);
  switch (state_) {
    case kPlaying:
      video_jitter_->PushFrame(std::move(frame));
      break;
    case kSwitchPrepared:
      if (frame->frame_type == video::kVideoFrameTypeIDR) {
        NET_LOG(INFO) << "[Switch] Get current stream idr pts:" << frame->pts
                      << ", do switch.";
        // Has to run before the push below, which moves the frame away.
        DoSwitch(next_url_, static_cast<uint64_t>(frame->pts));
      }
      video_jitter_->PushFrame(std::move(frame));
      break;
    case kSwitching:
      // The cache begins with an IDR frame, so decoding can change over at its front. With a front
      // pts of 5000, the current frame 4960 is still pushed; the one at 5000 completes the switch
      // and is dropped, as the cache covers that time.
      if (caching_ && !next_video_cache_.empty() &&
          NotOlder32(static_cast<uint32_t>(frame->pts),
                     static_cast<uint32_t>(next_video_cache_.front()->pts))) {
        NET_LOG(INFO) << "[Switch] Current stream catch up next stream, "
                         "switch finish.";
        HandleSwitchResult(kSwitchSeamless);
        return;
      }
      video_jitter_->PushFrame(std::move(frame));
      break;
    default:
      break;
  }
}

void FLVNetworkImpl::HandleNextVideo(std::unique_ptr<video::VideoFrame> frame) {
  if (state_ != kSwitching)
    return;
  if (frame->frame_type == video::kVideoFrameTypeIDR) {
    const uint64_t pts = static_cast<uint64_t>(frame->pts);
    // The distance is taken in either direction, since unsigned subtraction would wrap when the
    // new IDR frame lies before the requested pts.
    const uint64_t diff =
        pts > switch_pts_ ? pts - switch_pts_ : switch_pts_ - pts;
    if (diff > static_cast<uint64_t>(kSwitchMaxDiffMs)) {
      NET_LOG(INFO) << "[Switch] Diff value over max, do force swtich. diff:"
                    << diff;
      HandleSwitchResult(kSwitchForced);
      return;
    }
    // The current stream's frame at this pts is still waiting in the buffer, so the new stream's
    // IDR frame takes its place and no caching is needed.
    if (video_jitter_->EraseFrame(pts)) {
      NET_LOG(INFO) << "[Switch] Find frame in videojitter, switch finish. ts:"
                    << pts;
      video_jitter_->PushFrame(std::move(frame));
      HandleSwitchResult(kSwitchSeamless);
      return;
    }
    // Only an IDR frame ahead of the current stream can open the cache. With last_current_pts_ at
    // 8000, an IDR frame at 7000 is dropped and the frames after it too; one at 9000 starts the
    // cache, and the switch completes once the current stream gets there.
    if (pts > last_current_pts_) {
      if (!caching_)
        NET_LOG(INFO) << "[Switch] Start cache next stream.";
      caching_ = true;
    } else {
      NET_LOG(INFO) << "[Switch] Try to catch up current stream.";
      return;
    }
  }
  if (caching_) {
    NET_LOG(INFO) << "[Switch] Cache VideoFrame. pts:" << frame->pts
                  << " list size:" << next_video_cache_.size() + 1;
    next_video_cache_.push_back(std::move(frame));
  }
}

void FLVNetworkImpl::OnAudioPacket(scoped_refptr<FLVConnection> connection,
                                   std::unique_ptr<audio::AudioPacket> packet) {
  const bool config = packet->payload_kind == audio::kAudioPayloadKindAacConfig;
  if (connection == current_ && current_) {
    // Config packets skip the timestamp check and leave last_audio_ts_ alone, because they carry
    // decoder setup and not sound.
    if (config) {
      audio_jitter_->PutPacket(std::move(packet));
      return;
    }
    if (audio_check_) {
      // The + 1 makes the test strict: with last_audio_ts_ at 2000, a packet at 2000 is dropped,
      // while one at 2001 passes and ends the check.
      if (!NotOlder32(packet->timestamp, last_audio_ts_ + 1)) {
        NET_LOG(WARNING) << "[Switch] Drop invaild AudioPacket. ts:"
                         << packet->timestamp << " last ts:" << last_audio_ts_;
        return;
      }
      audio_check_ = false;
      NET_LOG(INFO) << "[Switch] Drop audio packet finish, stop check audio "
                       "packet timestamp.";
    }
    last_audio_ts_ = packet->timestamp;
    audio_jitter_->PutPacket(std::move(packet));
    return;
  }
  if (connection != next_ || !next_ || state_ != kSwitching)
    return;
  if (config) {
    NET_LOG(INFO) << "[Switch] Save next stream aac header.";
    // Kept even before caching starts, since the header usually comes once at the head of a
    // stream. A later one replaces it.
    next_aac_header_ = std::move(packet);
    return;
  }
  // Audio is cached only from the moment video caching began, so both caches start at about the
  // same point of the stream.
  if (caching_) {
    NET_LOG(INFO) << "[Switch] Cache AudioFrame. ts:" << packet->timestamp
                  << " list size:" << next_audio_cache_.size() + 1;
    next_audio_cache_.push_back(std::move(packet));
  }
}

void FLVNetworkImpl::SetCacheParams(const CacheParams& params) {
  ApplyCacheParams(params, nullptr);
}

void FLVNetworkImpl::ApplySEIMessage(bool enable, int payload_type) {
  // Reaches the connections that already exist; later ones get their types from sei_types_ in
  // MakeConnection. next_ is included because it may become current_ without being set up again.
  if (current_)
    current_->EnableSEIMessage(enable, payload_type);
  if (next_)
    next_->EnableSEIMessage(enable, payload_type);
}

PlayerNetworkStats FLVNetworkImpl::GetStats() {
  if (!current_)
    return {};
  return AddJitterStats(current_->GetStats());
}

void FLVNetworkImpl::SetAESCodecParams(const AESCodecParams& params) {
  // Only stored here. It takes effect on connections made afterwards for the same URL, so it has
  // to be called before the Start or Switch that needs it.
  aes_params_ = params;
}

}  // namespace live
}  // namespace mavel
