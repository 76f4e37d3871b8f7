/*
 * Keeps packets in a list sorted by playout order, holding one packet per timestamp. InsertPacket
 * settles duplicates, records the sequence number for the loss statistics and then trims the
 * buffer once its duration reaches the limit. Readers take packets from the front, while the
 * discard calls remove them by age or codec. Durations and sample counts are computed afresh from
 * the list using the values given to SetSampleRate, so those have to match the stream.
 */
#include "common_audio/neteq/packet_buffer.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace mav_webrtc {

namespace {

constexpr int kOpus = 11;
constexpr int kAac = 10;
constexpr int64_t kDropLogIntervalMs = 2000;

bool HasPayload(const Packet& p) {
  return p.packet && p.packet->payload.size() > 0;
}

}  // namespace

PacketBuffer::PacketBuffer(size_t max_cache_ms,
                           const TickTimer* tick_timer,
                           const std::string& log_prefix)
    : max_cache_(max_cache_ms),
      tick_timer_(tick_timer),
      log_prefix_(log_prefix) {}

PacketBuffer::~PacketBuffer() = default;

void PacketBuffer::Flush() {
  buffer_.clear();
}

bool PacketBuffer::Empty() const {
  return buffer_.empty();
}

int PacketBuffer::InsertPacket(Packet&& packet) {
  if (!HasPayload(packet))
    return 0;
  // From the back to the first packet the new one does not precede.
  auto rit = std::find_if(buffer_.rbegin(), buffer_.rend(),
                          [&packet](const Packet& p) { return packet >= p; });
  // The buffered packet has the same timestamp and does not order after the new one, so it stays;
  // the new one is refused and not counted as arrived.
  if (rit != buffer_.rend() && rit->timestamp == packet.timestamp)
    return 0;
  auto it = rit.base();
  // The new packet orders ahead of the buffered one with its timestamp and takes its place, for
  // example with equal sequence numbers and red_level 0 against 1.
  if (it != buffer_.end() && it->timestamp == packet.timestamp)
    it = buffer_.erase(it);
  // Read before the move below, after which the packet's contents belong to the list.
  const uint16_t seq = packet.packet_sequence_number;
  buffer_.insert(it, std::move(packet));
  RecordRecoveredPacket(seq);
  // Trimming follows the insertion, so the new packet counts towards the limit and may itself be
  // dropped.
  return DropPacketsIfFull();
}

int PacketBuffer::NextTimestamp(uint32_t* next_timestamp) const {
  // An empty buffer is reported ahead of a null pointer, so a caller passing null sees
  // kBufferEmpty first.
  if (Empty())
    return kBufferEmpty;
  if (!next_timestamp)
    return kInvalidPointer;
  *next_timestamp = buffer_.front().timestamp;
  return kOK;
}

int PacketBuffer::NewestTimestampMs(uint32_t* newest_timestamp_ms) const {
  if (Empty())
    return kBufferEmpty;
  if (!newest_timestamp_ms)
    return kInvalidPointer;
  const Packet& last = buffer_.back();
  if (!last.packet)
    return kNotFound;
  *newest_timestamp_ms = last.packet->timestamp;
  return kOK;
}

int PacketBuffer::NextHigherTimestamp(uint32_t timestamp,
                                      uint32_t* next_timestamp) const {
  if (Empty())
    return kBufferEmpty;
  if (!next_timestamp)
    return kInvalidPointer;
  for (const Packet& p : buffer_) {
    // A packet exactly at the given timestamp counts as a match too.
    if (p.timestamp >= timestamp) {
      *next_timestamp = p.timestamp;
      return kOK;
    }
  }
  return kNotFound;
}

// The pointer refers into the list and is valid only until that packet is removed; insertions can
// remove it by trimming.
const Packet* PacketBuffer::PeekNextPacket() const {
  return buffer_.empty() ? nullptr : &buffer_.front();
}

Packet PacketBuffer::GetNextPacket() {
  if (Empty())
    return Packet();
  Packet packet = std::move(buffer_.front());
  buffer_.pop_front();
  return packet;
}

int PacketBuffer::DiscardNextPacket() {
  if (Empty())
    return kBufferEmpty;
  buffer_.pop_front();
  return kOK;
}

void PacketBuffer::DiscardOldPackets(uint32_t timestamp_limit,
                                     uint32_t horizon) {
  // With a limit of 1000 and a horizon of 500, a packet at 600 is removed and one at 400 stays; a
  // horizon of 0 removes both.
  buffer_.remove_if([timestamp_limit, horizon](const Packet& p) {
    return p.timestamp != timestamp_limit &&
           IsObsoleteTimestamp(p.timestamp, timestamp_limit, horizon);
  });
}

