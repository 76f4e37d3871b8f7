#include "vexa/stats/function_request_stats_util.h"

#include "base/strings/stringprintf.h"

namespace vexa {

FunctionRequestStatsUtil::FunctionRequestStatsUtil(Client* client)
    : client_(client) {}

FunctionRequestStatsUtil::~FunctionRequestStatsUtil() = default;

void FunctionRequestStatsUtil::BeginCompletionFunctionRequestStats(
    int32_t cmd) {
  calls_.push_back(mav_base::StringPrintf("Begin(0x%x)", cmd));
  const FunctionRequestStatsEvent event = GetRequestStatsEvent(cmd);
  if (event == kFunctionRequestStatsEventNone)
    return;
  records_.emplace(event, FunctionRequestStats(event))
      .first->second.StartRequest();
}

void FunctionRequestStatsUtil::TrackCompletionFunctionRequestStats(
    int32_t cmd,
    bool success) {
  calls_.push_back(
      mav_base::StringPrintf("Track(0x%x,%d)", cmd, success ? 1 : 0));
  const FunctionRequestStatsEvent event = GetRequestStatsEvent(cmd);
  if (event == kFunctionRequestStatsEventNone)
    return;
  FunctionRequestStats& record =
      records_.emplace(event, FunctionRequestStats(event)).first->second;
  record.EndRequest(success);
  if (client_)
    client_->OnTrackFunctionRequestStats(event, record.JsonStr().value_or(""));
}

// static
FunctionRequestStatsEvent FunctionRequestStatsUtil::GetRequestStatsEvent(
    int32_t) {
  return kFunctionRequestStatsEventNone;
}

void FunctionRequestStatsUtil::Clear() {
  records_.clear();
}

}  // namespace vexa
