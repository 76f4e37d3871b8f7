// DashboardManager: the engine's face of the on-screen debug dashboard. Its
// feeders add and remove named dashboards, set their status text, append
// log lines, and switch the overlay on and off. Process-wide
// (GetInstance); every operation may be called on any thread and returns 0.
#ifndef SDK_COMMON_DASHBOARD_IOS_DASHBOARD_MANAGER_H_
#define SDK_COMMON_DASHBOARD_IOS_DASHBOARD_MANAGER_H_

#include <string>

namespace mavel {
namespace dashboard {

class DashboardManager {
 public:
  // The platform's manager, made on first use and never destroyed.
  static DashboardManager* GetInstance();

  virtual ~DashboardManager() = default;
  virtual int ShowDashboard(bool show) = 0;
  virtual int AddDashboard(const std::string& id) = 0;
  virtual int RemoveDashboard(const std::string& id) = 0;
  virtual int RemoveAllDashboard() = 0;
  virtual int SetStatus(const std::string& id, const std::string& status) = 0;
  virtual int AppendLog(const std::string& id, const std::string& log) = 0;
};

}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_DASHBOARD_MANAGER_H_