void PacketBuffer::DiscardAllOldPackets(uint32_t timestamp_limit) {
  DiscardOldPackets(timestamp_limit, 0);
}

void PacketBuffer::DiscardPacketsWithPayloadType(uint8_t payload_type) {
  buffer_.remove_if([payload_type](const Packet& p) {
    return static_cast<uint8_t>(p.codec_format) == payload_type;
  });
}

size_t PacketBuffer::NumPackets() const {
  return buffer_.size();
}

size_t PacketBuffer::NumSamples() const {
  size_t samples = 0;
  for (const Packet& p : buffer_) {
    if (!HasPayload(p))
      continue;
    if (p.codec_format == kOpus && p.frame_duration_ms > 0) {
      samples += static_cast<size_t>(packet_sample_rate_) *
                 static_cast<size_t>(p.frame_duration_ms) / 1000;
    } else if (p.codec_format == kAac && frame_length_samples_ > 0) {
      samples += static_cast<size_t>(frame_length_samples_);
    }
  }
  // Converts to the output rate, multiplying first to limit rounding loss: three 20 ms Opus
  // packets at 48000 Hz are 2880 samples, or 960 at 16000 Hz.
  if (packet_sample_rate_ > 0 && packet_sample_rate_ != output_sample_rate_ &&
      output_sample_rate_ > 0) {
    samples = samples * static_cast<size_t>(output_sample_rate_) /
              static_cast<size_t>(packet_sample_rate_);
  }
  return samples;
}

void PacketBuffer::DropLowEnergyPackets(size_t target_count,
                                        int16_t energy_threshold) {
  // This pass ignores target_count: every packet below the threshold goes, even if fewer than the
  // target remain.
  buffer_.remove_if([energy_threshold](const Packet& p) {
    return p.packet && p.packet->energy < energy_threshold;
  });
  const size_t count = buffer_.size();
  if (count <= target_count)
    return;
  // The return above keeps the divisor from being zero. One packet is dropped per full group: 10
  // packets with a target of 8 form two groups of 5 and lose one each.
  const size_t group = count / (count - target_count);
  auto it = buffer_.begin();
  while (true) {
    // A full group of `group` packets from `it`, or stop.
    auto end = it;
    size_t n = 0;
    while (n < group && end != buffer_.end()) {
      ++end;
      ++n;
    }
    if (n < group)
      break;
    auto lowest = buffer_.end();
    int lowest_energy = 0xFFFF;
    for (auto p = it; p != end; ++p) {
      // A packet without audio counts as energy 0. Among equals the earliest is chosen, because
      // the comparison is strict.
      const int energy = p->packet ? p->packet->energy : 0;
      if (energy < lowest_energy) {
        lowest_energy = energy;
        lowest = p;
      }
    }
    // Erasing from a std::list invalidates only the erased element's iterator, so end still marks
    // the start of the next group.
    if (lowest != buffer_.end())
      buffer_.erase(lowest);
    it = end;
  }
}

// Summed as float so that fractions add up: ten AAC frames of 1024 samples at 44100 Hz give 232
// ms, where truncating each frame would give 230.
size_t PacketBuffer::DurationMs() const {
  float duration = 0;
  for (const Packet& p : buffer_) {
    if (!HasPayload(p))
      continue;
    if (p.codec_format == kOpus) {
      duration += static_cast<float>(p.frame_duration_ms);
    } else if (p.codec_format == kAac && packet_sample_rate_ != 0) {
      duration += static_cast<float>(frame_length_samples_) * 1000.0f /
                  static_cast<float>(packet_sample_rate_);
    }
  }
  return duration > 0 ? static_cast<size_t>(duration) : 0;
}

void PacketBuffer::SetSampleRate(int packet_sample_rate,
                                 int output_sample_rate,
                                 int frame_length_samples) {
  packet_sample_rate_ = packet_sample_rate;
  output_sample_rate_ = output_sample_rate;
  frame_length_samples_ = frame_length_samples;
}

void PacketBuffer::SetMaxDurationMsInBuffer(size_t max_cache_ms) {
  max_cache_ = max_cache_ms;
}

