/*
 * Decides whether an operation may start again, from a table of windows keyed by operation name.
 * Both isOverLimit overloads go through Ask to TestAndArm, which tests the window and, for an
 * admitted call with `arm` set, opens it; removeLimitByName closes it early. A window refuses
 * calls while it is active and younger than its interval, so one that is never closed simply runs
 * out. Names outside the table are admitted, and reported when something tries to arm or close
 * them.
 */
#include "kora/core/frequency_manager.h"

#include <mutex>

#include "base/time/default_tick_clock.h"
#include "kora/sip/sipx/log.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {

namespace {

struct Interval {
  const char* name;
  int32_t interval_ms;
};

constexpr Interval kIntervals[] = {
    {"login", 3000}, {"checkLogin", 2000},         {"logout", 800},
    {"call", 1000},  {"genTestTokenByUser", 3000},
};

void ReportUnknown(const std::string& name) {
  const std::string line = "Function " + name + " not in frequencyMapInfo key";
  ZyLogger::getInstance()->reportError(line);
  KORA_APP_LOG(kErr, line);
}

}  // namespace

FrequencyManager* FrequencyManager::getInstance() {
  static std::mutex mutex;
  static FrequencyManager* instance = nullptr;
  std::lock_guard<std::mutex> hold(mutex);
  if (!instance)
    instance = new FrequencyManager(mav_base::DefaultTickClock::GetInstance());
  return instance;
}

// Each window starts closed, so the first call of an operation is admitted whatever the clock
// says.
FrequencyManager::FrequencyManager(const mav_base::TickClock* clock)
    : clock_(clock) {
  const mav_base::TimeTicks now = clock_->NowTicks();
  for (const Interval& i : kIntervals)
    frequencyMapInfo_[i.name] = FrequencyInfo{i.interval_ms, false, now};
}

FrequencyManager::~FrequencyManager() = default;

std::string FrequencyManager::RefusalText(const std::string& name) {
  return "Function " + name + " call exceeds frequency limit";
}

// For "login" (3000 ms) armed at t, a call at t+2999 is refused and one at t+3000 is admitted. A
// refusal leaves `last` alone, so repeated attempts don't prolong the window.
bool FrequencyManager::isOverLimitInner(const std::string& name) {
  auto it = frequencyMapInfo_.find(name);
  if (it == frequencyMapInfo_.end() || !it->second.active)
    return false;
  const double elapsed_ms =
      (clock_->NowTicks() - it->second.last).InMillisecondsF();
  if (!(it->second.interval > elapsed_ms))
    return false;
  const std::string line = "Function " + name +
                           " is call exceeds frequency limit,and this call " +
                           "will not do";
  ZyLogger::getInstance()->reportError(line);
  KORA_APP_LOG(kErr, line);
  return true;
}

void FrequencyManager::addLimit(const std::string& name) {
  auto it = frequencyMapInfo_.find(name);
  if (it == frequencyMapInfo_.end()) {
    ReportUnknown(name);
    return;
  }
  it->second.active = true;
  it->second.last = clock_->NowTicks();
}

// With one hold over both steps, two threads asking at once can't both be admitted by an arming
// call.
bool FrequencyManager::TestAndArm(const std::string& name, bool arm) {
  mav_base::AutoLock hold(lock_);
  if (isOverLimitInner(name))
    return true;
  if (arm)
    addLimit(name);
  return false;
}

template <typename Callback>
bool FrequencyManager::Ask(const std::string& name,
                           bool arm,
                           Callback* callback) {
  if (!TestAndArm(name, arm))
    return false;
  // The text is a temporary, so the message pointer is valid only during OnError.
  if (callback)
    callback->OnError(kKoraErrFrequencyLimit, RefusalText(name).c_str());
  return true;
}

bool FrequencyManager::isOverLimit(const std::string& name,
                                   bool arm,
                                   IZyCallback* callback) {
  return Ask(name, arm, callback);
}

bool FrequencyManager::isOverLimit(const std::string& name,
                                   bool arm,
                                   IZyValueCallback<KoraLoginInfo>* callback) {
  return Ask(name, arm, callback);
}

void FrequencyManager::removeLimitByName(const std::string& name) {
  mav_base::AutoLock hold(lock_);
  auto it = frequencyMapInfo_.find(name);
  if (it == frequencyMapInfo_.end()) {
    ReportUnknown(name);
    return;
  }
  it->second.active = false;
}

}  // namespace kora
