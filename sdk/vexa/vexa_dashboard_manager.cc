/*
 * Keeps per-user debug panels on a DashboardManager and fills them with log lines and statistics.
 * A panel is named after the user plus "main" or "aux", and users_, guarded by lock_, records
 * which stream kinds and panels each user has. Log lines for a panel that is not open yet wait in
 * users_ under the panel's id until AddDashboard opens it and replays them. SetStatus turns one
 * statistics snapshot into a text per panel and hands these over. The helpers that touch users_
 * take no lock themselves, so their callers must hold lock_.
 */
#include "sdk/vexa/vexa_dashboard_manager.h"

#include <stdarg.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "mavel_base/core/mav_base.h"
#include "sdk/common/dashboard/ios/dashboard_manager.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stats_report_records.h"

namespace mavel {
namespace vexa {

namespace {

// Zero acts as a wildcard: RemoveDashboard takes it as every kind of the user, while AddDashboard
// ignores it because it names no panel.
constexpr ::vexa::StreamType kAll = static_cast<::vexa::StreamType>(0);
constexpr ::vexa::StreamType kAudio = ::vexa::kStreamTypeAudio;
constexpr ::vexa::StreamType kBig = ::vexa::kStreamTypeBigVideo;
constexpr ::vexa::StreamType kSmall = ::vexa::kStreamTypeSmallVideo;
constexpr ::vexa::StreamType kSub = ::vexa::kStreamTypeSubVideo;

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the full text would have had, not the length written, so the
  // result is capped below. A text of 600 characters gives n = 600 but yields 511.
  const int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0)
    return {};
  return std::string(buffer, std::min<size_t>(n, sizeof(buffer) - 1));
}

// A bit rate in bits per second as kbit (÷1024), -1 when absent.
int Kbps(const void* record, uint32_t bits) {
  // The pointer serves just as a presence flag. The division rounds down, so 2047 bits give 1 and
  // 1023 give 0, while a missing record gives -1.
  return record ? static_cast<int>(bits / 1024) : -1;
}

// Keeps a missing record (-1) apart from a record whose figure is really 0.
int Figure(const void* record, uint32_t value) {
  return record ? static_cast<int>(value) : -1;
}

int LossPercent(const void* record, uint32_t lost, uint32_t packets) {
  if (!record)
    return -1;
  // Widening to 64 bits comes before the multiplication: 50,000,000 lost times 100 would overflow
  // 32 bits. With 3 lost and 200 packets the result is 300 / 200 = 1, and no packets at all gives
  // 0 instead of a division by zero.
  return packets == 0 ? 0 : static_cast<int>(uint64_t{lost} * 100 / packets);
}

}  // namespace

// The figures of the statistics records (their fields are numbered as the
// server report numbers them):
//   local video: LOSS 13-14-16-17, BIT 11, RES 5x6, FPS 2-3, FEC 18, ARQ 29,
//                RPS 19, QOS figures 20-4;
//   local audio: LOSS 9-10-11-12, BIT 3, FEC 13, ARQ 4;
//   remote video: LOSS 13 packets, 14 lost, BIT 11, RES 5x6, FPS 2-4,
//                 FEC 16-17-18, ARQ 19-20, RPS 21, LFR 22, Jitter 24,25,36;
//   remote audio: LOSS 2 packets, 6 lost, BIT 1, FEC 9-10-11, ARQ 12-13,
//                 Jitter 30 and 33, QUALITY 5.

VexaDashboardManager::VexaDashboardManager(
    dashboard::DashboardManager* dashboard)
    : dashboard_(dashboard) {}

VexaDashboardManager::VexaDashboardManager()
    : VexaDashboardManager(dashboard::DashboardManager::GetInstance()) {}

VexaDashboardManager::~VexaDashboardManager() = default;

// Audio, big video and small video share the "main" panel and sub video gets "aux", so user "bob"
// has at most "bob_main" and "bob_aux". The add and remove logic relies on this sharing.
std::string VexaDashboardManager::GetDashboardID(const std::string& user,
                                                 ::vexa::StreamType kind) {
  return Format("%s_%s", user.c_str(), kind == kSub ? "aux" : "main");
}

std::string VexaDashboardManager::GetCurrentTime() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  // localtime_r fills the caller's own struct, so threads that log at the same time do not
  // overwrite each other's result.
  localtime_r(&now.tv_sec, &local);
  return Format("%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(now.tv_usec / 1000));
}

// The object's address makes the name distinct among managers alive at the same time, and it stays
// the same for the manager's lifetime, so AddDashboard can recognise the local user by comparing
// names.
std::string VexaDashboardManager::GetDashboardLocalUser() const {
  std::ostringstream out;
  out << "local_user_" << static_cast<const void*>(this);
  return out.str();
}

