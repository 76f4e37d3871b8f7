// ReceivedSeqSet: the set of unwrapped sequence numbers one receive window
// has seen, for PacketRecvStatistics. It answers what an ordered set would
// (insert, contains, size, lowest, highest, clear) and is fed once per
// received packet.
//
// Why it is fast: the numbers are kept sorted in one flat vector. Packets
// arrive nearly in order, so an insert is almost always a compare with the
// last element and an append; a late or duplicate packet costs a binary
// search over the tail and a short move. Nothing is allocated per packet:
// the storage grows to the largest window once and clear() keeps it. A
// bitmap would do the in-order case equally well, but it would have to span
// every number between the lowest and the highest, and a sender's jump in
// sequence numbers would make it as wide as the jump; the vector only ever
// holds what was received.
//
// Not thread-safe; its owner serialises access.
#ifndef VEXA_STATS_RECEIVED_SEQ_SET_H_
#define VEXA_STATS_RECEIVED_SEQ_SET_H_

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace vexa {

class ReceivedSeqSet {
 public:
  // False when `seq` was there already.
  bool insert(uint64_t seq) {
    if (seqs_.empty() || seq > seqs_.back()) {
      seqs_.push_back(seq);
      return true;
    }
    const auto it = std::lower_bound(seqs_.begin(), seqs_.end(), seq);
    if (*it == seq)
      return false;
    seqs_.insert(it, seq);
    return true;
  }

  bool contains(uint64_t seq) const {
    return std::binary_search(seqs_.begin(), seqs_.end(), seq);
  }

  bool empty() const { return seqs_.empty(); }
  size_t size() const { return seqs_.size(); }
  // Both only on a non-empty set.
  uint64_t lowest() const { return seqs_.front(); }
  uint64_t highest() const { return seqs_.back(); }

  void clear() { seqs_.clear(); }

 private:
  std::vector<uint64_t> seqs_;
};

}  // namespace vexa

#endif  // VEXA_STATS_RECEIVED_SEQ_SET_H_
