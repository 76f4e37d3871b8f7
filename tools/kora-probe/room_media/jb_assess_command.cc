// jb-assess < LINES
// Drives the RTC jitter buffer's adaptive network assessment on a virtual
// clock (T is in ms). Lines:
//   T cache MIN MAX C3 C4 CHORUS LIMIT    T neteq EXP H P PROB HOLD
//   T rtt MS   T loss PCT   T lossfactor PCT DISCARDED   T jitter MS
//   T anchor JITTER LOSS   (LOSS in hundredths of a percent)
//   T eval DELAY   -> "T max=M min=N expired=E"
// A bad line prints "error=line N" and ends with 1.
#include <stdio.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/timed_script.h"
#include "vexa/audio/jitter/rtc_adaptive_network_assessment.h"

namespace kora_probe {

int RunJbAssess(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("jb-assess");
  mav_base::SimpleTestTickClock clock;
  vexa::RtcAdaptiveNetworkAssessment assessment(nullptr, &clock);
  assessment.Reset();
  int effective_max = 1200;
  return RunTimedScript(
      &clock, [&](int64_t t, const std::string& op, std::istringstream& in) {
        if (op == "cache") {
          vexa::CacheParams p;
          int chorus = 0;
          if (!(in >> p.min_cache >> p.max_cache >> p.third_cache >>
                p.fourth_cache >> chorus >> p.chorus_jitter_limit))
            return false;
          p.chorus = chorus != 0;
          assessment.SetCacheParams(p);
          effective_max = p.chorus ? 40 : p.max_cache;
        } else if (op == "neteq") {
          vexa::NetEQParams p;
          if (!(in >> p.expired_duration >> p.peak_detector_height_factor >>
                p.peak_detector_period_factor >> p.limit_probability >>
                p.hold_time))
            return false;
          assessment.SetNetEQParams(p);
        } else if (op == "rtt" || op == "loss" || op == "jitter") {
          int v = 0;
          if (!(in >> v))
            return false;
          if (op == "rtt")
            assessment.UpdateRtt(v);
          else if (op == "loss")
            assessment.UpdateLossRatio(static_cast<uint32_t>(v < 0 ? 0 : v));
          else
            assessment.UpdateReceiveJitter(v);
        } else if (op == "lossfactor") {
          int pct = 0, discarded = 0;
          if (!(in >> pct >> discarded))
            return false;
          assessment.UpdateLossFactor(pct, discarded);
        } else if (op == "anchor") {
          int jitter = 0, loss = 0;
          if (!(in >> jitter >> loss))
            return false;
          assessment.AddRemoteJitter(jitter);
          assessment.AddRemoteLoss(loss / 100);
        } else if (op == "eval") {
          int delay = 0;
          if (!(in >> delay))
            return false;
          int min_delay = 0, expired = 0;
          assessment.UpdateNeteqDelay(effective_max, min_delay, expired, delay);
          printf("%lld max=%d min=%d expired=%d\n", static_cast<long long>(t),
                 effective_max, min_delay, expired);
        } else {
          return false;
        }
        return true;
      });
}

}  // namespace kora_probe
