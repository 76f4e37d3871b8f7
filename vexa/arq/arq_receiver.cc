/*
 * Finds gaps in an incoming number stream and decides when each missing number is asked for again.
 * AddPacket sorts an arrival into first, duplicate, late or newer; a newer one passes its gap to
 * AddLoss and, unless it was rebuilt, goes on to ProcessArq while losses are listed. That prunes
 * entries, lets CollectDue pick the due ones and calls the delegate last. RTT and loss ratio
 * arrive through atomics and may change between passes. list_empty_ mirrors loss_list_, so a
 * change to the list must be followed by a refresh of the flag.
 */
#include "vexa/arq/arq_receiver.h"

#include <algorithm>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

constexpr int64_t kFirstRequestDelayMs = 10;
constexpr int64_t kMaxLossAgeMs = 2000;
constexpr uint32_t kMaxRequests = 10;

}  // namespace

bool IsNewerSequenceNumber(uint32_t a, uint32_t b) {
  const uint32_t d = a - b;
  // At exactly half the number space the difference is the same both ways, so the larger value
  // wins. Without this neither would be newer, and the ordered lists would take the two numbers
  // for one key.
  if (d == 0x80000000u)
    return a > b;
  return d != 0 && d < 0x80000000u;
}

ArqReceiver::ArqReceiver(Delegate* delegate,
                         const Loggable* loggable,
                         StreamType stream_type,
                         const mav_base::TickClock* clock)
    : delegate_(delegate),
      loggable_(loggable),
      stream_type_(stream_type),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

ArqReceiver::~ArqReceiver() = default;

std::string ArqReceiver::ToString() const {
  return "[ArqReceiver]" + (loggable_ ? loggable_->ToString() : std::string());
}

void ArqReceiver::OnRttUpdated(int rtt_ms) {
  rtt_ms_.store(rtt_ms, std::memory_order_relaxed);
}

void ArqReceiver::OnLossRatioUpdated(uint32_t loss_percent) {
  loss_ratio_.store(loss_percent, std::memory_order_relaxed);
}

const ArqReceiver::PacketInfo* ArqReceiver::FindLoss(
    uint32_t sequence_number) const {
  auto it = loss_list_.find(sequence_number);
  return it == loss_list_.end() ? nullptr : &it->second;
}

void ArqReceiver::AddPacket(const ReceiveInfo& r) {
  const uint32_t s = r.sequence_number;
  if (!started_) {
    last_number_ = s;
    last_timestamp_ = r.timestamp;
    first_timestamp_ = r.timestamp;
    started_ = true;
    if (!audio_mode() && r.key_frame) {
      key_frame_list_.insert(s);
      // With s 100 and index 3 the numbers 97 to 99 are listed. No request goes out on this path;
      // the entries wait for a later ProcessArq.
      const uint32_t p = r.packet_index;
      if (p > 0) {
        // The frame's first packets went missing before the stream began.
        AddLoss(s - p, s, first_timestamp_);
        list_empty_ = loss_list_.empty();
        LOG(INFO) << ToString()
                  << " Video frame first packet is lost begin seq:" << s - p
                  << " seq:" << s << " index:" << p;
      }
    }
    return;
  }
  if (s == last_number_)
    return;
  if (!IsNewerSequenceNumber(s, last_number_)) {
    // Late, retransmitted or recovered.
    if (loss_list_.erase(s))
      list_empty_ = loss_list_.empty();
    return;
  }
  // Counts the missing numbers: 2002 after 1 leaves 2,000 and is kept, 2003 leaves 2,001 and
  // starts over.
  if (s - last_number_ - 1 > kMaxJump) {
    // The sender renumbered: no loss is recorded across the jump, and what
    // the lists hold belongs to the old numbers. Kept beside the new ones
    // they could span half the number space, where wrap-around comparison
    // no longer orders them.
    loss_list_.clear();
    key_frame_list_.clear();
    list_empty_ = true;
  }
  if (audio_mode()) {
    timestamp_step_ = r.timestamp_step;
  } else {
    if (r.key_frame)
      key_frame_list_.insert(s);
    // Only key frames among the newest numbers can bound losses worth
    // keeping; this also caps the list at kMaxKeyFramePackets.
    while (!key_frame_list_.empty() &&
           s - *key_frame_list_.begin() >= kMaxKeyFramePackets) {
      key_frame_list_.erase(key_frame_list_.begin());
    }
  }
  // When drop_until reaches s, the numbers in the gap are older still and not worth listing.
  if (!r.drop_until || IsNewerSequenceNumber(s, *r.drop_until)) {
    AddLoss(last_number_ + 1, s,
            r.playout_position.value_or(first_timestamp_));
    list_empty_ = loss_list_.empty();
  }
  // Moved only after AddLoss, which extrapolates timestamps from the previous packet's number and
  // timestamp.
  last_number_ = s;
  last_timestamp_ = r.timestamp;
  if (!r.recovered && !loss_list_.empty())
    ProcessArq(r.drop_until, r.playout_position);
}

