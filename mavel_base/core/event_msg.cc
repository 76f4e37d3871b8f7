/*
 * Holds an event's main text and optional detail, and joins them into one string on request.
 */
#include "mavel_base/core/event_msg.h"

#include <utility>

namespace mavel {

// Takes the text by value and moves it in, so a caller passing a temporary pays for no copy.
EventMsg::EventMsg(std::string message) : message(std::move(message)) {}

EventMsg::EventMsg(std::string message, std::string extra)
    : message(std::move(message)), extra(std::move(extra)) {}

EventMsg::EventMsg(const EventMsg& other) = default;
EventMsg::EventMsg(EventMsg&& other) noexcept = default;
EventMsg& EventMsg::operator=(const EventMsg& other) = default;
EventMsg& EventMsg::operator=(EventMsg&& other) noexcept = default;
EventMsg::~EventMsg() = default;

std::string EventMsg::ToString() const {
  if (extra.empty())
    return message;
  std::string text;
  // Reserving the combined length first lets both appends fit in one allocation.
  text.reserve(message.size() + extra.size());
  text.append(message).append(extra);
  return text;
}

}  // namespace mavel
