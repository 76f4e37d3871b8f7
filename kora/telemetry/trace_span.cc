#include "kora/telemetry/trace_span.h"

#include <algorithm>
#include <utility>

namespace kora {

TraceSpan::TraceSpan(SpanData data, std::shared_ptr<Processor> processor)
    : trace_id_(data.trace_id),
      span_id_(data.span_id),
      data_(std::move(data)),
      processor_(std::move(processor)) {}

TraceSpan::~TraceSpan() {
  End();
}

void TraceSpan::AddEvent(const std::string& name) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!ended_)
    data_.events.push_back(SpanEventData{WallClockNowNs(), name});
}

void TraceSpan::SetStatus(SpanStatus status, const std::string& description) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (ended_)
    return;
  data_.status = status;
  data_.status_message = description;
}

void TraceSpan::SetAttribute(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (ended_)
    return;
  // The attribute list may be shared with records already handed out.
  auto next = data_.attributes
                  ? std::make_shared<TelemetryAttributes>(*data_.attributes)
                  : std::make_shared<TelemetryAttributes>();
  auto it = std::find_if(next->begin(), next->end(),
                         [&](const auto& entry) { return entry.first == key; });
  if (it != next->end())
    it->second = value;
  else
    next->emplace_back(key, value);
  data_.attributes = std::move(next);
}

void TraceSpan::End() {
  SpanData finished;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (ended_)
      return;
    ended_ = true;
    data_.end_ns = WallClockNowNs();
    finished = std::move(data_);
  }
  if (processor_)
    processor_->OnEnd(std::move(finished));
}

}  // namespace kora
