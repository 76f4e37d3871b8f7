/*
 * Maps signal commands to events and times each event in its own record. Begin and Track translate
 * their command through the same table, so a request and its answer meet in one record; Track then
 * ends the timing and passes the whole updated record to the client. Both take the time from
 * NowMs, so start and end share one clock.
 */
#include "vexa/stats/function_request_stats_util.h"

namespace vexa {

FunctionRequestStatsUtil::FunctionRequestStatsUtil(Client* client)
    : client_(client) {}

FunctionRequestStatsUtil::~FunctionRequestStatsUtil() = default;

int64_t FunctionRequestStatsUtil::NowMs() const {
  if (!tick_clock_)
    return mav_base::TimeTicks::NowMs();
  return (tick_clock_->NowTicks() - mav_base::TimeTicks()).InMilliseconds();
}

FunctionRequestStats& FunctionRequestStatsUtil::GetReportStats(
    FunctionRequestStatsEvent event) {
  // emplace leaves an existing record untouched, so its counters carry on. The reference stays
  // valid while other events are added, until Clear.
  return stats_.emplace(event, FunctionRequestStats(event)).first->second;
}

void FunctionRequestStatsUtil::BeginCompletionFunctionRequestStats(
    int32_t cmd) {
  const FunctionRequestStatsEvent event = GetRequestStatsEvent(cmd);
  if (event == kFunctionRequestStatsEventNone)
    return;
  // Commands of one event share one start time: a second begin before the answer restarts the
  // timing.
  GetReportStats(event).StartRequestAt(NowMs());
}

void FunctionRequestStatsUtil::TrackCompletionFunctionRequestStats(
    int32_t cmd,
    bool success) {
  const FunctionRequestStatsEvent event = GetRequestStatsEvent(cmd);
  if (event == kFunctionRequestStatsEventNone)
    return;
  FunctionRequestStats& record = GetReportStats(event);
  // Begun by 0x2017 at 1000 and answered by 0x2018 at 1120, the cost is 120. Without a running
  // request nothing is counted, yet the unchanged record is still reported.
  record.EndRequestAt(success, NowMs());
  if (!client_)
    return;
  // Absent only when the writer fails: then there is nothing to report.
  if (const mav_base::Optional<std::string> json = record.JsonStr())
    client_->OnTrackFunctionRequestStats(event, *json);
}

// static
FunctionRequestStatsEvent FunctionRequestStatsUtil::GetRequestStatsEvent(
    int32_t cmd) {
  // No command leads to the time service event.
  switch (cmd) {
    case 0x2005:
    case 0x2006:
      return kFunctionRequestStatsEventAuxVideoSeat;
    case 0x2017:
    case 0x2018:
      return kFunctionRequestStatsEventJoinOtherRoom;
    case 0x201D:
    case 0x201E:
    case 0x203D:
    case 0x203E:
      return kFunctionRequestStatsEventChangeRole;
    case 0x2021:
    case 0x2022:
      return kFunctionRequestStatsEventStartThirdPartyCdn;
    case 0x2025:
    case 0x2026:
      return kFunctionRequestStatsEventStartMixedTranscoding;
    case 0x2029:
    case 0x202A:
      return kFunctionRequestStatsEventStartCdnPublishing;
    case 0x2033:
    case 0x2034:
      return kFunctionRequestStatsEventStartPublishMediaStream;
    case 0x2035:
    case 0x2036:
      return kFunctionRequestStatsEventUpdatePublishMediaStream;
    default:
      return kFunctionRequestStatsEventNone;
  }
}

void FunctionRequestStatsUtil::Clear() {
  // Running starts are lost too: an answer that comes later finds a fresh record and is not
  // counted.
  stats_.clear();
}

}  // namespace vexa
