// bwe-replay: feeds the receive bandwidth estimator from standard input,
// one packet a line, "T_US BYTES" (arrival in microseconds after a fixed
// non-zero base; the clock is set to each arrival), and prints
// "window t_us=T estimate=BPS group_size=G" each time a window closes.
// error=bad_line line=L with exit 1 for a line it cannot read.
#include <stdio.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/room_media/replay_probe_util.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/bwe/bandwidth_estimator.h"

namespace kora_probe {

int RunBweReplay(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("bwe-replay");
  ReplayClock clock;
  vexa::BandwidthEstimator bwe(&clock);
  size_t line_number = 0;
  int64_t last_us = 0;
  for (const auto& w : ReplayLines(ReadStdin())) {
    ++line_number;
    int64_t t = 0;
    uint64_t bytes = 0;
    if (w.size() != 2 || !mav_base::StringToInt64(w[0], &t) || t < 0 ||
        t > kMaxReplayMs * 1000 || t < last_us ||
        !mav_base::StringToUint64(w[1], &bytes)) {
      printf("error=bad_line line=%zu\n", line_number);
      return 1;
    }
    last_us = t;
    clock.SetUs(t);
    const mav_base::TimeTicks window = bwe.window_start();
    bwe.IncomingPacket(clock.NowTicks(), bytes);
    // The first group opens the window; each later move is a close.
    if (!window.is_null() && bwe.window_start() != window) {
      printf("window t_us=%lld estimate=%u group_size=%u\n",
             static_cast<long long>(t), bwe.estimate(),
             static_cast<unsigned>(bwe.group_size()));
    }
  }
  return 0;
}

}  // namespace kora_probe
