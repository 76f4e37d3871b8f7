// CompletionReporter: gathers one room session into its completion report
// (the key-path points of the session and the room statistics of every
// heartbeat) and sends it, with the reports of automatic re-entries, to the
// quality-report service over the process-wide "completion_report" channel.
//
// The room engine makes one reporter per engine with Create and calls it on
// its main queue only; the reporter reads the signal manager through the
// narrow Host interface below and takes no lock.
#ifndef VEXA_STATS_COMPLETION_REPORTER_H_
#define VEXA_STATS_COMPLETION_REPORTER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/data_report/https/reliable_report_channel.h"
#include "mavel_base/log/online_logger.h"
#include "net/base/ip_endpoint.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_type.h"
#include "vexa/internal/user_info.h"
#include "vexa/stats/room_stats.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

inline constexpr char kCompletionReportChannelName[] = "completion_report";

// The process-wide channel of completion and re-entry reports: made on first
// use (any thread) aimed at the environment's completion-report URL, never
// destroyed. The engine initialises it and re-aims it when the environment
// changes.
mavel::ReliableReportChannel* GetCompletionReportChannel();

class CompletionReporter {
 public:
  // What the reporter reads of the signal manager. Called on the engine's
  // main queue only.
  class Host {
   public:
    // The parts of the join parameters the report names.
    struct JoinParams {
      uint32_t app_id = 0;
      std::string user_id;
      uint32_t role = 0;
      uint32_t room_id = 0;
      std::string str_room_id;
      // The two scene modes; 1 is the plain scene of each.
      uint32_t room_scene = 0;
      uint32_t app_scene = 0;
      uint32_t recv_mode = 0;
    };

    virtual ~Host() = default;

    virtual JoinParams GetJoinParams() const = 0;
    virtual uint64_t GetTinyid() const = 0;
    virtual mav_base::Optional<mav_net::IPEndPoint> GetAccessEndpoint()
        const = 0;
    // The client address the access server saw, as it reported it.
    virtual mav_base::Optional<uint32_t> GetClientAddress() const = 0;
    virtual internal::PlatformSettings GetPlatformSettings() const = 0;
    virtual std::string GetRemoteUserId(uint64_t tinyid) const = 0;
    virtual bool IsDataFlagSet(uint64_t tinyid, uint32_t stream_type) const = 0;
    virtual void ClearFunctionRequestStatsCache() = 0;
    // Whether `state` publishes `stream_type` unmuted.
    virtual bool IsStreamAvailable(MediaState state,
                                   uint32_t stream_type) const;
  };

  // What tests and the probe replace; null members take the defaults.
  struct TestHooks {
    const mav_base::TickClock* clock = nullptr;
    // Not owned; must outlive the reporter.
    mavel::ReliableReportChannel* channel = nullptr;
    // Told of every packet given to the channel: "report" or "reenter",
    // the delay, the serialized report and the packet around it.
    std::function<void(const char* kind,
                       int64_t delay_ms,
                       const mavel::CopyOnWriteBuffer& payload,
                       const mavel::CopyOnWriteBuffer& packet)>
        on_send;
    // Told of every report discarded as unfinished.
    std::function<void()> on_discard;
  };

  static std::unique_ptr<CompletionReporter> Create(
      mav_base::WeakPtr<Host> host,
      scoped_refptr<mavel::OnlineLogger> logger);
  static std::unique_ptr<CompletionReporter> CreateForTesting(
      mav_base::WeakPtr<Host> host,
      scoped_refptr<mavel::OnlineLogger> logger,
      const TestHooks& hooks);

  virtual void UpdateRoomStats(const RoomStats& stats) = 0;
  virtual void AddKeyPathPoint(const KeyPathPoint& point) = 0;
  virtual void SetJoinRoomUserList(const std::vector<UserInfo>& users) = 0;
  // Quality types 40008 and 40009 of a remote stream; nothing otherwise.
  virtual mav_base::Optional<uint32_t> GetAccumulatedStatsValue(
      uint32_t quality_type,
      uint64_t tinyid,
      uint32_t stream_type) const = 0;
  virtual ~CompletionReporter() = default;
  virtual std::string ToString() const = 0;
};

}  // namespace vexa

#endif  // VEXA_STATS_COMPLETION_REPORTER_H_
