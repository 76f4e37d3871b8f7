// ReceivedSeqSet: the set of unwrapped sequence numbers one receive window
// has seen, for PacketRecvStatistics. It answers what an ordered set would
// (insert, contains, size, lowest, highest, clear) and is fed once per
// received packet.
//
// Why it is fast: the numbers are kept sorted in one flat vector, and a
// bitmap ring says which of the last kRecentSpan numbers up to the highest
// are in. Packets arrive nearly in order, so an insert is almost always a
// compare with the highest, a bit set and an append; a duplicate or a late
// packet within the recent span is told by one bit test, and only a new
// late packet moves the vector's tail. Numbers older than the span fall
// back to a branch-free binary search. Nothing is allocated per packet: the
// vector grows to the largest window once and clear() keeps it. The bitmap
// covers a fixed span instead of everything between the lowest and the
// highest, because a sender's jump in sequence numbers would make such a
// bitmap as wide as the jump; the vector only ever holds what was received.
//
// Not thread-safe; its owner serialises access.
#ifndef VEXA_STATS_RECEIVED_SEQ_SET_H_
#define VEXA_STATS_RECEIVED_SEQ_SET_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <vector>

namespace vexa {

class ReceivedSeqSet {
 public:
  // How many numbers up to the highest the bitmap covers.
  static constexpr uint64_t kRecentSpan = 4096;

  // False when `seq` was there already.
  bool insert(uint64_t seq) {
    if (seqs_.empty()) {
      SetBit(seq);
      seqs_.push_back(seq);
      return true;
    }
    const uint64_t highest = seqs_.back();
    if (seq > highest) {
      // The numbers the ring drops are those kRecentSpan below the new
      // ones; their bits are the new numbers' bits.
      if (seq - highest >= kRecentSpan) {
        recent_.fill(0);
      } else {
        for (uint64_t s = highest + 1; s < seq; ++s)
          ClearBit(s);
      }
      SetBit(seq);
      seqs_.push_back(seq);
      return true;
    }
    if (highest - seq < kRecentSpan) {
      if (TestBit(seq))
        return false;
      SetBit(seq);
    } else if (seqs_[LowerBound(seq)] == seq) {
      return false;
    }
    seqs_.insert(seqs_.begin() + static_cast<ptrdiff_t>(LowerBound(seq)), seq);
    return true;
  }

  bool contains(uint64_t seq) const {
    if (seqs_.empty() || seq > seqs_.back())
      return false;
    if (seqs_.back() - seq < kRecentSpan)
      return TestBit(seq);
    return seqs_[LowerBound(seq)] == seq;
  }

  bool empty() const { return seqs_.empty(); }
  size_t size() const { return seqs_.size(); }
  // Both only on a non-empty set.
  uint64_t lowest() const { return seqs_.front(); }
  uint64_t highest() const { return seqs_.back(); }

  void clear() {
    seqs_.clear();
    recent_.fill(0);
  }

 private:
  static constexpr size_t kWords = kRecentSpan / 64;

  bool TestBit(uint64_t seq) const {
    return (recent_[(seq / 64) % kWords] >> (seq % 64)) & 1;
  }
  void SetBit(uint64_t seq) {
    recent_[(seq / 64) % kWords] |= uint64_t{1} << (seq % 64);
  }
  void ClearBit(uint64_t seq) {
    recent_[(seq / 64) % kWords] &= ~(uint64_t{1} << (seq % 64));
  }

  // The index of the first number not below `seq`, which is at most the
  // highest. The halving step is a conditional move, not a branch.
  size_t LowerBound(uint64_t seq) const {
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
  // Bit seq % kRecentSpan is set when seq, within kRecentSpan below the
  // highest, is in.
  std::array<uint64_t, kWords> recent_{};
};

}  // namespace vexa

#endif  // VEXA_STATS_RECEIVED_SEQ_SET_H_
