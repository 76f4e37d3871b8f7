// FunctionRequestStats: the timing of one kind of tracked request (a
// signalling request or the time service): request and success counts,
// average and maximum cost, and the error codes seen. The signal manager
// keeps one per event and hands it to the completion reporter as JSON text;
// the reporter rebuilds it from that text. A value; one sequence at a time
// (the room engine's main queue).
#ifndef VEXA_STATS_FUNCTION_REQUEST_STATS_H_
#define VEXA_STATS_FUNCTION_REQUEST_STATS_H_

#include <stdint.h>

#include <map>
#include <string>

#include "base/optional.h"

namespace vexa {

// The tracked requests: signalling requests (204 ... 902) and the time
// service (1202); 0 is none.
enum FunctionRequestStatsEvent : int32_t {
  kFunctionRequestStatsEventNone = 0,
  kFunctionRequestStatsEventChangeRole = 204,
  kFunctionRequestStatsEventJoinOtherRoom = 206,
  kFunctionRequestStatsEventStartCdnPublishing = 500,
  kFunctionRequestStatsEventStartThirdPartyCdn = 502,
  kFunctionRequestStatsEventStartMixedTranscoding = 504,
  kFunctionRequestStatsEventStartPublishMediaStream = 505,
  kFunctionRequestStatsEventUpdatePublishMediaStream = 506,
  kFunctionRequestStatsEventAuxVideoSeat = 902,
  kFunctionRequestStatsEventTimeService = 1202,
};

class FunctionRequestStats {
 public:
  explicit FunctionRequestStats(
      FunctionRequestStatsEvent event = kFunctionRequestStatsEventNone);
  // The record JsonStr() wrote; any other text gives event 0.
  explicit FunctionRequestStats(const std::string& json);
  FunctionRequestStats(const FunctionRequestStats& other);
  FunctionRequestStats& operator=(const FunctionRequestStats& other);
  ~FunctionRequestStats();

  // Marks the start of a request (event not 0); returns its time, or 0.
  int64_t StartRequest();
  // Counts the running request; one that took no measurable time, or none
  // started, is not counted.
  void EndRequest(bool success);
  // The same at a given monotonic time in ms (an injected clock).
  int64_t StartRequestAt(int64_t now_ms);
  void EndRequestAt(bool success, int64_t now_ms);
  void CalculateResult(uint32_t cost_ms, bool success);

  // "event", "avg_cost_ms", "max_cost_ms", "success_count",
  // "request_count" and, with error codes, "error_code_list".
  mav_base::Optional<std::string> JsonStr() const;

  FunctionRequestStatsEvent event = kFunctionRequestStatsEventNone;
  uint32_t avg_cost_ms = 0;
  uint32_t max_cost_ms = 0;
  uint32_t request_count = 0;
  uint32_t success_count = 0;
  std::map<int32_t, int32_t> error_codes;
  uint32_t total_cost_ms = 0;
  int64_t start_ms = 0;
};

}  // namespace vexa

#endif  // VEXA_STATS_FUNCTION_REQUEST_STATS_H_
