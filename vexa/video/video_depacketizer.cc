/*
 * Turns the packets of one video stream back into encoded frames. AssembleFrame reads a six-byte
 * header and optional extension records, then files the rest of the packet under a FrameInfo key
 * in groups_, where a PacketGroup collects raw and FEC packets until it can yield its slice. A
 * finished slice has its key copied to output_, which turns away its later packets, while its
 * group stays until the whole frame can be joined. Unfinished groups and old keys leave only
 * through CleanupObsoleteCache or Reset, both called by the owner.
 */
#include "vexa/video/video_depacketizer.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {

namespace {

// Bytes 0 to 5 hold, in order, the packet index, raw count, FEC count, extension flag, frame index
// and GOP index.
constexpr size_t kRtpHeaderSize = 6;
constexpr uint8_t kRecordSlice = 1;
constexpr uint8_t kRecordFecMode = 4;

}  // namespace

VideoDepacketizer::VideoDepacketizer(Client* client,
                                     const internal::InnerChannelId& channel_id,
                                     scoped_refptr<mavel::OnlineLogger> logger,
                                     const mav_base::TickClock* clock)
    : client_(client),
      channel_id_(channel_id),
      logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      fec_(false),
      frame_rate_(1000, 1000.0f) {}

VideoDepacketizer::~VideoDepacketizer() {
  // The groups are given pointers to fec_ and to this object. fec_ is declared after groups_ and
  // would be destroyed before it, so the groups are released here first.
  Reset();
}

std::string VideoDepacketizer::ToString() const {
  return std::string("[remote-vexa]") +
         (logger_ ? logger_->ToString() : std::string()) +
         channel_id_.ToString();
}

void VideoDepacketizer::UpdateId(const internal::InnerChannelId& channel_id) {
  channel_id_ = channel_id;
}

// The statistics and the two first-log flags survive a reset.
void VideoDepacketizer::Reset() {
  groups_.clear();
  output_.clear();
}

void VideoDepacketizer::NotifyParsePacketError() {
  if (client_)
    client_->OnPacketParsedErrorNotify();
}

VideoDepacketizer::Stats VideoDepacketizer::GetStats() const {
  Stats stats;
  mav_base::AutoLock lock(stats_lock_);
  stats.frame_rate =
      frame_rate_
          .Rate((clock_->NowTicks() - mav_base::TimeTicks()).InMilliseconds())
          .value_or(0);
  stats.fec_percent = fec_percent_;
  return stats;
}

// Age runs from the first packet of a slice, because output_ receives the key stored with the
// group. An output key thus expires 5000 ms after its group was opened, not after the slice was
// finished.
void VideoDepacketizer::CleanupObsoleteCache() {
  const mav_base::TimeTicks now = clock_->NowTicks();
  const mav_base::TimeDelta age =
      mav_base::TimeDelta::FromMilliseconds(kObsoleteMs);
  for (auto it = groups_.begin(); it != groups_.end();) {
    if (now - it->first.time >= age)
      it = groups_.erase(it);
    else
      ++it;
  }
  for (auto it = output_.begin(); it != output_.end();) {
    if (now - it->time >= age)
      it = output_.erase(it);
    else
      ++it;
  }
}

