/*
 * Chooses the concrete pump for a thread from its MessagePumpType and keeps the factory used for
 * the UI type. Create() returns null where it has no pump to offer, so callers must check the
 * result.
 */
#include "base/message_loop/message_pump.h"

#include "base/message_loop/message_pump_kqueue.h"
#include "base/message_loop/message_pump_mac.h"

namespace mav_base {

namespace {

// Shared by all threads and read without a lock, so it has to be set before Create() can run
// elsewhere.
MessagePump::MessagePumpFactory* g_message_pump_ui_factory = nullptr;

}  // namespace

// static
void MessagePump::OverrideMessagePumpForUIFactory(MessagePumpFactory* factory) {
  g_message_pump_ui_factory = factory;
}

// static
std::unique_ptr<MessagePump> MessagePump::Create(MessagePumpType type) {
  switch (type) {
    case MessagePumpType::DEFAULT:
      return std::make_unique<MessagePumpCFRunLoop>();
    case MessagePumpType::UI:
      if (g_message_pump_ui_factory)
        return g_message_pump_ui_factory();
      return nullptr;
    case MessagePumpType::IO:
      return std::make_unique<MessagePumpKqueue>();
    case MessagePumpType::NS_RUNLOOP:
      return std::make_unique<MessagePumpNSRunLoop>();
    case MessagePumpType::CUSTOM:
      break;
  }
  return nullptr;
}

MessagePump::MessagePump() = default;
MessagePump::~MessagePump() = default;

// Ignored by default; a pump that can coalesce timers overrides this.
void MessagePump::SetTimerSlack(TimerSlack timer_slack) {}

}  // namespace mav_base
