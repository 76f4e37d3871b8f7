/*
 * Moves media from a blocking reader thread to the owner's sequence and sorts it there.
 * StartConnection connects the channel and loops over its messages, counting each against a
 * backlog limit before posting it. HandleRTMPPacket counts it off again, adds it to the statistics
 * and passes it on as audio, video, metadata or an aggregate of these. Clearing started_ ends the
 * loop, but a reader paused for the backlog must also be woken to notice.
 */
#include "sdk/live/common/net/rtmp/rtmp_connection_impl.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/net/rtmp/rtmp_aggregate.h"
#include "sdk/live/common/stream_metadata.h"

namespace mavel {
namespace live {

#define CONN_LOG(severity) LOG(severity) << ToString() << " "

namespace {

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// For durations and rates, which a change of the system clock must not disturb; WallMs serves for
// the first-packet times handed out by GetStats.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

scoped_refptr<RTMPConnection> RTMPConnection::Create(
    const std::string& url,
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  const std::string prefix =
      LiveSetting::GetInstance()->GetRtmpMockHostPrefix();
  // An unset prefix has to be ruled out first, since an empty one would match every URL.
  if (!prefix.empty() && url.compare(0, prefix.size(), prefix) == 0)
    return nullptr;
  return scoped_refptr<RTMPConnection>(
      new RTMPConnectionImpl(client, std::move(runner)));
}

RTMPConnectionImpl::RTMPConnectionImpl(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner)
    : client_(client), runner_(std::move(runner)) {
  char name[48];
  snprintf(name, sizeof(name), "RtmpPull_%llx",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  weak_this_ = weak_factory_.GetWeakPtr();
  thread_ = std::make_unique<mav_base::Thread>(name);
  thread_->Start();
}

RTMPConnectionImpl::~RTMPConnectionImpl() {
  CONN_LOG(INFO) << "Stopping rtmp pull thread ...";
  const int64_t start = MonotonicMs();
  // The join comes last because the reader may be blocked in two places: WakeReader frees one
  // paused for the backlog, Shutdown one inside the channel. After the join, the task that Start
  // bound with Unretained can no longer run.
  started_ = false;
  WakeReader();
  // A read in progress returns at once instead of at its time-out.
  channel_.Shutdown();
  thread_->Stop();
  CONN_LOG(INFO) << "Stop rtmp pull thread finish. cost:"
                 << MonotonicMs() - start;
}

void RTMPConnectionImpl::SetStreamId(const std::string& stream_id) {
  Loggable::SetStreamId(stream_id);
  channel_.SetStreamId(stream_id);
  audio_parser_.SetStreamId(stream_id);
  video_parser_.SetStreamId(stream_id);
}

void RTMPConnectionImpl::Start(const RTMPChannel::Config& config) {
  if (started_) {
    CONN_LOG(WARNING) << "Start ignored, already started.";
    return;
  }
  // Set before the state is sent, as NotifyStateOnRunner drops states while it is false.
  started_ = true;
  NotifyState(kStateConnecting, -1);
  thread_->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&RTMPConnectionImpl::StartConnection,
                                    mav_base::Unretained(this), config));
  // These may be reset after the post: the reader does not touch them, and packets it posts to
  // runner_ are not handled until this call has returned.
  last_video_ts_ = -1;
  last_audio_ts_ = -1;
  first_audio_ms_ = 0;
  first_video_ms_ = 0;
}

// Does not touch the channel: the reader leaves its loop when its current read returns and closes
// the session itself. The byte totals and first-packet times are kept, so IsRecvAVFrame can stay
// true until the next Start.
bool RTMPConnectionImpl::Stop() {
  if (!started_)
    return false;
  audio_parser_.Reset();
  video_parser_.Reset();
  total_rate_.Reset();
  video_rate_.Reset();
  audio_rate_.Reset();
  started_ = false;
  WakeReader();
  last_key_frame_ts_ = -1;
  key_frame_interval_s_ = 0;
  stats_counter_ = 0;
  return true;
}

bool RTMPConnectionImpl::IsRecvAVFrame() {
  return first_audio_ms_ != 0 || first_video_ms_ != 0;
}

PlayerNetworkStats RTMPConnectionImpl::GetStats() {
  PlayerNetworkStats stats;
  stats.server_ip = channel_.GetConnectStats().ip;
  stats.gop_s = key_frame_interval_s_;
  const int64_t now = MonotonicMs();
  if (auto rate = total_rate_.Rate(now))
    stats.bitrate = rate.value();
  if (auto rate = video_rate_.Rate(now))
    stats.video_bitrate = rate.value();
  if (auto rate = audio_rate_.Rate(now))
    stats.audio_bitrate = rate.value();
  stats.bytes = static_cast<uint32_t>(total_bytes_);
  stats.video_bytes = static_cast<uint32_t>(video_bytes_);
  stats.audio_bytes = static_cast<uint32_t>(audio_bytes_);
  stats.first_audio_packet_ms = first_audio_ms_;
  stats.first_video_frame_ms = first_video_ms_;
  // A value below 0 means nothing has been received yet. The result is positive when audio is
  // ahead: audio at 5040 and video at 5000 give 40.
  if (last_audio_ts_ >= 0 && last_video_ts_ >= 0) {
    stats.av_recv_interval_ms =
        static_cast<int32_t>(last_audio_ts_ - last_video_ts_);
  }
  stats_counter_ = 0;
  return stats;
}

void RTMPConnectionImpl::SetAESCodecParams(const AESCodecParams& params) {
  CONN_LOG(WARNING) << "SetAESCodecParams ignored. Currently unsupported.";
}

void RTMPConnectionImpl::EnableSEIMessage(bool enable, int payload_type) {
  video_parser_.EnableSEIMessage(enable, payload_type);
}

void RTMPConnectionImpl::EnableMetaData(bool enable) {
  metadata_enabled_ = enable;
}

void RTMPConnectionImpl::StartConnection(RTMPChannel::Config config) {
  if (!started_)
    return;
  // Set before Connect, which derives the session's time-out from it.
  channel_.SetTimeout(config.channel_type == RTMPChannel::kChannelQuic ? 5000
                                                                       : 10000);
  const RTMPChannel::ErrorCode error = channel_.Connect(config);
  if (error != RTMPChannel::kErrorNone) {
    // started_ stays true after a failed connect, so the owner has to call Stop before another
    // Start takes effect.
    NotifyState(kStateDisconnected, error);
    return;
  }
  NotifyState(kStateConnected, 0);
  DoRecvPacket();
}

void RTMPConnectionImpl::DoRecvPacket() {
  while (started_) {
    RTMPChannel::ErrorCode error = RTMPChannel::kErrorNone;
    RTMPChannel::PacketPtr packet = channel_.ReadNextPacket(&error);
    if (error != RTMPChannel::kErrorNone) {
      // Posted ahead of the stop, since Stop clears started_ and a state that arrives after that
      // is dropped.
      NotifyState(kStateDisconnected, error);
      runner_->PostTask(
          FROM_HERE,
          mav_base::BindOnce(&RTMPConnectionImpl::StopFromReader, weak_this_));
      return;
    }
    if (packet) {
      if (!WaitForRunner(packet->m_nBodySize))
        break;
      runner_->PostTask(
          FROM_HERE, mav_base::BindOnce(&RTMPConnectionImpl::HandleRTMPPacket,
                                        weak_this_, std::move(packet)));
    }
  }
  // Reached after a stop, not after a read error; in that case the session stays until the next
  // Connect or the channel's end.
  channel_.Close();
}

// Gives the posted task a void function, which binding to a weak pointer needs; Stop returns a
// bool.
void RTMPConnectionImpl::StopFromReader() {
  Stop();
}

// Counts a message in before it is posted. The check precedes the addition, so the message count
// stops at kMaxBacklogMessages, while the bytes can pass kMaxBacklogBytes by less than one
// message. False means stopped: the message is not counted and the caller drops it.
bool RTMPConnectionImpl::WaitForRunner(size_t bytes) {
  std::unique_lock<std::mutex> hold(backlog_lock_);
  auto behind = [this] {
    return backlog_messages_ >= kMaxBacklogMessages ||
           backlog_bytes_ >= kMaxBacklogBytes;
  };
  if (behind()) {
    // One line a pause; reading goes on when the runner has caught up.
    ++backlog_pauses_;
    CONN_LOG(WARNING) << "Runner behind by " << backlog_messages_
                      << " messages (" << backlog_bytes_
                      << " bytes), reading paused.";
    backlog_drained_.wait(hold, [&] { return !started_ || !behind(); });
  }
  if (!started_)
    return false;
  ++backlog_messages_;
  backlog_bytes_ += bytes;
  max_backlog_messages_ = std::max(max_backlog_messages_, backlog_messages_);
  return true;
}

// started_ must be cleared before this is called: the woken reader looks at it again and would
// otherwise go back to waiting if still behind.
void RTMPConnectionImpl::WakeReader() {
  // Under the lock, so that a reader between its check and its wait does
  // not miss the change.
  std::lock_guard<std::mutex> hold(backlog_lock_);
  backlog_drained_.notify_all();
}

size_t RTMPConnectionImpl::max_backlog_messages() {
  std::lock_guard<std::mutex> hold(backlog_lock_);
  return max_backlog_messages_;
}

int RTMPConnectionImpl::backlog_pauses() {
  std::lock_guard<std::mutex> hold(backlog_lock_);
  return backlog_pauses_;
}

void RTMPConnectionImpl::NotifyState(State state,
                                     RTMPChannel::ErrorCode error) {
  if (runner_->RunsTasksInCurrentSequence()) {
    NotifyStateOnRunner(state, error);
    return;
  }
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(&RTMPConnectionImpl::NotifyStateOnRunner,
                                       weak_this_, state, error));
}

void RTMPConnectionImpl::NotifyStateOnRunner(State state,
                                             RTMPChannel::ErrorCode error) {
  if (started_ && client_)
    client_->OnState(state, error);
}

void RTMPConnectionImpl::HandleRTMPPacket(RTMPChannel::PacketPtr packet) {
  if (packet) {
    // Also reached without a post (tests): the counts never go below 0.
    std::lock_guard<std::mutex> hold(backlog_lock_);
    // Counted off even when stopped, because a leftover backlog would hold back the reader of the
    // next Start. The std::min keeps the byte count from going below zero when a body is larger
    // than what is left.
    if (backlog_messages_ > 0) {
      --backlog_messages_;
      backlog_bytes_ -= std::min<size_t>(backlog_bytes_, packet->m_nBodySize);
      backlog_drained_.notify_all();
    }
  }
  if (!started_ || !packet)
    return;
  const int64_t now = MonotonicMs();
  const uint32_t size = packet->m_nBodySize;
  total_bytes_ += size;
  total_rate_.Update(size, now);
  const uint8_t* body = reinterpret_cast<const uint8_t*>(packet->m_body);
  if (size > 0 && !body)
    return;
  switch (packet->m_packetType) {
    case kZyCRTMPPacketTypeAudio:
      OnRecvAudio(body, size, packet->m_nTimeStamp);
      break;
    case kZyCRTMPPacketTypeVideo:
      OnRecvVideo(body, size, packet->m_nTimeStamp);
      break;
    case kZyCRTMPPacketTypeInfo:
      if (metadata_enabled_)
        OnRecvMetaData(packet->m_body, size);
      break;
    case kZyCRTMPPacketTypeFlashVideo:
      OnRecvAggregate(body, size, packet->m_nTimeStamp);
      break;
    default:
      break;
  }
}

void RTMPConnectionImpl::OnRecvAudio(const uint8_t* data,
                                     size_t size,
                                     uint32_t timestamp) {
  const int64_t now = MonotonicMs();
  // Counted before parsing, so data that yields no packet still shows in the totals and the rate.
  audio_bytes_ += size;
  audio_rate_.Update(size, now);
  std::unique_ptr<audio::AudioPacket> packet =
      audio_parser_.DoParse(data, size, timestamp);
  if (!packet)
    return;
  if (first_audio_ms_ == 0)
    first_audio_ms_ = WallMs();
  last_audio_ts_ = timestamp;
  if (client_)
    client_->OnAudioPacket(std::move(packet));
}

void RTMPConnectionImpl::OnRecvVideo(const uint8_t* data,
                                     size_t size,
                                     uint32_t timestamp) {
  const int64_t now = MonotonicMs();
  video_bytes_ += size;
  video_rate_.Update(size, now);
  FLVVideoParser::FrameList frames =
      video_parser_.DoParse(data, size, timestamp);
  for (auto& frame : frames) {
    // The client may have called Stop while handling the previous frame.
    if (!started_)
      return;
    if (frame->frame_type == video::kVideoFrameTypeIDR ||
        frame->frame_type == video::kVideoFrameTypeI) {
      // The first key frame only sets the starting point. A gap of 2600 ms gives 3 s; one of 400
      // ms, or a dts that went back, gives 1.
      if (last_key_frame_ts_ >= 0) {
        const int64_t diff = frame->dts - last_key_frame_ts_;
        const int64_t seconds = std::llround(diff / 1000.0);
        key_frame_interval_s_ =
            diff < 1000 || seconds == 0 ? 1 : static_cast<uint32_t>(seconds);
      }
      last_key_frame_ts_ = frame->dts;
    }
    if (first_video_ms_ == 0)
      first_video_ms_ = WallMs();
    last_video_ts_ = timestamp;
    if (client_)
      client_->OnVideoFrame(std::move(frame));
  }
}

void RTMPConnectionImpl::OnRecvMetaData(const char* data, size_t size) {
  AMFObject obj = {0, nullptr};
  const int res = ZyC_AMF_Decode(&obj, data, static_cast<int>(size), false);
  if (res < 0) {
    CONN_LOG(ERROR) << "OnRecvMetaData meta data packet decode error, nRes:"
                    << res;
    // A failed decode may have filled part of the object, so it is reset on this path too.
    ZyC_AMF_Reset(&obj);
    return;
  }
  auto map = std::make_unique<std::map<std::string, std::string>>();
  ParseAMFObject(map.get(), &obj);
  ZyC_AMF_Reset(&obj);
  if (!map->empty() && client_)
    client_->OnMetaData(std::move(map));
}

// The tags point into the packet's body, which HandleRTMPPacket holds until this returns. The
// whole message is already in the total, so a message with one 100-byte audio tag adds 115 bytes
// there and 100 to audio.
void RTMPConnectionImpl::OnRecvAggregate(const uint8_t* data,
                                         size_t size,
                                         uint32_t timestamp) {
  bool first = true;
  uint32_t first_ts = 0;
  const bool whole = WalkAggregate(data, size, [&](const AggregateTag& tag) {
    // A client's Stop inside a callback ends the walk's output.
    if (!started_)
      return;
    if (first) {
      // The first tag becomes the base: with a message time of 5000, tags at 100 and 140 come out
      // as 5000 and 5040. The unsigned arithmetic also holds for a tag earlier than the first, so
      // 60 becomes 4960.
      first_ts = tag.timestamp;
      first = false;
    }
    // The sub-tags keep their spacing from the message's own time.
    const uint32_t rebased = tag.timestamp - first_ts + timestamp;
    if (tag.type == kZyCRTMPPacketTypeAudio)
      OnRecvAudio(tag.body, tag.size, rebased);
    else if (tag.type == kZyCRTMPPacketTypeVideo)
      OnRecvVideo(tag.body, tag.size, rebased);
    else if (tag.type == kZyCRTMPPacketTypeInfo && metadata_enabled_)
      OnRecvMetaData(reinterpret_cast<const char*>(tag.body), tag.size);
  });
  if (!whole) {
    CONN_LOG(ERROR) << "OnRecvAggregatePacket body size error, size:" << size;
  }
}

}  // namespace live
}  // namespace mavel
