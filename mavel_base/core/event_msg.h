// EventMsg: the text that travels with an event code from a media module to
// its observer, and on into logs and the app's callbacks: a main text and an
// optional detail. A plain value, copied along with the event; no locking.
#ifndef MAVEL_BASE_CORE_EVENT_MSG_H_
#define MAVEL_BASE_CORE_EVENT_MSG_H_

#include <string>

namespace mavel {

struct EventMsg {
  explicit EventMsg(std::string message);
  EventMsg(std::string message, std::string extra);
  EventMsg(const EventMsg& other);
  EventMsg(EventMsg&& other) noexcept;
  EventMsg& operator=(const EventMsg& other);
  EventMsg& operator=(EventMsg&& other) noexcept;
  ~EventMsg();

  // The message immediately followed by the detail. No separator is put
  // between them: producers write any separator into the texts.
  std::string ToString() const;

  std::string message;
  // Empty when the event has no detail.
  std::string extra;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_EVENT_MSG_H_
