// nack-replay [--threshold N] [--max N] [--rate HZ]: replays received and
// decoded packets through the NACK tracker on a clock of its own. Stdin
// lines "T recv SEQ TS", "T decoded SEQ TS" and "T list RTT" (T in ms);
// each "list" prints "T nack=S1,S2,..." (empty: "T nack=").
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "base/time/time_override.h"
#include "common_audio/neteq/nack_tracker.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

namespace {

// The replay's clock: TimeTicks::Now follows the T of the input lines.
int64_t g_replay_now_ms = 0;
mav_base::TimeTicks ReplayNow() {
  return mav_base::TimeTicks() +
         mav_base::TimeDelta::FromMilliseconds(g_replay_now_ms);
}

bool ParseLong(const std::string& s, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0)
    return false;
  *out = v;
  return true;
}

}  // namespace

int RunNackReplay(const std::vector<std::string>& args) {
  long long threshold = 2, max_size = 500, rate = 48000;
  for (size_t i = 0; i < args.size(); i += 2) {
    long long v = 0;
    if (i + 1 >= args.size() || !ParseLong(args[i + 1], &v))
      return UsageError("nack-replay");
    if (args[i] == "--threshold" && v >= 0 && v < 1000)
      threshold = v;
    else if (args[i] == "--max" && v > 0 && v < 10000)
      max_size = v;
    else if (args[i] == "--rate" && v >= 1000 && v <= 192000)
      rate = v;
    else
      return UsageError("nack-replay");
  }
  // The probe runs one thread; nothing else reads the clock meanwhile.
  mav_base::internal::g_time_ticks_now_function = &ReplayNow;

  std::unique_ptr<mav_webrtc::NackTracker> nack(
      mav_webrtc::NackTracker::Create(static_cast<int>(threshold)));
  nack->UpdateSampleRate(static_cast<int>(rate));
  nack->SetMaxNackListSize(static_cast<size_t>(max_size));

  std::istringstream lines(ReadStdin());
  std::string line;
  int rc = 0;
  while (std::getline(lines, line)) {
    if (line.empty())
      continue;
    std::istringstream fields(line);
    std::string t, op, a, b, extra;
    long long now = 0, x = 0, y = 0;
    fields >> t >> op >> a;
    const bool two = op == "recv" || op == "decoded";
    if (two)
      fields >> b;
    bool ok = !(fields >> extra) && ParseLong(t, &now) && now >= 0 &&
              ParseLong(a, &x);
    if (ok && two) {
      ok = ParseLong(b, &y) && x >= 0 && x <= 65535 && y >= 0 &&
           y <= 0xFFFFFFFFll;
    } else if (ok) {
      ok = op == "list" && x >= 0 && x < 1000000;
    }
    if (!ok) {
      printf("error=invalid\n");
      rc = 1;
      continue;
    }
    g_replay_now_ms = now;
    if (op == "recv") {
      nack->UpdateLastReceivedPacket(static_cast<uint16_t>(x),
                                     static_cast<uint32_t>(y));
    } else if (op == "decoded") {
      nack->UpdateLastDecodedPacket(static_cast<uint16_t>(x),
                                    static_cast<uint32_t>(y));
    } else {
      std::string out = std::to_string(now) + " nack=";
      bool first = true;
      for (uint32_t s : nack->GetNackList(x)) {
        out += (first ? "" : ",") + std::to_string(s);
        first = false;
      }
      printf("%s\n", out.c_str());
    }
  }
  mav_base::internal::g_time_ticks_now_function =
      &mav_base::subtle::TimeTicksNowIgnoringOverride;
  return rc;
}

}  // namespace kora_probe
