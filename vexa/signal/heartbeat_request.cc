/*
 * Writes the client's statistics into the heartbeat body and reads the server's figures from the
 * answer. Each setter fills its own body field, so their order does not matter and a skipped one
 * leaves its field out. Request and answer number their fields differently, so a tag from one side
 * must not be reused on the other. On the reading side a null nested message yields zeros.
 */
#include "vexa/signal/heartbeat_request.h"

#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

using signal_internal::ReadUint32;
using signal_internal::ReadUint64;

// The server's stream types of its video statistics, as the engine's.
uint32_t TranslateStreamType(uint32_t type) {
  // Types 3, 4 and 7 pass unchanged; anything else, including the 0 read from a null entry,
  // becomes the big stream. So 7 stays 7, while 9 turns into kStreamTypeBigVideo.
  switch (type) {
    case 3:
    case 4:
    case 7:
      return type;
    default:
      return kStreamTypeBigVideo;
  }
}

}  // namespace

using Builder = HeartbeatRequest::Builder;

// The five values are split over two nested messages, the first two in one and the last three in
// the other. GetAudioStats() reads the same struct from five flat fields instead.
Builder& Builder::SetAudioStats(const mav_base::Optional<AudioStats>& stats) {
  if (!stats)
    return *this;
  scoped_refptr<mavel::pb::PbBase> m = payload()->SetMessage(2);
  scoped_refptr<mavel::pb::PbBase> a = m->SetMessage(1);
  a->SetUInt32(1, stats->values[0]);
  a->SetUInt32(2, stats->values[1]);
  scoped_refptr<mavel::pb::PbBase> b = m->SetMessage(2);
  b->SetUInt32(1, stats->values[2]);
  b->SetUInt32(2, stats->values[3]);
  b->SetUInt32(3, stats->values[4]);
  return *this;
}

// Relies on SetMessage(1) adding a new entry at each call, one per stream. An empty vector writes
// nothing.
Builder& Builder::SetVideoStats(const std::vector<VideoStats>& stats) {
  for (const VideoStats& v : stats) {
    scoped_refptr<mavel::pb::PbBase> m = payload()->SetMessage(1);
    m->SetUInt32(1, v.values[0]);
    scoped_refptr<mavel::pb::PbBase> a = m->SetMessage(2);
    a->SetUInt32(1, v.values[1]);
    a->SetUInt32(2, v.values[2]);
    a->SetUInt32(3, v.values[3]);
    // The codec type (fifth value) is not sent.
    scoped_refptr<mavel::pb::PbBase> b = m->SetMessage(3);
    b->SetUInt32(1, v.values[5]);
    b->SetUInt32(2, v.values[6]);
    b->SetUInt32(3, v.values[7]);
  }
  return *this;
}

Builder& Builder::SetNetStats(const NetStats& stats) {
  scoped_refptr<mavel::pb::PbBase> m = payload()->SetMessage(3);
  m->SetUInt32(1, stats.send_bps);
  m->SetUInt32(2, stats.rtt_ms);
  m->SetUInt32(3, stats.remote_counter_1);
  m->SetUInt32(4, stats.remote_counter_2);
  m->SetUInt32(5, stats.recv_bps);
  return *this;
}

// The times sit in a different order than in the answer: the send time is field 3 here but field 1
// in GetRttResponse(), and the server time the reverse.
Builder& Builder::SetRttRequest(const internal::RttRequest& rtt) {
  scoped_refptr<mavel::pb::PbBase> m = payload()->SetMessage(4);
  m->SetUInt64(1, rtt.server_time);
  m->SetUInt32(2, rtt.since_response_ms);
  m->SetUInt64(3, rtt.send_time_ms);
  return *this;
}

Builder& Builder::SetSysLoadStats(const SysLoadStats& stats) {
  payload()->SetMessage(5)->SetUInt32(1, stats.cpu_load);
  return *this;
}

Builder& Builder::SetBandwidthStats(const BandwidthStats& stats) {
  payload()->SetMessage(6)->SetUInt32(1, stats.bandwidth);
  return *this;
}

RttResponse HeartbeatResponse::GetRttResponse() {
  mavel::pb::PbBase* m = Message(payload(), 2);
  RttResponse rtt;
  rtt.send_time_ms = ReadUint64(m, 1);
  rtt.holding_ms = ReadUint32(m, 2);
  rtt.server_time = ReadUint64(m, 3);
  return rtt;
}

uint64_t HeartbeatResponse::GetPacketRecvStats() const {
  // Both halves are widened before they are joined, since shifting a 32-bit value by 32 is
  // undefined. With 100 in field 3 and 98 in field 4 the result is 98 * 2^32 + 100.
  return uint64_t{ReadUint32(payload(), 3)} |
         (uint64_t{ReadUint32(payload(), 4)} << 32);
}

AudioStats HeartbeatResponse::GetAudioStats() {
  mavel::pb::PbBase* m = Message(payload(), 5);
  AudioStats stats;
  for (int i = 0; i < 5; ++i)
    stats.values[i] = ReadUint32(m, i + 1);
  return stats;
}

std::vector<RemoteVideoStats> HeartbeatResponse::GetVideoStats() {
  std::vector<RemoteVideoStats> out;
  for (const auto& entry : Messages(payload(), 6)) {
    RemoteVideoStats stats;
    // Fields 1 to 6 fill values[0] to values[5] as they are; only the seventh needs translating.
    for (int i = 0; i < 6; ++i)
      stats.values[i] = ReadUint32(entry.get(), i + 1);
    stats.values[6] = TranslateStreamType(ReadUint32(entry.get(), 7));
    out.push_back(stats);
  }
  return out;
}

uint32_t HeartbeatResponse::GetBandwidthStats() {
  return ReadUint32(Message(payload(), 7), 1);
}

uint32_t HeartbeatResponse::GetServerAbility() {
  return ReadUint32(Message(payload(), 8), 1);
}

}  // namespace vexa
