// live-ajb-ctl [--cache MIN,MAX,TARGET,FORCE] SCRIPT: the built-in audio
// jitter-buffer controller alone on virtual time. Script lines
// "T recv DURATION_MS", "T decoded CACHE_MS", "T need CACHE_MS" (T in ms,
// not going back); after each, "t=T target=N rate=R loading=0|1
// history_blocks=N".
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/time/tick_clock.h"
#include "sdk/live/common/audio/audio_jitter_buffer_controller_impl.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

class ScriptClock : public mav_base::TickClock {
 public:
  mav_base::TimeTicks NowTicks() const override {
    return mav_base::TimeTicks() + mav_base::TimeDelta::FromMilliseconds(now_);
  }
  int64_t NowMs() const override { return now_; }
  void Set(int64_t ms) { now_ = ms; }

 private:
  // Away from 0, which the controller reads as "unset".
  int64_t now_ = 1000000;
};

}  // namespace

int RunLiveAjbCtl(const std::vector<std::string>& args) {
  mavel::live::AudioJitterBufferControllerParams params;
  params.force_loading = true;
  params.target_cache_ms = 5000;
  params.min_cache_ms = 1000;
  params.max_cache_ms = 5000;
  params.block_threshold_ms = 800;
  std::string script;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--cache" && i + 1 < args.size()) {
      int min = 0, max = 0, target = 0, force = 0;
      if (sscanf(args[++i].c_str(), "%d,%d,%d,%d", &min, &max, &target,
                 &force) != 4) {
        return UsageError("live-ajb-ctl");
      }
      params.min_cache_ms = min;
      params.max_cache_ms = max;
      params.target_cache_ms = target;
      params.force_loading = force != 0;
    } else if (script.empty()) {
      script = args[i];
    } else {
      return UsageError("live-ajb-ctl");
    }
  }
  if (script.empty())
    return UsageError("live-ajb-ctl");
  std::ifstream in(script);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", script.c_str());
    return 1;
  }

  ScriptClock clock;
  mavel::live::AudioJitterBufferControllerImpl controller(&clock);
  controller.SetParams(params);
  const int64_t base_ms = clock.NowMs();
  float rate = 1.0f;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int64_t t = 0;
    std::string op;
    long long value = 0;
    if (!(words >> t >> op >> value) || value < 0) {
      if (!line.empty() && line[0] != '#')
        fprintf(stderr, "bad line: %s\n", line.c_str());
      continue;
    }
    if (base_ms + t > clock.NowMs())
      clock.Set(base_ms + t);
    if (op == "recv") {
      controller.NotifyRecvData(static_cast<int>(value));
    } else if (op == "decoded") {
      rate = controller.NotifyDecodedData(nullptr, 0,
                                          static_cast<unsigned>(value));
    } else if (op == "need") {
      controller.NeedLoading(static_cast<unsigned>(value));
    } else {
      fprintf(stderr, "bad line: %s\n", line.c_str());
      continue;
    }
    printf("t=%lld target=%d rate=%.2f loading=%d history_blocks=%d\n",
           static_cast<long long>(t), controller.GetParams().target_cache_ms,
           rate, controller.loading() ? 1 : 0,
           controller.history_block_count());
  }
  return 0;
}

}  // namespace kora_probe
