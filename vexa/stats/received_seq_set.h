// ReceivedSeqSet: the set of unwrapped sequence numbers one receive window
// has seen, for PacketRecvStatistics. It answers what an ordered set would
// (insert, contains, size, lowest, highest, clear) and is fed once per
// received packet.
//
// Why it is fast: the numbers are kept sorted in one flat vector. Packets
// arrive nearly in order, so an insert is almost always a compare with the
// last element and an append; a late or duplicate packet costs a
// branch-free binary search and, when new, a short move. Nothing is allocated
// per packet: the storage grows to the largest window once and clear() keeps
// it. A bitmap would do the in-order case equally well, but it would have to
// span every number between the lowest and the highest, and a sender's jump in
// sequence numbers would make it as wide as the jump; the vector only ever
// holds what was received.
//
// Not thread-safe; its owner serialises access.
#ifndef VEXA_STATS_RECEIVED_SEQ_SET_H_
#define VEXA_STATS_RECEIVED_SEQ_SET_H_

#include <stddef.h>
#include <stdint.h>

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
    const size_t at = LowerBound(seq);
    if (seqs_[at] == seq)
      return false;
    seqs_.insert(seqs_.begin() + static_cast<ptrdiff_t>(at), seq);
    return true;
  }

  bool contains(uint64_t seq) const {
    const size_t at = LowerBound(seq);
    return at < seqs_.size() && seqs_[at] == seq;
  }

  bool empty() const { return seqs_.empty(); }
  size_t size() const { return seqs_.size(); }
  // Both only on a non-empty set.
  uint64_t lowest() const { return seqs_.front(); }
  uint64_t highest() const { return seqs_.back(); }

  void clear() { seqs_.clear(); }

 private:
  // The index of the first number not below `seq` (size() when none). The
  // halving step is a conditional move, not a branch: a duplicate anywhere
  // in the window costs no mispredictions.
  size_t LowerBound(uint64_t seq) const {
    if (seqs_.empty())
      return 0;
    const uint64_t* base = seqs_.data();
    size_t n = seqs_.size();
    while (n > 1) {
      const size_t half = n / 2;
      base = base[half] < seq ? base + half : base;
      n -= half;
    }
    return static_cast<size_t>(base - seqs_.data()) + (*base < seq ? 1 : 0);
  }

  std::vector<uint64_t> seqs_;
};

}  // namespace vexa

#endif  // VEXA_STATS_RECEIVED_SEQ_SET_H_
