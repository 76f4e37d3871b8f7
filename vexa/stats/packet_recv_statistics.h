// PacketRecvStatistics: windowed receive counts of one remote channel and
// one sequence-number space: packets expected, received, recovered by FEC
// or ARQ, and lost before and after recovery. Packets of a window get one
// more window to arrive; a window's counts are computed when the next one
// ends. Owned by its remote channel. The packet path and the statistics
// reads run on the channel's thread. FEC recoveries may be reported from
// another thread: they wait in `fec_inbox_` (under `lock_`) until the
// channel's thread next adds a packet or reads, which takes them in; a
// packet that finds the inbox empty (an atomic flag) takes no lock.
// The sequence numbers of a window sit in a ReceivedSeqSet (see there).
#ifndef VEXA_STATS_PACKET_RECV_STATISTICS_H_
#define VEXA_STATS_PACKET_RECV_STATISTICS_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/seq_num_unwrapper.h"
#include "vexa/stats/received_seq_set.h"

namespace vexa {

// The counts of the last computed window.
struct PacketReceiveStatistics {
  uint32_t expected = 0;
  uint32_t fec_recovered = 0;
  uint32_t arq_recovered = 0;
  uint32_t lost = 0;        // before recovery
  uint32_t final_lost = 0;  // after FEC and ARQ
  uint32_t received = 0;
};

class PacketRecvStatistics {
 public:
  // `clock` is not owned and outlives this object.
  PacketRecvStatistics(int64_t window_ms, const mav_base::TickClock* clock);
  PacketRecvStatistics(const PacketRecvStatistics&) = delete;
  PacketRecvStatistics& operator=(const PacketRecvStatistics&) = delete;
  ~PacketRecvStatistics();

  void AddRawReceivedPacket(uint32_t seq);
  void AddFecRecoveredPacket(uint32_t seq);
  void AddArqRecoveredPacket(uint32_t seq);

  // Brings the counts up to date and returns them.
  PacketReceiveStatistics GetStats();

  // The counts of the whole stream so far, each packet counted once however
  // the reads fell: the sums over the windows closed for good (as each was
  // last computed) and the provisional counts of the two still open.
  // Changes no window. For tools that report a session's totals.
  PacketReceiveStatistics GetTotals();

 private:
  using SeqSet = ReceivedSeqSet;

  // Unwraps and files the FEC recoveries reported since the last call.
  void TakeFecInbox() {
    if (fec_pending_.load(std::memory_order_acquire))
      TakeFecInboxSlow();
  }
  void TakeFecInboxSlow();
  void Update();
  void Compute(SeqSet* set, int64_t now);
  // The counts of `set` (index `index`) over lo..highest, without changing
  // it: its raw packets (less the FEC numbers Compute filed into it), its
  // FEC numbers and the recoveries in range it lacks.
  PacketReceiveStatistics Tally(int index, uint64_t lo) const;
  // lo and hi of a non-empty set, lo reaching back to the seam after the
  // last closed window.
  void RangeOf(const SeqSet& set, uint64_t* lo, uint64_t* hi) const;
  SeqSet& Current() { return sets_[current_]; }
  SeqSet& Previous() { return sets_[1 - current_]; }

  const int64_t window_ms_;
  const mav_base::TickClock* const clock_;

  mav_base::Lock lock_;
  // Raw sequence number and report time of each FEC recovery not yet
  // taken in; under `lock_`. The flag says the inbox is not empty.
  std::vector<std::pair<uint32_t, int64_t>> fec_inbox_;
  std::atomic<bool> fec_pending_{false};

  mavel::SeqNumUnwrapper<uint32_t> unwrapper_;
  std::map<uint64_t, int64_t> fec_recovered_;

  std::map<uint64_t, int64_t> arq_recovered_;
  SeqSet sets_[2];
  int current_ = 0;
  PacketReceiveStatistics result_;
  uint64_t last_max_ = 0;
  int64_t last_compute_time_ = 0;
  int64_t window_start_ = 0;
  int64_t first_packet_time_ = 0;
  bool first_window_ = true;
  // FEC numbers Compute inserted into each set since it was last emptied.
  uint32_t fec_filed_[2] = {0, 0};
  // Sums over the windows closed for good.
  PacketReceiveStatistics totals_;
};

}  // namespace vexa

#endif  // VEXA_STATS_PACKET_RECV_STATISTICS_H_