void VexaDashboardManager::ShowDashboard(bool show) {
  mav_base::AutoLock hold(lock_);
  dashboard_->ShowDashboard(show);
}

void VexaDashboardManager::AddDashboard(const std::string& user,
                                        ::vexa::StreamType kind) {
  if (kind == kAll)
    return;
  mav_base::AutoLock hold(lock_);
  DashboardUserInfo& info = users_[user];
  // Adding the same kind twice changes nothing, so callers need not keep track of what they have
  // added.
  if (info.kinds.count(kind))
    return;
  const std::string id = GetDashboardID(user, kind);
  // Audio shares the panel of whatever the user shows already.
  const bool shares = kind == kAudio && !info.kinds.empty();
  // A second kind with the same id finds its panel open: after big video, small video is just
  // recorded in kinds. Audio added first opens "main" itself, and big video then joins it.
  if (!shares && !info.panel_ids.count(id)) {
    dashboard_->AddDashboard(id);
    info.panel_ids.insert(id);
    // The version line goes in before the waiting lines, so it heads the local user's panel.
    if (user == GetDashboardLocalUser())
      AppendVersionLog(id);
    AppendLogFromPendingLogs(user, kind);
  }
  info.kinds.insert(kind);
}

// Touches just the dashboard, not users_; AddDashboard calls it with lock_ held.
void VexaDashboardManager::AppendVersionLog(const std::string& id) {
  dashboard_->AppendLog(id,
                        GetCurrentTime() + "   sdkversion:" + GetSDKVersion());
}

void VexaDashboardManager::AppendLogFromPendingLogs(const std::string& user,
                                                    ::vexa::StreamType kind) {
  if (kind == kAll)
    return;
  const std::string id = GetDashboardID(user, kind);
  // Waiting lines are filed under the panel id, not the user name, so the key here is for example
  // "bob_main". Using find adds no entry to users_ while AddDashboard still holds a reference into
  // it.
  auto it = users_.find(id);
  if (it == users_.end())
    return;
  for (const std::string& line : it->second.pending_logs)
    dashboard_->AppendLog(id, line);
  // Cleared after the replay, so a panel that is closed and opened again does not repeat old
  // lines.
  it->second.pending_logs.clear();
}

// Walks the recorded ids instead of deriving them from a kind, because audio may be sharing "aux"
// and not the "main" its own kind would give. The caller holds lock_, and the user's entry stays
// in users_, emptied of kinds and panels.
void VexaDashboardManager::RemoveUserPanels(DashboardUserInfo& info) {
  for (const std::string& id : info.panel_ids)
    dashboard_->RemoveDashboard(id);
  info.panel_ids.clear();
  info.kinds.clear();
}

void VexaDashboardManager::RemoveDashboard(const std::string& user,
                                           ::vexa::StreamType kind) {
  mav_base::AutoLock hold(lock_);
  DashboardUserInfo& info = users_[user];
  if (kind == kAll) {
    RemoveUserPanels(info);
    return;
  }
  info.kinds.erase(kind);
  if (kind == kAudio) {
    // Audio closes panels just when it was the last kind; otherwise the panel still belongs to a
    // video. Example: sub opens "aux", audio joins it, sub leaves and the panel stays, then audio
    // leaves and the panel goes.
    if (info.kinds.empty())
      RemoveUserPanels(info);
    return;
  }
  // Big and small video share one panel, so it stays until both have gone.
  if ((kind == kBig || kind == kSmall) &&
      (info.kinds.count(kBig) || info.kinds.count(kSmall)))
    return;
  // Audio alone keeps the panel it shares.
  if (info.kinds.size() == 1 && info.kinds.count(kAudio))
    return;
  const std::string id = GetDashboardID(user, kind);
  dashboard_->RemoveDashboard(id);
  info.panel_ids.erase(id);
}

void VexaDashboardManager::RemoveAllDashboard() {
  mav_base::AutoLock hold(lock_);
  for (const auto& [key, info] : users_) {
    for (::vexa::StreamType kind : info.kinds)
      dashboard_->RemoveDashboard(GetDashboardID(key, kind));
  }
  // This also drops log lines still waiting for a panel. Entries made just for such lines have no
  // kinds, so the loop above does nothing for them.
  users_.clear();
}

