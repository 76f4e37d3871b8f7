// freq-limit STEP...: drives the workstation's rate limiter over a clock the
// steps set. OP@MS asks for operation OP at MS milliseconds; close:OP@MS
// closes OP's window then. One line per step.
#include <stdio.h>

#include <string>

#include "base/strings/string_number_conversions.h"
#include "base/time/tick_clock.h"
#include "kora/core/frequency_manager.h"
#include "kora/telemetry/zy_logger.h"
#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

class StepClock : public mav_base::TickClock {
 public:
  mav_base::TimeTicks NowTicks() const override {
    return mav_base::TimeTicks::FromInternalValue(kStartUs + now_ms_ * 1000);
  }
  int64_t NowMs() const override { return kStartUs / 1000 + now_ms_; }
  void Set(int64_t ms) { now_ms_ = ms; }

 private:
  static constexpr int64_t kStartUs = 1000000000;
  int64_t now_ms_ = 0;
};

class PrintingCallback : public kora::IZyCallback {
 public:
  void OnSuccess() override {}
  void OnError(kora::KoraError code, const char* message) override {
    code_ = code;
    text_ = message ? message : "";
  }
  int code_ = 0;
  std::string text_;
};

struct ParsedStep {
  bool close = false;
  std::string op;
  int64_t ms = 0;
};

bool ParseStep(const std::string& text, ParsedStep* step) {
  std::string rest = text;
  const std::string kClose = "close:";
  if (rest.rfind(kClose, 0) == 0) {
    step->close = true;
    rest = rest.substr(kClose.size());
  }
  const size_t at = rest.rfind('@');
  if (at == std::string::npos || at == 0)
    return false;
  step->op = rest.substr(0, at);
  return mav_base::StringToInt64(rest.substr(at + 1), &step->ms) &&
         step->ms >= 0 && step->ms <= 1000000000;
}

}  // namespace

int RunFreqLimit(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("freq-limit");
  std::vector<ParsedStep> steps(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (!ParseStep(args[i], &steps[i])) {
      fprintf(stderr, "kora-probe freq-limit: bad step %s\n", args[i].c_str());
      return UsageError("freq-limit");
    }
  }
  StepClock clock;
  kora::FrequencyManager limiter(&clock);
  for (const ParsedStep& step : steps) {
    clock.Set(step.ms);
    const std::string label = step.op + "@" + std::to_string(step.ms);
    if (step.close) {
      limiter.removeLimitByName(step.op);
      printf("close:%s closed\n", label.c_str());
      continue;
    }
    PrintingCallback callback;
    if (limiter.isOverLimit(step.op, true, &callback)) {
      printf("%s refused code=%d text=%s\n", label.c_str(), callback.code_,
             callback.text_.c_str());
    } else {
      printf("%s admitted\n", label.c_str());
    }
  }
  kora::ZyLogger::destroyInstance();
  return 0;
}

}  // namespace kora_probe
