// CompletionReporterImpl: the completion reporter of one engine. See
// completion_reporter.h for its place; this header is for the engine's own
// tests and the probe, which read the report being gathered.
#ifndef VEXA_STATS_COMPLETION_REPORTER_IMPL_H_
#define VEXA_STATS_COMPLETION_REPORTER_IMPL_H_

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/memory/weak_ptr.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/stats/completion_report.h"
#include "vexa/stats/completion_reporter.h"
#include "vexa/stats/function_request_stats.h"
#include "vexa/stats/function_using_monitor.h"
#include "vexa/stats/level_detector.h"
#include "vexa/stats/quality_score.h"

namespace vexa {

// Holds what one reporter gathers between reports: report_ itself, the per-user values that feed
// it, and the re-entry paths, which are sent separately. Key-path points come in through
// AddKeyPathPoint and statistics through UpdateRoomStats; PrepareReport merges the stores into
// report_ just before it is serialized.
class CompletionReporterImpl : public CompletionReporter {
 public:
  // Values that belong to no user.
  static constexpr uint64_t kLocalKey = 0;
  static constexpr uint32_t kAudioDownlinkBlockMediumThresholdMs = 200;
  // PrepareReport lowers a larger remote_all field_2 to this, so 2500 is reported as 2000.
  static constexpr uint32_t kAudioDownlinkBlockMaxThresholdMs = 2000;
  static constexpr uint32_t kAudioSubjectiveScoreVeryBadThreshold = 40;
  static constexpr uint32_t kAudioSubjectiveScoreBadThreshold = 60;

  CompletionReporterImpl(mav_base::WeakPtr<Host> host,
                         scoped_refptr<mavel::OnlineLogger> logger,
                         const TestHooks& hooks);
  CompletionReporterImpl(const CompletionReporterImpl&) = delete;
  CompletionReporterImpl& operator=(const CompletionReporterImpl&) = delete;
  ~CompletionReporterImpl() override;

  void UpdateRoomStats(const RoomStats& stats) override;
  void AddKeyPathPoint(const KeyPathPoint& point) override;
  void SetJoinRoomUserList(const std::vector<UserInfo>& users) override;
  mav_base::Optional<uint32_t> GetAccumulatedStatsValue(
      uint32_t quality_type,
      uint64_t tinyid,
      uint32_t stream_type) const override;
  std::string ToString() const override;

  // Refers to the live report, which PrepareReport rewrites and a send clears; copy it to compare
  // before and after.
  const CompletionReport& report() const { return report_; }
  const std::vector<PathReenterRoom>& finished_reenter_paths() const {
    return finished_reenter_paths_;
  }
  // Null while no re-entry is open. SendReenterRoomReport destroys the object when it resets the
  // path, so the pointer must not be kept across that call.
  const PathReenterRoom* current_reenter_path() const {
    return current_reenter_path_.get();
  }
  mav_base::Optional<uint64_t> GetQualityValue(uint32_t type,
                                               uint64_t tinyid,
                                               uint32_t stream_type,
                                               uint32_t index) const;
  // Completes the report; false when it is not to be sent.
  bool PrepareReport();
  mavel::CopyOnWriteBuffer BuildSsoRequestPacketBuffer(
      const mavel::CopyOnWriteBuffer& payload) const;

 private:
  // One running average. The sum is 64 bits wide so that many 32-bit samples fit, and it is
  // divided only after a sample has been added.
  struct QualityItem {
    uint64_t sum = 0;
    uint32_t count = 0;
  };

  int64_t NowMs() const;
  mavel::ReliableReportChannel* channel() const;

  // Packs three numbers into one map key: type 40008, stream 3 and index 21 give 40008000 + 3 +
  // 210 = 40008213. Keys stay distinct only while stream_type is below 10 and index below 100:
  // stream 10 with index 0 would share a key with stream 0 and index 1.
  static uint32_t QualityKey(uint32_t type,
                             uint32_t stream_type,
                             uint32_t index) {
    return stream_type + type * 1000 + index * 10;
  }
  void SetQualityValue(uint32_t type,
                       uint64_t tinyid,
                       uint32_t stream_type,
                       uint32_t index,
                       uint64_t value);
  void AddQualityValue(uint32_t type,
                       uint64_t tinyid,
                       uint32_t stream_type,
                       uint32_t index,
                       uint64_t value);
  void ClearQualityValue(uint32_t type,
                         uint64_t tinyid,
                         uint32_t stream_type,
                         uint32_t index);
  uint32_t SetAndGetAvgValue(uint64_t tinyid, uint32_t key, uint32_t value);
  // The bad-network event of a sustained loss level, or 0.
  int32_t UpdateLossLevelAndGetNetEvent(uint64_t tinyid,
                                        uint32_t key,
                                        uint32_t expected,
                                        uint32_t received);

