// What the replay subcommands of kora-probe share (arq-replay,
// history-replay, bwe-replay): a clock the script sets, and the script's
// lines cut into words.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_REPLAY_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_REPLAY_PROBE_UTIL_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/time/tick_clock.h"

namespace kora_probe {

// Script times beyond this (about 31 years in ms) are refused.
inline constexpr int64_t kMaxReplayMs = 1000000000000;

// Starts at a fixed, non-null instant and moves only by Set.
class ReplayClock : public mav_base::TickClock {
 public:
  static constexpr int64_t kStartUs = 1000000000;

  mav_base::TimeTicks NowTicks() const override {
    return mav_base::TimeTicks::FromInternalValue(kStartUs + now_us_);
  }
  int64_t NowMs() const override { return (kStartUs + now_us_) / 1000; }
  // Microseconds after the start; never goes back.
  void SetUs(int64_t us) {
    if (us > now_us_)
      now_us_ = us;
  }

 private:
  int64_t now_us_ = 0;
};

// The non-empty lines of `text`, each split at spaces and tabs; lines
// starting with '#' are left out.
std::vector<std::vector<std::string>> ReplayLines(const std::string& text);

// "1,2,3" as numbers. False for anything else (an empty list included).
bool ParseSeqList(const std::string& text, std::vector<uint32_t>* seqs);
std::string JoinSeqs(const std::vector<uint32_t>& seqs);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_REPLAY_PROBE_UTIL_H_
