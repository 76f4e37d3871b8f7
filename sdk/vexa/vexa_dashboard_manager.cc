#include "sdk/vexa/vexa_dashboard_manager.h"

#include <sstream>

namespace mavel {
namespace vexa {

VexaDashboardManager::VexaDashboardManager() = default;
VexaDashboardManager::~VexaDashboardManager() = default;

void VexaDashboardManager::ShowDashboard(bool show) {
  mav_base::AutoLock hold(lock_);
}

void VexaDashboardManager::AddDashboard(const std::string& user,
                                        ::vexa::StreamType kind) {
  mav_base::AutoLock hold(lock_);
}

void VexaDashboardManager::RemoveDashboard(const std::string& user,
                                           ::vexa::StreamType kind) {
  mav_base::AutoLock hold(lock_);
}

void VexaDashboardManager::RemoveAllDashboard() {
  mav_base::AutoLock hold(lock_);
}

void VexaDashboardManager::SetStatus(const ::vexa::VexaStats& stats) {
  mav_base::AutoLock hold(lock_);
}

void VexaDashboardManager::AppendDashboardLog(const std::string& user,
                                              ::vexa::StreamType kind,
                                              const std::string& text) {
  mav_base::AutoLock hold(lock_);
}

std::string VexaDashboardManager::GetDashboardLocalUser() const {
  std::ostringstream out;
  out << "local_user_" << static_cast<const void*>(this);
  return out.str();
}

}  // namespace vexa
}  // namespace mavel
