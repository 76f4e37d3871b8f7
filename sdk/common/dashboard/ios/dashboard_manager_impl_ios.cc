/*
 * Forwards each dashboard operation to one ZyCDashboardiOS controller, turning UTF-8 strings into
 * NSStrings on the way and handing back the controller's result unchanged. The constructor makes
 * the controller, so the first GetInstance call creates both.
 */
#include "sdk/common/dashboard/ios/dashboard_manager_impl_ios.h"

#include "base/strings/sys_string_conversions.h"

namespace mavel {
namespace dashboard {

// static
DashboardManager* DashboardManager::GetInstance() {
  // A function-local static is initialised once even when several threads arrive together, so all
  // get the same manager. Only a pointer is static, so no destructor runs at exit while another
  // thread may still be logging.
  static DashboardManagerImpliOS* const instance = new DashboardManagerImpliOS;
  return instance;
}

DashboardManagerImpliOS::DashboardManagerImpliOS()
    : controller_(ZyCDashboardiOS::Create()) {}

DashboardManagerImpliOS::~DashboardManagerImpliOS() = default;

int DashboardManagerImpliOS::ShowDashboard(bool show) {
  return controller_->showDashboard(show);
}

int DashboardManagerImpliOS::AddDashboard(const std::string& id) {
  return controller_->addDashboard(mav_base::SysUTF8ToNSString(id));
}

int DashboardManagerImpliOS::RemoveDashboard(const std::string& id) {
  return controller_->removeDashboard(mav_base::SysUTF8ToNSString(id));
}

int DashboardManagerImpliOS::RemoveAllDashboard() {
  return controller_->removeAllDashboard();
}

int DashboardManagerImpliOS::SetStatus(const std::string& id,
                                       const std::string& status) {
  return controller_->setDashboard(mav_base::SysUTF8ToNSString(id),
                                   mav_base::SysUTF8ToNSString(status));
}

int DashboardManagerImpliOS::AppendLog(const std::string& id,
                                       const std::string& log) {
  return controller_->appendDashboard(mav_base::SysUTF8ToNSString(id),
                                      mav_base::SysUTF8ToNSString(log));
}

}  // namespace dashboard
}  // namespace mavel
