/*
 * Counts expected, received, recovered and lost packets over time windows, using two sets of
 * unwrapped sequence numbers. New packets go into the current set, while the previous one stays
 * open for one more window to take late arrivals, then is added to the totals and cleared. Only
 * GetStats moves the windows on; GetTotals adds the open sets to the closed totals without
 * changing them. FEC reports pass through a locked inbox, while the other state has no lock and
 * needs a single sequence.
 */
#include "vexa/stats/packet_recv_statistics.h"

#include <algorithm>
#include <set>

namespace vexa {

namespace {

// Recoveries are remembered this long, so that one completing after its
// window closed still counts.
constexpr int64_t kRecoveryKeepMs = 5000;
// Within the first windows the counts are refreshed at most this often.
constexpr int64_t kEarlyRefreshMs = 400;

}  // namespace

// `clock` must be non-null and outlive this object, since every window decision reads it.
PacketRecvStatistics::PacketRecvStatistics(int64_t window_ms,
                                           const mav_base::TickClock* clock)
    : window_ms_(window_ms), clock_(clock) {}

PacketRecvStatistics::~PacketRecvStatistics() = default;

void PacketRecvStatistics::AddRawReceivedPacket(uint32_t seq) {
  TakeFecInbox();
  const uint64_t v = static_cast<uint64_t>(unwrapper_.Unwrap(seq));
  if (first_packet_time_ == 0) {
    first_packet_time_ = clock_->NowMs();
    window_start_ = first_packet_time_;
  }
  // Without a previous set there is no range to compare with, so everything is current.
  if (first_window_ || Previous().empty()) {
    Current().insert(v);
    return;
  }
  uint64_t lo, hi;
  RangeOf(Previous(), &lo, &hi);
  // The previous window's low end belongs to it too: a copy of its first
  // packet in the current set would stretch that set back over it.
  if (v >= lo && v < hi)
    Previous().insert(v);
  else if (v >= hi)
    Current().insert(v);
}

void PacketRecvStatistics::AddFecRecoveredPacket(uint32_t seq) {
  // The time of the report is kept, so the keep period does not depend on when the inbox is
  // emptied. Unwrapping waits until then, because the unwrapper is not covered by the lock.
  const int64_t now = clock_->NowMs();
  mav_base::AutoLock hold(lock_);
  fec_inbox_.emplace_back(seq, now);
  fec_pending_.store(true, std::memory_order_release);
}

void PacketRecvStatistics::AddArqRecoveredPacket(uint32_t seq) {
  TakeFecInbox();
  const uint64_t v = static_cast<uint64_t>(unwrapper_.Unwrap(seq));
  arq_recovered_.emplace(v, clock_->NowMs());
}

PacketReceiveStatistics PacketRecvStatistics::GetStats() {
  TakeFecInbox();
  Update();
  return result_;
}

void PacketRecvStatistics::TakeFecInboxSlow() {
  std::vector<std::pair<uint32_t, int64_t>> reported;
  {
    mav_base::AutoLock hold(lock_);
    reported.swap(fec_inbox_);
    // Cleared under the lock that guards the swap: a later report sets the flag again and cannot
    // be missed.
    fec_pending_.store(false, std::memory_order_relaxed);
  }
  for (const auto& [seq, time] : reported)
    fec_recovered_.emplace(static_cast<uint64_t>(unwrapper_.Unwrap(seq)), time);
}

void PacketRecvStatistics::Update() {
  // Windows start with the first packet; before it there is nothing to
  // close.
  if (first_packet_time_ == 0)
    return;
  const int64_t now = clock_->NowMs();
  // The first window has no previous set, so it reports on the current one; afterwards results
  // describe the window before.
  SeqSet& set = first_window_ ? Current() : Previous();
  const bool refresh =
      last_compute_time_ == 0 || now > last_compute_time_ + kEarlyRefreshMs;
  if (now < first_packet_time_ + window_ms_) {
    if (refresh)
      Compute(&set, now);
    return;
  }
  if (now < first_packet_time_ + 2 * window_ms_ && !first_window_ && refresh)
    Compute(&set, now);
  if (now < window_start_ + window_ms_)
    return;
  Compute(&set, now);
  if (first_window_) {
    // The first set is not totalled yet: the swap below makes it the previous set, still open to
    // late packets.
    first_window_ = false;
  } else {
    if (!set.empty()) {
      uint64_t lo, hi;
      RangeOf(set, &lo, &hi);
      // Tallied before last_max_ moves on, since the range starts from the old value, and before
      // the set is cleared.
      const PacketReceiveStatistics done = Tally(&set == &sets_[0] ? 0 : 1, lo);
      totals_.expected += done.expected;
      totals_.fec_recovered += done.fec_recovered;
      totals_.arq_recovered += done.arq_recovered;
      totals_.lost += done.lost;
      totals_.final_lost += done.final_lost;
      totals_.received += done.received;
      last_max_ = set.highest();
    }
    set.clear();
    // This counts the FEC packets inserted into the set, so it must be reset with it.
    fec_filed_[&set == &sets_[0] ? 0 : 1] = 0;
  }
  current_ = 1 - current_;
  // Set to now, so a late call lengthens the window instead of closing several in a row.
  window_start_ = now;
}

void PacketRecvStatistics::RangeOf(const SeqSet& set,
                                   uint64_t* lo,
                                   uint64_t* hi) const {
  *lo = set.lowest();
  *hi = set.highest();
  // Stretches the range down to the last closed window, so a gap between windows counts as lost:
  // after 100, a set of 103 to 110 starts at 101 and expects 10.
  if (last_max_ != 0 && last_max_ < *hi)
    *lo = std::min(last_max_ + 1, *lo);
}

PacketReceiveStatistics PacketRecvStatistics::GetTotals() {
  TakeFecInbox();
  PacketReceiveStatistics sum = totals_;
  auto add = [&sum](const PacketReceiveStatistics& part) {
    sum.expected += part.expected;
    sum.fec_recovered += part.fec_recovered;
    sum.arq_recovered += part.arq_recovered;
    sum.lost += part.lost;
    sum.final_lost += part.final_lost;
    sum.received += part.received;
  };
  // Open: the previous window (once the first has closed) and the current
  // one, which starts after the previous one's highest number.
  uint64_t seam = last_max_ != 0 ? last_max_ + 1 : 0;
  if (!first_window_ && !Previous().empty()) {
    uint64_t lo, hi;
    RangeOf(Previous(), &lo, &hi);
    add(Tally(1 - current_, lo));
    seam = Previous().highest() + 1;
  }
  if (!Current().empty()) {
    const uint64_t lowest = Current().lowest();
    add(Tally(current_, seam != 0 ? std::min(seam, lowest) : lowest));
  }
  return sum;
}

PacketReceiveStatistics PacketRecvStatistics::Tally(int index,
                                                    uint64_t lo) const {
  const SeqSet& set = sets_[index];
  PacketReceiveStatistics t;
  if (set.empty())
    return t;
  const uint64_t hi = set.highest();
  // FEC packets that Compute put into the set are counted as recovered here and taken off received
  // below. With 10, 11, 12 and 14 in the set, 12 from FEC and 13 from ARQ, 5 are expected, 3
  // received, 2 lost and 0 finally lost.
  uint32_t fec = fec_filed_[index];
  std::set<uint64_t> fec_new;
  for (const auto& entry : fec_recovered_) {
    const uint64_t seq = entry.first;
    if (seq >= lo && seq < hi && !set.contains(seq)) {
      fec_new.insert(seq);
      ++fec;
    }
  }
  uint32_t arq = 0;
  for (const auto& entry : arq_recovered_) {
    const uint64_t seq = entry.first;
    // A packet recovered both ways counts once, as FEC; counting it twice could push the unsigned
    // final_lost below zero.
    if (seq >= lo && seq < hi && !set.contains(seq) && !fec_new.count(seq))
      ++arq;
  }
  t.expected = static_cast<uint32_t>(hi - lo + 1);
  t.received = static_cast<uint32_t>(set.size()) - fec_filed_[index];
  t.fec_recovered = fec;
  t.arq_recovered = arq;
  t.lost = t.expected - t.received;
  t.final_lost = t.lost - fec - arq;
  return t;
}

void PacketRecvStatistics::Compute(SeqSet* set, int64_t now) {
  // An empty set leaves the last result and its time as they were.
  if (set->empty())
    return;
  // Taken before recoveries join the set, so those added in this call show as fec_recovered, not
  // as received.
  const uint32_t n = static_cast<uint32_t>(set->size());
  uint64_t lo, hi;
  RangeOf(*set, &lo, &hi);
  uint32_t fec = 0;
  for (auto it = fec_recovered_.begin(); it != fec_recovered_.end();) {
    if (it->second + kRecoveryKeepMs < now) {
      it = fec_recovered_.erase(it);
      continue;
    }
    if (it->first >= lo && it->first < hi && set->insert(it->first)) {
      ++fec;
      ++fec_filed_[set == &sets_[0] ? 0 : 1];
    }
    ++it;
  }
  // Runs after the FEC pass, whose packets are now in the set and so are not counted again.
  uint32_t arq = 0;
  for (auto it = arq_recovered_.begin(); it != arq_recovered_.end();) {
    if (it->second + kRecoveryKeepMs < now) {
      it = arq_recovered_.erase(it);
      continue;
    }
    if (it->first >= lo && it->first < hi && !set->contains(it->first))
      ++arq;
    ++it;
  }
  result_.expected = static_cast<uint32_t>(hi - lo + 1);
  result_.fec_recovered = fec;
  result_.arq_recovered = arq;
  result_.lost = result_.expected - n;
  result_.final_lost = result_.lost - fec - arq;
  result_.received = n;
  last_compute_time_ = now;
}

}  // namespace vexa
