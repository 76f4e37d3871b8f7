// VexaDashboardManager: the room pipeline's bookkeeper of the debug
// dashboard, one panel per user and video kind, fed with the room's events
// and statistics. Owned by the pipeline (reference counted) and handed to
// the video streams as their dashboard log manager; thread-safe.
#ifndef SDK_VEXA_VEXA_DASHBOARD_MANAGER_H_
#define SDK_VEXA_VEXA_DASHBOARD_MANAGER_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace dashboard {

class DashboardManager;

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

// What the manager knows of one key: a user's shown kinds and panels, or
// the lines waiting for the panel of that id.
struct DashboardUserInfo {
  std::set<::vexa::StreamType> kinds;
  std::set<std::string> panel_ids;
  std::vector<std::string> pending_logs;
};

// Panels: "<user>_main" for the big and small video and the audio,
// "<user>_aux" for the sub video. Lines for a panel that does not exist yet
// wait until it is made. Every call into the dashboard is made under the
// lock; status texts are built outside it.
class VexaDashboardManager : public dashboard::VexaDashboardLogManager {
 public:
  // `dashboard` (not owned) outlives the manager; the process's dashboard
  // unless given.
  explicit VexaDashboardManager(dashboard::DashboardManager* dashboard);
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

  static std::string GetDashboardID(const std::string& user,
                                    ::vexa::StreamType kind);
  // The local wall-clock time, "HH:MM:SS.mmm".
  static std::string GetCurrentTime();
  // The status texts of one statistics report, by panel id, in order.
  std::vector<std::pair<std::string, std::string>> LocalStatusTexts(
      const ::vexa::VexaStats& stats) const;
  static std::vector<std::pair<std::string, std::string>> RemoteStatusTexts(
      const ::vexa::VexaStats& stats);

 private:
  ~VexaDashboardManager() override;

  void AppendVersionLog(const std::string& id);
  // Under the lock.
  void AppendLogFromPendingLogs(const std::string& user,
                                ::vexa::StreamType kind);
  void RemoveUserPanels(DashboardUserInfo& info);

  dashboard::DashboardManager* const dashboard_;
  mav_base::Lock lock_;
  std::map<std::string, DashboardUserInfo> users_;  // guarded by lock_
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_VEXA_DASHBOARD_MANAGER_H_
