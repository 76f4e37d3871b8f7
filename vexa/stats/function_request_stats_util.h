// FunctionRequestStatsUtil: times the room operations that the application
// starts and that travel as signal requests (aux-video seat, role change,
// cross-room link, CDN publishing, cloud mixing, publish-media-stream start
// and update), one FunctionRequestStats per event, and hands each record to
// its client as JSON after every finished request. Owned by the signal
// manager and used on its sequence only.
#ifndef VEXA_STATS_FUNCTION_REQUEST_STATS_UTIL_H_
#define VEXA_STATS_FUNCTION_REQUEST_STATS_UTIL_H_

#include <stdint.h>

#include <map>
#include <string>

#include "base/time/tick_clock.h"
#include "vexa/stats/function_request_stats.h"

namespace vexa {

class FunctionRequestStatsUtil {
 public:
  class Client {
   public:
    virtual void OnTrackFunctionRequestStats(int32_t event,
                                             const std::string& json) = 0;
    virtual ~Client() = default;
  };

  // `client` (not owned) may be null: records are kept, nothing reported.
  explicit FunctionRequestStatsUtil(Client* client);
  FunctionRequestStatsUtil(const FunctionRequestStatsUtil&) = delete;
  FunctionRequestStatsUtil& operator=(const FunctionRequestStatsUtil&) = delete;
  ~FunctionRequestStatsUtil();

  // The request of `cmd` starts running (its task runs).
  void BeginCompletionFunctionRequestStats(int32_t cmd);
  // `cmd` (an answer, or the request that timed out) ends its request.
  void TrackCompletionFunctionRequestStats(int32_t cmd, bool success);
  // A request and its answer map to one event; untracked commands to 0.
  static FunctionRequestStatsEvent GetRequestStatsEvent(int32_t cmd);
  // The event's record, made when absent.
  FunctionRequestStats& GetReportStats(FunctionRequestStatsEvent event);
  void Clear();

  // The monotonic clock of the timings (null: the system's).
  void SetTickClockForTesting(const mav_base::TickClock* clock) {
    tick_clock_ = clock;
  }

 private:
  int64_t NowMs() const;

  Client* const client_;
  const mav_base::TickClock* tick_clock_ = nullptr;
  std::map<FunctionRequestStatsEvent, FunctionRequestStats> stats_;
};

}  // namespace vexa

#endif  // VEXA_STATS_FUNCTION_REQUEST_STATS_UTIL_H_
