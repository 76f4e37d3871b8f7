#include "vexa/switch_role_controller.h"

namespace vexa {

SwitchRoleController::SwitchRoleController() = default;
SwitchRoleController::~SwitchRoleController() = default;

void SwitchRoleController::FinishSwitchRole(int32_t code,
                                            const std::string& message,
                                            bool) {
  calls_.push_back("FinishSwitchRole(" + std::to_string(code) + "," + message +
                   ")");
  last_error_ = code;
  switching_by_cmd_ = false;
  switching_by_reenter_ = false;
}

void SwitchRoleController::HandleSwitchByReenterError(
    int32_t code,
    const std::string& message) {
  calls_.push_back("HandleSwitchByReenterError(" + std::to_string(code) + "," +
                   message + ")");
  if (!switching_by_reenter_)
    return;
  last_error_ = code;
  switching_by_reenter_ = false;
}

void SwitchRoleController::HandleSwitchByReenterTimeout(
    int32_t code,
    const std::string& message) {
  calls_.push_back("HandleSwitchByReenterTimeout(" + std::to_string(code) +
                   "," + message + ")");
  if (!switching_by_reenter_)
    return;
  last_error_ = code;
  switching_by_reenter_ = false;
}

void SwitchRoleController::ResetAllState() {
  calls_.push_back("ResetAllState()");
  switching_by_cmd_ = false;
  switching_by_reenter_ = false;
  last_error_ = 0;
}

}  // namespace vexa
