// FrequencyManager: keeps login, logout, call, checkLogin and
// genTestTokenByUser from starting again while an earlier call of the same
// operation is still in progress and was admitted less than the operation's
// interval ago. The facade asks before each of them; whoever completes an
// operation closes its window. Process-wide (getInstance); tests build their
// own over a test clock. Every operation runs under `lock_`; the refused
// call's callback runs after the lock is released, on the caller's thread.
#ifndef KORA_CORE_FREQUENCY_MANAGER_H_
#define KORA_CORE_FREQUENCY_MANAGER_H_

#include <stdint.h>

#include <string>
#include <unordered_map>

#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "kora/core/i_kora_workstation.h"

namespace mav_base {
class TickClock;
}

namespace kora {

struct FrequencyInfo {
  int32_t interval = 0;  // Milliseconds.
  bool active = false;
  mav_base::TimeTicks last;
};

class FrequencyManager {
 public:
  static FrequencyManager* getInstance();

  // `clock` must outlive the limiter.
  explicit FrequencyManager(const mav_base::TickClock* clock);
  FrequencyManager(const FrequencyManager&) = delete;
  FrequencyManager& operator=(const FrequencyManager&) = delete;
  ~FrequencyManager();

  // True when the call must be refused; the callback (when given) then gets
  // -10006. An admitted call arms the window when `arm` is set.
  bool isOverLimit(const std::string& name, bool arm, IZyCallback* callback);
  bool isOverLimit(const std::string& name,
                   bool arm,
                   IZyValueCallback<KoraLoginInfo>* callback);
  // Closes the operation's window.
  void removeLimitByName(const std::string& name);

  // "Function " + name + " call exceeds frequency limit".
  static std::string RefusalText(const std::string& name);

 private:
  // Returns true when refused; `lock_` held.
  bool isOverLimitInner(const std::string& name);
  void addLimit(const std::string& name);
  // The test and the arming under one hold of the lock.
  bool TestAndArm(const std::string& name, bool arm);
  // The test, then the refusal to either kind of callback.
  template <typename Callback>
  bool Ask(const std::string& name, bool arm, Callback* callback);

  const mav_base::TickClock* const clock_;
  mav_base::Lock lock_;
  std::unordered_map<std::string, FrequencyInfo> frequencyMapInfo_;
};

}  // namespace kora

#endif  // KORA_CORE_FREQUENCY_MANAGER_H_
