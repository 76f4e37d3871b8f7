// SwitchRoleController: runs a switch between anchor and audience, by a
// change-role request or by entering the room again. So far it keeps the
// two switching flags and the last result, with a line per call for the
// signal manager's tests; the checks and the switch itself come with the
// role switch. Owned by the signal manager and used on its sequence.
#ifndef VEXA_SWITCH_ROLE_CONTROLLER_H_
#define VEXA_SWITCH_ROLE_CONTROLLER_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace vexa {

class SwitchRoleController {
 public:
  SwitchRoleController();
  SwitchRoleController(const SwitchRoleController&) = delete;
  SwitchRoleController& operator=(const SwitchRoleController&) = delete;
  ~SwitchRoleController();

  bool IsSwitchingByCmd() const { return switching_by_cmd_; }
  bool IsSwitchingByReenter() const { return switching_by_reenter_; }
  void FinishSwitchRole(int32_t code, const std::string& message, bool unused);
  void HandleSwitchByReenterError(int32_t code, const std::string& message);
  void HandleSwitchByReenterTimeout(int32_t code, const std::string& message);
  void ResetAllState();

  int32_t last_error() const { return last_error_; }
  const std::vector<std::string>& calls() const { return calls_; }
  void set_switching_by_reenter_for_testing(bool on) {
    switching_by_reenter_ = on;
  }

 private:
  bool switching_by_cmd_ = false;
  bool switching_by_reenter_ = false;
  int32_t last_error_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace vexa

#endif  // VEXA_SWITCH_ROLE_CONTROLLER_H_