void VexaDashboardManager::AppendDashboardLog(const std::string& user,
                                              ::vexa::StreamType kind,
                                              const std::string& text) {
  if (text.empty())
    return;
  // The time is taken when the line arrives, so a line that waits for its panel still shows when
  // it happened, not when it was replayed.
  const std::string line = GetCurrentTime() + "   " + text;
  std::vector<::vexa::StreamType> targets;
  // A kind above kAudio names its own panel. Other kinds, the wildcard 0 among them, go to both
  // "aux" and "main".
  if (kind > kAudio)
    targets = {kind};
  else
    targets = {kSub, kBig};
  mav_base::AutoLock hold(lock_);
  for (::vexa::StreamType target : targets) {
    const std::string id = GetDashboardID(user, target);
    auto it = users_.find(user);
    // Decided for each panel separately: if just "bob_main" is open, the line appears there and a
    // copy waits under "bob_aux".
    if (it != users_.end() && it->second.panel_ids.count(id))
      dashboard_->AppendLog(id, line);
    else
      users_[id].pending_logs.push_back(line);
  }
}

void VexaDashboardManager::SetStatus(const ::vexa::VexaStats& stats) {
  // The texts are built before the lock is taken, since they depend on the snapshot and this
  // object's address and not on users_. The lock then covers just the calls to the dashboard.
  std::vector<std::pair<std::string, std::string>> texts =
      LocalStatusTexts(stats);
  for (auto& remote : RemoteStatusTexts(stats))
    texts.push_back(std::move(remote));
  mav_base::AutoLock hold(lock_);
  for (const auto& [id, text] : texts)
    dashboard_->SetStatus(id, text);
}

std::vector<std::pair<std::string, std::string>>
VexaDashboardManager::LocalStatusTexts(const ::vexa::VexaStats& stats) const {
  std::vector<std::pair<std::string, std::string>> texts;
  if (!stats.local_report)
    return texts;
  const ::vexa::LocalChannelStatsReport& local = *stats.local_report;
  // With neither video nor audio there is nothing to show, so the local panels keep their last
  // status.
  if (local.video.empty() && !local.audio)
    return texts;
  const ::vexa::AudioStatsReport* a = local.audio ? &*local.audio : nullptr;
  const ::vexa::AudioStatsReport none_a;
  const ::vexa::AudioStatsReport& ar = a ? *a : none_a;
  int qos_kbps = -1;
  // Without video one pass still runs, with v null, so the audio figures get a text of their own
  // on "main".
  const size_t count = local.video.empty() ? 1 : local.video.size();
  for (size_t i = 0; i < count; ++i) {
    const ::vexa::VideoStatsReport* v =
        local.video.empty() ? nullptr : &local.video[i];
    // Arguments such as vr.field_13 are evaluated before Figure can look at v, so vr needs a real
    // object to refer to even when there is no record.
    const ::vexa::VideoStatsReport none_v;
    const ::vexa::VideoStatsReport& vr = v ? *v : none_v;
    const uint32_t kind = v ? vr.field_1 : static_cast<uint32_t>(kAudio);
    if (kind == kSmall)
      break;
    for (const ::vexa::QosStatsReport& qos : local.qos) {
      // field_10 ties a QoS record to a stream kind, and audio takes its rate from a different
      // field than video. If several records match, the last one wins; until one matches, the
      // figure is -1.
      if (qos.field_10 == kind) {
        qos_kbps = static_cast<int>((kind == static_cast<uint32_t>(kAudio)
                                         ? qos.field_8
                                         : qos.field_5) /
                                    1024);
      }
    }
    // Each line is formatted by its own call, so the 511-character limit of Format applies to a
    // line and not to the whole text. The audio figures are repeated in the text of every video
    // record.
    std::string text = Format(
        "RTT:%dms SEND:% 5dkbps LOSS:%d-%d-%d-%d|%d-%d-%d-%d|%d%%\n",
        static_cast<int>(stats.rtt),
        static_cast<int>(local.network_field_1 / 1024), Figure(v, vr.field_13),
        Figure(v, vr.field_14), Figure(v, vr.field_16), Figure(v, vr.field_17),
        Figure(a, ar.field_9), Figure(a, ar.field_10), Figure(a, ar.field_11),
        Figure(a, ar.field_12), static_cast<int>(stats.up_loss));
    text += Format("BIT:%d|%d|%dkbps RES:%dx%d FPS:%d-%d\n",
                   Kbps(v, vr.field_11), -1, Kbps(a, ar.field_3),
                   Figure(v, vr.field_5), Figure(v, vr.field_6),
                   Figure(v, vr.field_2), Figure(v, vr.field_3));
    text +=
        Format("FEC:%d%%|%d%%  ARQ:%d|%dkbps  RPS:%d\n", Figure(v, vr.field_18),
               Figure(a, ar.field_13), Kbps(v, vr.field_29),
               Kbps(a, ar.field_4), Figure(v, vr.field_19));
    text += Format("CPU:%d%%|%d%%    QOS:%s|%dkbps|%d-%d\n",
                   static_cast<int>(stats.app_cpu),
                   static_cast<int>(stats.system_cpu), "", qos_kbps,
                   Figure(v, vr.field_20), Figure(v, vr.field_4));
    text += Format("SVR:%s", stats.server_address.c_str());
    texts.emplace_back(GetDashboardID(GetDashboardLocalUser(),
                                      static_cast<::vexa::StreamType>(kind)),
                       std::move(text));
  }
  return texts;
}