void ArqReceiver::AddLoss(uint32_t first,
                          uint32_t end,
                          uint32_t playout_position) {
  // Plain unsigned bounds: a gap across the 2^32 wrap records nothing.
  if (end <= first)
    return;
  const uint32_t count = end - first;
  if (count > kMaxJump) {
    LOG(WARNING) << ToString() << " Invalid seq observed: seq_start: "
                 << first << " seq_end: " << end;
    return;
  }
  if (!audio_mode()) {
    // Each true result has removed at least one entry, so the loop ends. On false the cap further
    // down cuts the gap short, keeping its lowest numbers.
    while (loss_list_.size() + count > kMaxLossPackets) {
      if (!DropLossesUpToOldestKeyFrame())
        break;
    }
  }
  const mav_base::TimeTicks now = clock_->NowTicks();
  const int rtt = rtt_ms_.load(std::memory_order_relaxed);
  const size_t start_size = loss_list_.size();
  size_t added = 0;
  for (uint32_t n = first; n != end; ++n) {
    if (start_size + added >= kMaxLossPackets) {
      LOG(WARNING) << ToString() << " loss packets: "
                   << std::max(start_size, kMaxLossPackets)
                   << " hit maximum threshold";
      break;
    }
    PacketInfo& info = loss_list_[n];
    info = PacketInfo();
    info.sequence_number = n;
    info.detection_time = now;
    // Dated back so that the normal interval yields the short first wait: at RTT 20 this is now -
    // 10, and a video entry is due once more than 10 ms have passed.
    info.last_request_time =
        now + mav_base::TimeDelta::FromMilliseconds(kFirstRequestDelayMs - rtt);
    if (audio_mode()) {
      // After number 10 at timestamp 1000 with step 20, the missing 11 is expected at 1020.
      info.expected_timestamp =
          last_timestamp_ + (n - last_number_) * timestamp_step_;
      info.time_to_play =
          IsNewerSequenceNumber(info.expected_timestamp, playout_position)
              ? info.expected_timestamp - playout_position
              : 0;
    }
    ++added;
  }
}

// Erases the losses older than the oldest key-frame number that has any before it. Key frames with
// none are discarded on the way; the one that bounded an erasure stays listed.
bool ArqReceiver::DropLossesUpToOldestKeyFrame() {
  while (!key_frame_list_.empty()) {
    const uint32_t k = *key_frame_list_.begin();
    auto end = loss_list_.lower_bound(k);
    if (end != loss_list_.begin()) {
      loss_list_.erase(loss_list_.begin(), end);
      return true;
    }
    key_frame_list_.erase(key_frame_list_.begin());
  }
  return false;
}

void ArqReceiver::ProcessArq(std::optional<uint32_t> drop_until,
                             std::optional<uint32_t> playout_position) {
  if (drop_until) {
    for (auto it = loss_list_.begin(); it != loss_list_.end();) {
      if (!IsNewerSequenceNumber(it->first, *drop_until))
        it = loss_list_.erase(it);
      else
        ++it;
    }
  }
  if (audio_mode() && playout_position) {
    for (auto& [seq, info] : loss_list_) {
      info.time_to_play =
          IsNewerSequenceNumber(info.expected_timestamp, *playout_position)
              ? info.expected_timestamp - *playout_position
              : 0;
    }
  }
  std::vector<uint32_t> due = CollectDue(clock_->NowTicks());
  list_empty_ = loss_list_.empty();
  // Called last, with the list and its flag already settled. Without a delegate the requests still
  // count towards the limit.
  if (!due.empty() && delegate_)
    delegate_->SendArq(due);
}

std::vector<uint32_t> ArqReceiver::CollectDue(mav_base::TimeTicks now) {
  std::vector<uint32_t> due;
  const int r = rtt_ms_.load(std::memory_order_relaxed);
  const uint32_t loss = loss_ratio_.load(std::memory_order_relaxed);
  const mav_base::TimeDelta max_age =
      mav_base::TimeDelta::FromMilliseconds(kMaxLossAgeMs);
  for (auto it = loss_list_.begin(); it != loss_list_.end();) {
    PacketInfo& info = it->second;
    // Checked before the due test, so an entry stays listed after its tenth request until the next
    // pass. Audio with less than one RTT left to play would arrive too late.
    if (info.request_count >= kMaxRequests ||
        info.detection_time + max_age < now ||
        (audio_mode() &&
         static_cast<int64_t>(info.time_to_play) < static_cast<int64_t>(r))) {
      it = loss_list_.erase(it);
      continue;
    }
    int interval_ms;
    // From the sixth request on the wait changes: RTT 20 gives 100 ms at loss 10 but 60 ms at loss
    // 50, and RTT 80 at loss 50 gives 80 ms.
    if (info.request_count >= 5) {
      if (loss <= 30)
        interval_ms = std::max(2 * r, 100);
      else if (r <= 39)
        interval_ms = std::max(2 * r, 60);
      else
        interval_ms = r;
    } else {
      interval_ms = audio_mode() ? static_cast<int>(r * 0.6) : r;
    }
    if (now > info.last_request_time +
                  mav_base::TimeDelta::FromMilliseconds(interval_ms)) {
      info.last_request_time = now;
      ++info.request_count;
      due.push_back(info.sequence_number);
    }
    ++it;
  }
  return due;
}

void ArqReceiver::RemovePacket(uint32_t sequence_number) {
  loss_list_.erase(sequence_number);
  list_empty_ = loss_list_.empty();
}

// Forgets the stream but keeps the RTT and loss ratio; the next packet is handled as a first one
// again.
void ArqReceiver::Reset() {
  loss_list_.clear();
  key_frame_list_.clear();
  last_number_ = 0;
  last_timestamp_ = 0;
  first_timestamp_ = 0;
  timestamp_step_ = 20;
  started_ = false;
  list_empty_ = true;
}

}  // namespace vexa
