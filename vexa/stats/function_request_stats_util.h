// FunctionRequestStatsUtil: times the room operations that travel as
// signal requests, one FunctionRequestStats per event, and hands each
// finished record to its client. So far no command maps to an event, so
// only the calls are recorded (for the signal manager's tests); the event
// table comes with the completion report. Owned by the signal manager and
// used on its sequence.
#ifndef VEXA_STATS_FUNCTION_REQUEST_STATS_UTIL_H_
#define VEXA_STATS_FUNCTION_REQUEST_STATS_UTIL_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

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

  // `client` (not owned) may be null.
  explicit FunctionRequestStatsUtil(Client* client);
  FunctionRequestStatsUtil(const FunctionRequestStatsUtil&) = delete;
  FunctionRequestStatsUtil& operator=(const FunctionRequestStatsUtil&) = delete;
  ~FunctionRequestStatsUtil();

  void BeginCompletionFunctionRequestStats(int32_t cmd);
  void TrackCompletionFunctionRequestStats(int32_t cmd, bool success);
  // 0 (none) for every command so far.
  static FunctionRequestStatsEvent GetRequestStatsEvent(int32_t cmd);
  void Clear();

  const std::vector<std::string>& calls() const { return calls_; }

 private:
  Client* const client_;
  std::map<int32_t, FunctionRequestStats> records_;
  std::vector<std::string> calls_;
};

}  // namespace vexa

#endif  // VEXA_STATS_FUNCTION_REQUEST_STATS_UTIL_H_