std::vector<std::pair<std::string, std::string>>
VexaDashboardManager::RemoteStatusTexts(const ::vexa::VexaStats& stats) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const ::vexa::RemoteChannelStatsReport& remote : stats.remote_reports) {
    const ::vexa::AudioStatsReport* a = remote.audio ? &*remote.audio : nullptr;
    const ::vexa::AudioStatsReport none_a;
    const ::vexa::AudioStatsReport& ar = a ? *a : none_a;
    // Stays -1 when no entry in remote_stats has this user's id; otherwise the first match is
    // used.
    int p2p = -1;
    for (const ::vexa::VexaRemoteStats& user : stats.remote_stats) {
      if (user.user_id == remote.user_id) {
        p2p = static_cast<int>(user.point_to_point_delay);
        break;
      }
    }
    // Unlike the local side, a report with neither video nor audio still yields one text for
    // "main", with -1 for the figures of the missing records.
    const size_t count = remote.video.empty() ? 1 : remote.video.size();
    for (size_t i = 0; i < count; ++i) {
      const ::vexa::VideoStatsReport* v =
          remote.video.empty() ? nullptr : &remote.video[i];
      const ::vexa::VideoStatsReport none_v;
      const ::vexa::VideoStatsReport& vr = v ? *v : none_v;
      const uint32_t kind = v ? vr.field_1 : static_cast<uint32_t>(kAudio);
      // Loss reads as packets, lost, percent for video and then for audio: 200 packets with 3 lost
      // show as "200-3-1%".
      std::string text = Format(
          "RTT:%dms RECV:%dkbps LOSS:%d-%d-%d%%|%d-%d-%d%%|%d%%\n",
          static_cast<int>(stats.rtt),
          static_cast<int>(remote.network.field_3 / 1024),
          Figure(v, vr.field_13), Figure(v, vr.field_14),
          LossPercent(v, vr.field_14, vr.field_13), Figure(a, ar.field_2),
          Figure(a, ar.field_6), LossPercent(a, ar.field_6, ar.field_2),
          static_cast<int>(stats.down_loss));
      text += Format("BIT:%d|%dkbps RES:%dx%d FPS:%d-%d\n",
                     Kbps(v, vr.field_11), Kbps(a, ar.field_1),
                     Figure(v, vr.field_5), Figure(v, vr.field_6),
                     Figure(v, vr.field_2), Figure(v, vr.field_4));
      text += Format("FEC:%d-%d-%d%%|%d-%d-%d%%    ARQ:%d-%d|%d-%d\n",
                     Figure(v, vr.field_16), Figure(v, vr.field_17),
                     Figure(v, vr.field_18), Figure(a, ar.field_9),
                     Figure(a, ar.field_10), Figure(a, ar.field_11),
                     Figure(v, vr.field_19), Figure(v, vr.field_20),
                     Figure(a, ar.field_12), Figure(a, ar.field_13));
      text += Format("CPU:%d%%|%d%%  RPS:%d  LFR:%d\n",
                     static_cast<int>(stats.app_cpu),
                     static_cast<int>(stats.system_cpu), Figure(v, vr.field_21),
                     Figure(v, vr.field_22));
      // field_36 is optional inside the record, so 0 means the record came without it, while -1
      // means there was no video record at all.
      text += Format("Jitter: %d,%d|%d,%d|%d  p2pDelay: %d \n",
                     Figure(a, ar.field_30), Figure(v, vr.field_24),
                     Figure(v, vr.field_25),
                     v ? static_cast<int>(vr.field_36.value_or(0)) : -1,
                     Figure(a, ar.field_33), p2p);
      text += Format("QUALITY: %d\n", Figure(a, ar.field_5));
      // Big and small video of one user give the same id, so the returned list can hold two texts
      // for one panel, in the order of the records.
      texts.emplace_back(
          GetDashboardID(remote.user_id, static_cast<::vexa::StreamType>(kind)),
          std::move(text));
    }
  }
  return texts;
}

}  // namespace vexa
}  // namespace mavel