// Yields a frame only on the packet that completes it. An empty result covers malformed packets,
// late ones and frames still in progress alike, so the caller cannot tell them apart.
mav_base::Optional<mavel::video::VideoFrame> VideoDepacketizer::AssembleFrame(
    mavel::CopyOnWriteBuffer payload,
    mav_base::TimeTicks receive_time,
    const PacketInfo& info,
    short* gop_index,
    short* frame_index) {
  const size_t size = payload.size();
  const uint8_t* p = payload.cdata();
  // The raw count is a divisor in the FEC share below, so zero has to be turned away here.
  if (size <= 5 || p[1] == 0)
    return mav_base::nullopt;
  const int raw_count = p[1];
  const int fec_count = p[2];
  int index = p[0];
  // Raw and FEC packets share one index range: with 10 raw packets, index 9 is the last raw one
  // and index 12 becomes FEC index 2.
  const bool is_raw = index < raw_count;
  if (!is_raw)
    index -= raw_count;
  const uint8_t ext_flag = p[3];

  int slice_count = 1;
  int slice_index = 0;
  bool fec_mode = false;
  size_t offset = kRtpHeaderSize;
  // Flags 10 to 20 announce 0 to 10 records after the header; other values mean none. With flag 11
  // and record bytes 4, 1, 3, 0 the packet belongs to slice 0 of 3, and the offset moves from 6 to
  // 10.
  if (ext_flag >= 10 && ext_flag <= 20) {
    const int records = ext_flag - 10;
    if (size == kRtpHeaderSize)
      return mav_base::nullopt;
    for (int r = 0; r < records; ++r) {
      // [length][type][value...]; a record must hold its own two bytes and
      // what its type needs, inside the payload.
      if (offset + 2 > size)
        return mav_base::nullopt;
      const size_t length = p[offset];
      const uint8_t type = p[offset + 1];
      if (length < 2 || offset + length > size)
        return mav_base::nullopt;
      if (type == kRecordSlice) {
        if (length < 4)
          return mav_base::nullopt;
        slice_count = p[offset + 2];
        slice_index = p[offset + 3];
      } else if (type == kRecordFecMode) {
        if (length < 3)
          return mav_base::nullopt;
        fec_mode = p[offset + 2] != 0;
      }
      // Stepping by the stated length skips unknown types and surplus bytes. The minimum length of
      // 2 guarantees progress.
      offset += length;
    }
  }
  // Also rejects a slice count of 0, and keeps the index into the slice vector below in range.
  if (slice_index >= slice_count)
    return mav_base::nullopt;
  if (offset >= size)
    return mav_base::nullopt;
  mavel::CopyOnWriteBuffer slice = payload.Slice(offset, size - offset);

  const int packet_frame_index = p[4];
  const int packet_gop_index = p[5];
  if (!first_packet_logged_) {
    first_packet_logged_ = true;
    LOG(INFO) << ToString() << "VideoFrame: fragment_num: " << slice_count
              << " fragment_index: " << slice_index
              << " ext_flag: " << static_cast<int>(ext_flag)
              << " packet_type: " << (is_raw ? 1 : 2) << " index: " << index
              << " packet_total_count: " << raw_count
              << " frame_index: " << packet_frame_index
              << " gop_index: " << packet_gop_index
              << " sender_seq:" << info.seq;
  }

  FrameInfo key;
  key.slice_index = slice_index;
  key.slice_count = slice_count;
  key.frame_index = packet_frame_index;
  key.gop_index = packet_gop_index;
  key.timestamp = info.timestamp;
  // Equality and hash ignore the time, so this fresh value does not hinder a match; a stored key
  // keeps the time of its first packet.
  key.time = clock_->NowTicks();
  if (output_.count(key))
    return mav_base::nullopt;
  if (gop_index)
    *gop_index = static_cast<short>(packet_gop_index);
  if (frame_index)
    *frame_index = static_cast<short>(packet_frame_index);

  auto it = groups_.find(key);
  if (it == groups_.end()) {
    // Whichever packet arrives first, raw or FEC, sets the group's counts, slice size and FEC
    // mode. Later packets contribute only their kind, index, sequence and bytes.
    auto group = std::make_unique<PacketGroup>(
        slice_index, slice_count, packet_frame_index, packet_gop_index,
        info.timestamp, receive_time, fec_mode, raw_count, fec_count,
        static_cast<int>(slice.size()),
        static_cast<mavel::video::VideoFrameType>(
            internal::GetVideoFrameTypeFromProtoValue(info.frame_type)),
        info.kind, &fec_, this, logger_);
    it = groups_.emplace(key, std::move(group)).first;
  }
  {
    mav_base::AutoLock lock(stats_lock_);
    // 10 raw and 3 FEC packets give 30. The largest result, 255 * 100 / 1 = 25500, fits 16 bits.
    fec_percent_ = static_cast<uint16_t>(fec_count * 100 / raw_count);
  }
  PacketGroup* group = it->second.get();
  group->AddPacket(is_raw ? udt::kUdtPacketTypeRaw : udt::kUdtPacketTypeFec,
                   index, info.seq, std::move(slice));
  mav_base::Optional<mavel::video::VideoFrame> frame = group->GetFrame();
  if (!frame)
    return mav_base::nullopt;
  // Recorded per slice and before the join, so further packets of this slice are refused even
  // while other slices are pending.
  output_.insert(it->first);
  if (client_)
    client_->OnSeqRecoveredByFec(group->GetSeqRecoveredByFec());

  if (slice_count > 1) {
    std::vector<mav_base::Optional<mavel::video::VideoFrame>> slices(
        static_cast<size_t>(slice_count));
    slices[static_cast<size_t>(slice_index)] = std::move(frame);
    for (int i = 0; i < slice_count; ++i) {
      if (i == slice_index)
        continue;
      FrameInfo other = key;
      other.slice_index = i;
      auto found = groups_.find(other);
      // One absent group already rules out a full frame; its slot stays empty and the check below
      // returns.
      if (found == groups_.end())
        break;
      if (found->second->completed())
        slices[static_cast<size_t>(i)] = found->second->GetFrame();
    }
    size_t total = 0;
    for (const auto& s : slices) {
      // This slice's group stays in groups_, where the packet that finishes the last slice will
      // find it.
      if (!s)
        return mav_base::nullopt;
      total += s->data.size();
    }
    // The frame's fields come from the slice finished last; only the data and the earliest receive
    // time are merged.
    mavel::video::VideoFrame joined = *slices[static_cast<size_t>(slice_index)];
    mavel::CopyOnWriteBuffer bytes(0, total);
    for (const auto& s : slices) {
      bytes.AppendData(s->data);
      joined.receive_time = std::min(joined.receive_time, s->receive_time);
    }
    joined.data = std::move(bytes);
    frame = std::move(joined);
  }

  // The slice index is left out of the match so that the groups of all slices of this frame go
  // together.
  for (auto g = groups_.begin(); g != groups_.end();) {
    const FrameInfo& k = g->first;
    if (k.slice_count == key.slice_count && k.frame_index == key.frame_index &&
        k.gop_index == key.gop_index && k.timestamp == key.timestamp) {
      g = groups_.erase(g);
    } else {
      ++g;
    }
  }
  {
    mav_base::AutoLock lock(stats_lock_);
    frame_rate_.Update(
        1, (clock_->NowTicks() - mav_base::TimeTicks()).InMilliseconds());
  }
  if (!first_frame_logged_) {
    first_frame_logged_ = true;
    LOG(INFO) << ToString()
              << "Assemble first frame: type: " << frame->frame_type
              << " gop_index: " << frame->gop_index
              << " frame_index: " << frame->frame_index
              << " reference_frame_index: " << frame->reference_frame_index
              << " first_packet_seq: " << frame->first_packet_seq;
  }
  return frame;
}

}  // namespace vexa
