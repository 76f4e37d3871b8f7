/*
 * Times requests one after another, keeps running figures about them, and turns the record into
 * JSON and back. A start stores a time, the matching end turns the difference into a cost, and
 * CalculateResult folds that into the counters. start_ms links the two calls: 0 means nothing is
 * running, so an end without a start changes nothing. The string constructor reads what JsonStr
 * writes, so the key names in both must agree.
 */
#include "vexa/stats/function_request_stats.h"

#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/time/time.h"
#include "base/values.h"

namespace vexa {

namespace {

constexpr int kJsonDepth = 200;

// A member that is a signed 32-bit integer; larger numbers read as other
// kinds and do not count.
bool FindInt(const mav_base::Value& dict, const char* key, int* out) {
  const mav_base::Optional<int> v = dict.FindIntKey(key);
  if (!v)
    return false;
  *out = *v;
  return true;
}

// A member that is an unsigned 32-bit integer (the counters JsonStr writes).
bool FindUInt(const mav_base::Value& dict, const char* key, uint32_t* out) {
  const mav_base::Value* v = dict.FindKey(key);
  // A number may be held as either kind, so both are accepted; a negative one such as -1 is
  // refused before it could turn into a huge counter.
  if (!v || !(v->is_uint32() || (v->is_int() && v->GetInt() >= 0)))
    return false;
  *out = v->GetUint32();
  return true;
}

}  // namespace

FunctionRequestStats::FunctionRequestStats(FunctionRequestStatsEvent event)
    : event(event) {}

FunctionRequestStats::FunctionRequestStats(const std::string& json) {
  mav_base::Optional<mav_base::Value> root =
      mav_base::JSONReader::Read(json, mav_base::JSON_PARSE_RFC, kJsonDepth);
  if (!root || !root->is_dict())
    return;
  // Values go into locals first, so a missing or mistyped key leaves the whole record at its
  // defaults instead of half filled.
  int read_event;
  uint32_t counters[4];
  // The order here fixes which index each counter is read from below; change both together.
  static const char* const kCounters[] = {"avg_cost_ms", "max_cost_ms",
                                          "request_count", "success_count"};
  if (!FindInt(*root, "event", &read_event))
    return;
  for (size_t i = 0; i < 4; ++i) {
    if (!FindUInt(*root, kCounters[i], &counters[i]))
      return;
  }
  event = static_cast<FunctionRequestStatsEvent>(read_event);
  avg_cost_ms = counters[0];
  max_cost_ms = counters[1];
  request_count = counters[2];
  success_count = counters[3];
  // total_cost_ms and start_ms are not part of the text and keep their zero defaults.
  error_codes.clear();
  const mav_base::Value* list = root->FindListKey("error_code_list");
  if (!list)
    return;
  for (const mav_base::Value& element : list->GetList()) {
    if (!element.is_dict())
      continue;
    int code;
    int count;
    // An entry needs both numbers, otherwise it is skipped and the rest still load. If a code
    // appears twice, the later count wins.
    if (FindInt(element, "error_code", &code) &&
        FindInt(element, "error_code_count", &count)) {
      error_codes[code] = count;
    }
  }
}

FunctionRequestStats::FunctionRequestStats(const FunctionRequestStats& other) =
    default;
FunctionRequestStats& FunctionRequestStats::operator=(
    const FunctionRequestStats& other) = default;
FunctionRequestStats::~FunctionRequestStats() = default;

int64_t FunctionRequestStats::StartRequest() {
  return StartRequestAt(mav_base::TimeTicks::NowMs());
}

void FunctionRequestStats::EndRequest(bool success) {
  EndRequestAt(success, mav_base::TimeTicks::NowMs());
}

int64_t FunctionRequestStats::StartRequestAt(int64_t now_ms) {
  if (event == kFunctionRequestStatsEventNone)
    return 0;
  // A second start before the end replaces the first time, so the cost runs from the latest start.
  start_ms = now_ms;
  return start_ms;
}

void FunctionRequestStats::EndRequestAt(bool success, int64_t now_ms) {
  if (event == kFunctionRequestStatsEventNone || start_ms == 0)
    return;
  // Started at 1000 and ended at 1250, a request costs 250; ended at 1000 it adds nothing, but
  // start_ms is still reset below.
  if (now_ms > start_ms) {
    const int64_t cost = now_ms - start_ms;
    CalculateResult(
        cost > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(cost),
        success);
  }
  start_ms = 0;
}

void FunctionRequestStats::CalculateResult(uint32_t cost_ms, bool success) {
  total_cost_ms += cost_ms;
  if (cost_ms > max_cost_ms)
    max_cost_ms = cost_ms;
  request_count += 1;
  // The count is raised first, so the first request divides by 1. Costs of 100 and 201 give 301 /
  // 2 = 150, the fraction dropped.
  avg_cost_ms = total_cost_ms / request_count;
  if (success)
    success_count += 1;
}

mav_base::Optional<std::string> FunctionRequestStats::JsonStr() const {
  mav_base::Value dict(mav_base::Value::Type::DICTIONARY);
  dict.SetIntKey("event", static_cast<int>(event));
  // Widened to 64 bits because an unsigned counter can exceed what an int holds.
  dict.SetKey("avg_cost_ms",
              mav_base::Value(static_cast<int64_t>(avg_cost_ms)));
  dict.SetKey("max_cost_ms",
              mav_base::Value(static_cast<int64_t>(max_cost_ms)));
  dict.SetKey("success_count",
              mav_base::Value(static_cast<int64_t>(success_count)));
  dict.SetKey("request_count",
              mav_base::Value(static_cast<int64_t>(request_count)));
  // The list is left out when there are no codes, which the string constructor accepts.
  if (!error_codes.empty()) {
    mav_base::Value list(mav_base::Value::Type::LIST);
    for (const auto& [code, count] : error_codes) {
      mav_base::Value entry(mav_base::Value::Type::DICTIONARY);
      entry.SetIntKey("error_code", code);
      entry.SetIntKey("error_code_count", count);
      list.Append(std::move(entry));
    }
    dict.SetKey("error_code_list", std::move(list));
  }
  std::string json;
  if (!mav_base::JSONWriter::Write(dict, &json))
    return mav_base::nullopt;
  return json;
}

}  // namespace vexa