int PacketBuffer::DropPacketsIfFull() {
  size_t limit = max_cache_;
  if (drop_strategy_ == kDropOldestAbove150Ms)
    limit = std::max<size_t>(max_cache_, 150);
  if (DurationMs() < limit)
    return 0;
  const size_t before = buffer_.size();
  // Trims to 80 percent, rounded down, so that not every later insertion trims again. With a 200
  // ms limit, the tenth 20 ms packet leaves 8 under kDropOldest; a lone packet that reaches the
  // limit gives a target of 0.
  const size_t target = static_cast<size_t>(static_cast<double>(before) * 0.8);
  switch (drop_strategy_) {
    case kFlushAll:
      Flush();
      break;
    case kDropOldest:
    case kDropOldestAbove150Ms:
      while (buffer_.size() > target)
        buffer_.pop_front();
      break;
    case kDropLowEnergy:
      DropLowEnergyPackets(target, 1000);
      break;
    default:
      break;
  }
  const size_t dropped = before - buffer_.size();
  CombineDropLog(dropped);
  return static_cast<int>(dropped);
}

// The first drop only starts the interval. A later call at least 2 s on logs the accumulated total
// and clears the start, so the next drop opens a new interval.
void PacketBuffer::CombineDropLog(size_t dropped) {
  drop_log_pending_ += dropped;
  if (drop_log_pending_ == 0)
    return;
  const mav_base::TimeTicks now = mav_base::TimeTicks::Now();
  if (drop_log_start_.is_null()) {
    drop_log_start_ = now;
    return;
  }
  if ((now - drop_log_start_).InMilliseconds() < kDropLogIntervalMs)
    return;
  LOG(WARNING) << log_prefix_ << " Buffer is full, drop " << drop_log_pending_
               << " packets. max_cache: " << max_cache_
               << " current cache: " << DurationMs();
  drop_log_start_ = mav_base::TimeTicks();
  drop_log_pending_ = 0;
}

int PacketBuffer::GetUnrecoveredPacketLossRatio() {
  const uint32_t count = inserted_count_.load();
  const uint32_t span = highest_sequence_number_ - first_sequence_number_;
  int ratio = 0;
  // Requiring span > count keeps the unsigned subtraction from wrapping. With first 100, highest
  // 200 and 95 arrivals, the result is 5 * 1000 / 100 = 50.
  if (highest_sequence_number_ >= first_sequence_number_ && span >= 1 &&
      span < 2000 && span > count) {
    ratio = static_cast<int>((span - count) * 1000 / span);
  }
  // The next span starts at the highest number seen, so packets at or below it that arrive later
  // are not counted.
  first_sequence_number_ = highest_sequence_number_;
  inserted_count_.store(0);
  return ratio;
}

void PacketBuffer::SetBufferDropStrategy(int strategy) {
  drop_strategy_ = strategy;
}

void PacketBuffer::ResetStatistics() {
  first_sequence_number_ = 0;
  highest_sequence_number_ = 0;
  inserted_count_.store(0);
}

void PacketBuffer::RecordRecoveredPacket(uint32_t sequence_number) {
  // Zero means that no span has begun, which is the state ResetStatistics restores.
  if (first_sequence_number_ == 0)
    first_sequence_number_ = sequence_number;
  if (sequence_number > highest_sequence_number_)
    highest_sequence_number_ = sequence_number;
  // The first number itself is left out, matching a span that is the difference between highest
  // and first.
  if (sequence_number > first_sequence_number_)
    inserted_count_.fetch_add(1);
}

// Results follow the requested sequence order and point into the list, so they must be used before
// those packets are removed. The numbers wrap at 16 bits: 65534 with a count of 3 checks 65534,
// 65535 and 0.
std::vector<const Packet*> PacketBuffer::CheckNotLost(uint16_t first_seq,
                                                      uint16_t count) const {
  std::vector<const Packet*> present;
  if (buffer_.empty())
    return present;
  const uint16_t lowest = buffer_.front().packet_sequence_number;
  const uint16_t highest = buffer_.back().packet_sequence_number;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t seq = static_cast<uint16_t>(first_seq + i);
    // Numbers outside the range from front to back are skipped without scanning the list.
    if (mavel::AheadOf<uint16_t>(lowest, seq) ||
        mavel::AheadOf<uint16_t>(seq, highest))
      continue;
    for (const Packet& p : buffer_) {
      if (p.packet_sequence_number == seq) {
        present.push_back(&p);
        break;
      }
    }
  }
  return present;
}

bool PacketBuffer::IsObsoleteTimestamp(uint32_t timestamp,
                                       uint32_t timestamp_limit,
                                       uint32_t horizon_samples) {
  return mavel::AheadOf<uint32_t>(timestamp_limit, timestamp) &&
         (horizon_samples == 0 ||
          mavel::AheadOf<uint32_t>(timestamp,
                                   timestamp_limit - horizon_samples));
}

}  // namespace mav_webrtc
