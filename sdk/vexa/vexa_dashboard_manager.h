// VexaDashboardManager: the room pipeline's bookkeeper of the debug
// dashboard, one panel per user and video kind, fed with the room's events
// and statistics. Owned by the pipeline (reference counted) and handed to
// the video streams as their dashboard log manager; thread-safe.
#ifndef SDK_VEXA_VEXA_DASHBOARD_MANAGER_H_
#define SDK_VEXA_VEXA_DASHBOARD_MANAGER_H_

#include <string>

#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace dashboard {

// Where the room's media streams append their dashboard lines.
class VexaDashboardLogManager
    : public mav_base::RefCountedThreadSafe<VexaDashboardLogManager> {
 public:
  virtual void AppendDashboardLog(const std::string& user,
                                  ::vexa::StreamType kind,
                                  const std::string& text) = 0;
  // The key standing for the local user.
  virtual std::string GetDashboardLocalUser() const = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<VexaDashboardLogManager>;
  virtual ~VexaDashboardLogManager() = default;
};

}  // namespace dashboard

namespace vexa {

class VexaDashboardManager : public dashboard::VexaDashboardLogManager {
 public:
  VexaDashboardManager();
  VexaDashboardManager(const VexaDashboardManager&) = delete;
  VexaDashboardManager& operator=(const VexaDashboardManager&) = delete;

  void ShowDashboard(bool show);
  // Kind 0 stands for every kind of the user.
  void AddDashboard(const std::string& user, ::vexa::StreamType kind);
  void RemoveDashboard(const std::string& user, ::vexa::StreamType kind);
  void RemoveAllDashboard();
  void SetStatus(const ::vexa::VexaStats& stats);

  // dashboard::VexaDashboardLogManager:
  void AppendDashboardLog(const std::string& user,
                          ::vexa::StreamType kind,
                          const std::string& text) override;
  std::string GetDashboardLocalUser() const override;

 private:
  ~VexaDashboardManager() override;

  mav_base::Lock lock_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_VEXA_DASHBOARD_MANAGER_H_