  // Key-path handlers.
  PathEnterRoom& EnterRoom();
  void HandleJoinRoomStart(uint64_t time);
  void HandleJoinRoomEnd(int32_t code, uint64_t time);
  void HandleReenterRoomEnd(int32_t code, uint64_t time);
  void HandleReenterRoomStart(int32_t reason, uint64_t time);
  void HandleMicStartEnd(int32_t code, uint64_t time);
  void HandleExitRoomStart(uint64_t time);
  void HandleReqExitRoomEnd(int32_t code, uint64_t time);
  PathRecvVideo* FindOrCreateRecvVideo(uint64_t tinyid, uint32_t stream_type);
  PathRecvVideo* FindRecvVideo(uint64_t tinyid, uint32_t stream_type);
  PathRecvAudio* FindOrCreateRecvAudio(uint64_t tinyid);
  bool IsPathRecvVideoComplete(uint64_t tinyid, uint32_t stream_type) const;
  void DoRestatPathRecvVideoIfNeeded(uint64_t tinyid, uint32_t stream_type);
  void HandleRenderFirstFrameVideo(uint64_t tinyid,
                                   uint32_t stream_type,
                                   uint64_t time);
  void HandleSubscribeVideo(uint64_t tinyid,
                            uint32_t stream_type,
                            uint64_t time);
  void HandleVideoBlockPoint(const KeyPathPoint& point);
  mav_base::Optional<uint32_t> LocalRole() const;
  void HandleVideoJitterBufferStatusChange(uint64_t tinyid,
                                           uint32_t stream_type,
                                           int64_t time,
                                           uint32_t event);
  void HandleError(int32_t code, uint64_t time);
  void CreateNewReport();
  void ClearReport();
  void FillUserInfoFromHost();
  void FillAccessEndpoint();
  std::string RoomIdText() const;

  // Statistics accumulation.
  void AccumulateBasic(uint64_t tinyid, const RoomStats& stats);
  void AccumulateLocal(uint64_t tinyid, const RoomStats& stats);
  void AccumulateRemote(const RoomStats& stats);
  void AccumulateRemoteAll(const RoomStats& stats);

  // Preparation and sending.
  void PreparePathRecvAudioReport();
  void PreparePathRecvVideoReport(uint32_t mode);
  void PrepareNtpServiceCorrectionReport();
  void PrepareRemoteVideoStats();
  bool IsUserStreamAvailable(uint64_t tinyid, uint32_t stream_type) const;
  void SendReportWithDelay(int64_t delay_ms);
  void SendReenterRoomReport();
  uint32_t NextRandom();

  // Weak because the reporter does not own the host, which may go first; code that uses it has to
  // check get() for null.
  mav_base::WeakPtr<Host> host_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  // When null, channel() falls back to the process-wide channel.
  mavel::ReliableReportChannel* const channel_for_testing_;
  const decltype(TestHooks::on_send) on_send_;
  const std::function<void()> on_discard_;

  // Filled during the session and completed in place by PrepareReport. Some fields still empty at
  // that point, such as the room id and client address, are then asked of the host.
  CompletionReport report_;
  std::unordered_map<uint64_t, std::unordered_map<uint32_t, QualityItem>>
      avg_values_;
  // The outer key is the tinyid and the inner key comes from QualityKey.
  std::unordered_map<uint64_t, std::unordered_map<uint32_t, uint64_t>>
      quality_values_;
  // A set, so a code that occurs many times is reported once, and the codes go out in ascending
  // order.
  std::set<int32_t> error_codes_;
  std::unordered_map<uint64_t, std::unordered_map<uint32_t, LevelDetector>>
      loss_detectors_;
  LevelDetector basic_level_detector_;
  bool in_background_ = false;
  int64_t background_since_ms_ = 0;
  int64_t last_connected_ms_ = 0;
  // Must stay declared after logger_ and clock_: members are initialised in declaration order and
  // this one is built from both.
  QualityScore quality_score_;
  FunctionUsingMonitor function_using_monitor_;
  // Replaced as a whole by SetJoinRoomUserList. The receive paths are checked against it to tell
  // whether a stream was available.
  std::vector<UserInfo> join_user_list_;
  // The re-entry now open, or null. SendReenterRoomReport adds the access endpoint, copies the
  // path into finished_reenter_paths_ if there is room, and resets it.
  std::unique_ptr<PathReenterRoom> current_reenter_path_;
  std::vector<PathReenterRoom> finished_reenter_paths_;
  // One entry per event, copied into the report, where the NTP step then appends entries of its
  // own.
  std::map<FunctionRequestStatsEvent, FunctionRequestStats>
      function_request_stats_;
  // The reporter's own generator, seeded once: report and request numbers
  // differ even within one second, and the process's generator is left
  // alone.
  std::mt19937 random_;

  // Kept as the last member so that it is destroyed first, which makes weak pointers to the
  // reporter null before the other members go.
  mav_base::WeakPtrFactory<CompletionReporterImpl> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_STATS_COMPLETION_REPORTER_IMPL_H_
