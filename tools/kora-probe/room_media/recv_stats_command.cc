/*
 * Replays a timed script of packet arrivals into the receive statistics and prints a snapshot
 * wherever the script asks for one. The test clock is moved to each line's time before the line
 * acts, so the window depends on the script alone and equal input gives equal output. One
 * statistics object lives through the run, and the first malformed line ends it with exit 2, after
 * whatever was already printed.
 */
#include "tools/kora-probe/room_media/room_media_commands.h"

#include <stdint.h>
#include <stdio.h>

#include <sstream>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/stats/packet_recv_statistics.h"

namespace kora_probe {

// kora-probe recv-stats WINDOW_MS: feeds receive statistics on a test
// clock from stdin lines "T raw|fec|arq SEQ" and "T get" (T: ms from the
// start, never going back) and prints "T expected=N fec=N arq=N lost=N
// final_lost=N received=N" for each get.
int RunRecvStats(const std::vector<std::string>& args) {
  int64_t window_ms = 0;
  if (args.size() != 1 || !mav_base::StringToInt64(args[0], &window_ms) ||
      window_ms <= 0) {
    return UsageError("recv-stats");
  }
  mav_base::SimpleTestTickClock clock;
  const mav_base::TimeTicks start = clock.NowTicks();
  vexa::PacketRecvStatistics stats(window_ms, &clock);
  std::istringstream in(ReadStdin());
  std::string line;
  int line_no = 0;
  int64_t last_t = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the number in the error matches the input.
    ++line_no;
    if (line.empty())
      continue;
    std::istringstream words(line);
    int64_t t = -1;
    std::string op;
    uint64_t seq = 0;
    words >> t >> op;
    const bool with_seq = op == "raw" || op == "fec" || op == "arq";
    if (with_seq)
      words >> seq;
    std::string extra;
    // fail() has to be tested before the read of extra, which is expected to fail on a good line.
    // SEQ is read as 64 bits so that 4294967296 is refused rather than wrapped to 0; "-1" wraps to
    // a huge value and is refused too. A negative first T fails because last_t starts at 0.
    if (words.fail() || t < last_t || (!with_seq && op != "get") ||
        seq > 0xFFFFFFFFu || (words >> extra)) {
      fprintf(stderr,
              "line %d: expected \"T raw|fec|arq SEQ\" or \"T get\" "
              "with T not going back: %s\n",
              line_no, line.c_str());
      return 2;
    }
    last_t = t;
    clock.AdvanceTo(start + mav_base::TimeDelta::FromMilliseconds(t));
    const uint32_t s = static_cast<uint32_t>(seq);
    if (op == "raw") {
      stats.AddRawReceivedPacket(s);
    } else if (op == "fec") {
      stats.AddFecRecoveredPacket(s);
    } else if (op == "arq") {
      stats.AddArqRecoveredPacket(s);
    } else {
      const vexa::PacketReceiveStatistics r = stats.GetStats();
      printf(
          "%lld expected=%u fec=%u arq=%u lost=%u final_lost=%u "
          "received=%u\n",
          static_cast<long long>(t), r.expected, r.fec_recovered,
          r.arq_recovered, r.lost, r.final_lost, r.received);
    }
  }
  return 0;
}

}  // namespace kora_probe
