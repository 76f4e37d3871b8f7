#include "vexa/signal/control_requests.h"

#include "vexa/signal/access_header_message.h"
#include "vexa/signal/field_read.h"
#include "vexa/signal/signal_frame.h"

namespace vexa {

namespace {

using mavel::pb::PbBase;
using signal_internal::Has;
using signal_internal::HasNumber;
using signal_internal::ReadInt32;
using signal_internal::ReadUint32;

enum VideoControlOption : uint32_t {
  kVideoControlKeyFrame = 1,
  kVideoControlRpsAck = 2,
};

AudioQoSControl ReadAudioControl(PbBase* m) {
  AudioQoSControl c;
  c.reserved = ReadUint32(m, 1);
  c.encode_bitrate = ReadUint32(m, 2);
  c.encoder_value = ReadUint32(m, 3);
  c.fec_ratio = ReadUint32(m, 4);
  c.fec_depth = ReadUint32(m, 5);
  c.arq_bitrate = ReadUint32(m, 6);
  c.pacing_bitrate = ReadUint32(m, 8);
  return c;
}

VideoQoSControl ReadVideoControl(PbBase* m) {
  VideoQoSControl c;
  c.stream_type = ReadUint32(m, 1);
  c.encode_bitrate = ReadUint32(m, 2);
  c.frame_rate = ReadUint32(m, 3);
  c.fec_ratio = ReadUint32(m, 4);
  c.max_arq_bitrate = ReadUint32(m, 5);
  c.encoder_option_switch = ReadUint32(m, 6);
  c.width = ReadUint32(m, 7);
  c.height = ReadUint32(m, 8);
  c.encoder_option_value = ReadUint32(m, 9);
  c.pacing_send_bitrate = ReadUint32(m, 21);
  c.pacing_max_delay_ms = ReadUint32(m, 22);
  c.pacing_padding_ratio = ReadUint32(m, 23);
  c.bandwidth_probe_extra_bitrate = ReadUint32(m, 28);
  c.bandwidth_probe_duration_ms = ReadUint32(m, 29);
  c.padding_mode = ReadUint32(m, 30);
  c.encoder_mode = HasNumber(m, 24) ? ReadInt32(m, 24) : -1;
  c.layered_coding_switch = ReadUint32(m, 25);
  c.encoder_flag = ReadUint32(m, 20);
  c.high_priority_extra_arq_bitrate = ReadUint32(m, 27);
  if (HasNumber(m, 32))
    c.bitrate_limit = ReadUint32(m, 32);
  if (HasNumber(m, 33))
    c.encoder_value = ReadUint32(m, 33);
  if (HasNumber(m, 34))
    c.encoder_switch = signal_internal::ReadBool(m, 34);
  return c;
}

}  // namespace

SubscribeRequest::Builder& SubscribeRequest::Builder::SetSubscription(
    const std::set<UserInfo>& users) {
  for (const UserInfo& user : users) {
    scoped_refptr<PbBase> m = payload()->SetMessage(1);
    m->SetUInt64(1, user.tinyid);
    m->SetUInt32(4, user.media_state);
  }
  return *this;
}

VideoControlRequest::Builder& VideoControlRequest::Builder::SetKeyFrameRequest(
    const std::vector<internal::StreamSource>& sources) {
  payload()->SetUInt32(1, kVideoControlKeyFrame);
  for (const internal::StreamSource& source : sources) {
    scoped_refptr<PbBase> m = payload()->SetMessage(2);
    m->SetUInt64(1, source.tinyid);
    m->SetUInt32(2, source.stream_type);
  }
  return *this;
}

VideoControlRequest::Builder& VideoControlRequest::Builder::SetRpsAck(
    const std::vector<internal::RpsAck>& acks) {
  payload()->SetUInt32(1, kVideoControlRpsAck);
  for (const internal::RpsAck& ack : acks) {
    scoped_refptr<PbBase> m = payload()->SetMessage(3);
    m->SetUInt64(1, ack.value);
    m->SetUInt32(2, ack.stream_type);
    m->SetUInt32(3, ack.values[0]);
    m->SetUInt32(4, ack.values[1]);
    m->SetUInt32(5, ack.values[2]);
    const uint8_t bytes[2] = {static_cast<uint8_t>(ack.value_16 >> 8),
                              static_cast<uint8_t>(ack.value_16 & 0xFF)};
    m->SetBytes(6, bytes, sizeof(bytes));
  }
  return *this;
}

ControlOptions StreamingControlRequest::GetControlOptions() {
  ControlOptions options;
  if (PbBase* audio = Message(payload(), 1))
    options.audio_control = ReadAudioControl(audio);
  for (const auto& video : Messages(payload(), 2))
    options.video_controls.push_back(ReadVideoControl(video.get()));
  return options;
}

bool StreamingControlRequest::HasCacheParams() {
  PbBase* jitter = Message(payload(), 3);
  return Has(jitter, 6) && Has(jitter, 7);
}

CacheParams StreamingControlRequest::GetCacheParams() {
  PbBase* jitter = Message(payload(), 3);
  CacheParams params;
  params.min_cache = ReadInt32(jitter, 6);
  params.max_cache = ReadInt32(jitter, 7);
  return params;
}

bool StreamingControlRequest::HasNetEQParams() {
  return Has(Message(payload(), 3), 2);
}

NetEQParams StreamingControlRequest::GetNetEQParams() {
  PbBase* jitter = Message(payload(), 3);
  NetEQParams params;
  params.expired_duration = HasNumber(jitter, 5) ? ReadInt32(jitter, 5) : -1;
  params.peak_detector_height_factor =
      static_cast<float>(ReadUint32(jitter, 3)) / 10;
  params.peak_detector_period_factor =
      static_cast<float>(ReadUint32(jitter, 4)) / 10;
  params.limit_probability = static_cast<float>(ReadUint32(jitter, 2)) / 1000;
  params.hold_time =
      HasNumber(jitter, 8) ? ReadUint32(jitter, 8) : static_cast<uint32_t>(-1);
  return params;
}

uint32_t SubPacketRequest::GetPacketGroupId() const {
  return ReadUint32(payload(), 1);
}
uint32_t SubPacketRequest::GetPacketTotalCount() const {
  return ReadUint32(payload(), 2);
}
uint32_t SubPacketRequest::GetPacketIndex() const {
  return ReadUint32(payload(), 3);
}
std::string SubPacketRequest::GetPacketBody() const {
  return signal_internal::ReadString(payload(), 4);
}

using Builder = SubPacketResponse::Builder;

Builder::Builder()
    : payload_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {}
Builder::~Builder() = default;

Builder& Builder::SetSdkAppId(uint32_t sdk_app_id) {
  sdk_app_id_ = sdk_app_id;
  return *this;
}
Builder& Builder::SetHeader(const S2CResponseHeader* header) {
  header_ = header;
  return *this;
}
Builder& Builder::SetPacketGroupId(uint32_t group_id) {
  payload_->SetUInt32(1, group_id);
  return *this;
}
Builder& Builder::SetPacketIndex(uint32_t index) {
  payload_->SetUInt32(2, index);
  return *this;
}

SubPacketResponse Builder::Build() {
  return SubPacketResponse(
      BuildS2CResponseFrame(sdk_app_id_, header_, kBodyTag, payload_));
}

}  // namespace vexa
