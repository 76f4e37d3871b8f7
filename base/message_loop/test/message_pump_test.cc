/*
 * Checks which pump class MessagePump::Create() returns for each type, and that the UI type
 * depends on a factory installed for the whole process. The table test needs that factory to be
 * absent, so the other test removes the one it installs.
 */
#include "base/message_loop/message_pump.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/message_loop/message_pump_kqueue.h"
#include "base/message_loop/message_pump_mac.h"

namespace mav_base {
namespace {

// A kqueue pump is easy to tell from a missing one, which is what the UI type gives without a
// factory.
std::unique_ptr<MessagePump> MakeKqueuePump() {
  return std::make_unique<MessagePumpKqueue>();
}

TEST(MessagePumpTest, CreateMakesThePumpOfEachType) {
  struct Case {
    MessagePumpType type;
    // Also called with null, since several types yield no pump; a dynamic_cast of null is null, so
    // the class checks then fail.
    bool (*is_expected)(MessagePump* pump);
  };
  const Case kCases[] = {
      {MessagePumpType::DEFAULT,
       [](MessagePump* pump) {
         return dynamic_cast<MessagePumpCFRunLoop*>(pump) != nullptr;
       }},
      // No UI factory is installed.
      {MessagePumpType::UI, [](MessagePump* pump) { return pump == nullptr; }},
      // Threads of type 2 bring their own factory.
      {MessagePumpType::CUSTOM,
       [](MessagePump* pump) { return pump == nullptr; }},
      {MessagePumpType::IO,
       [](MessagePump* pump) {
         return dynamic_cast<MessagePumpKqueue*>(pump) != nullptr;
       }},
      {MessagePumpType::NS_RUNLOOP,
       [](MessagePump* pump) {
         return dynamic_cast<MessagePumpNSRunLoop*>(pump) != nullptr;
       }},
      {static_cast<MessagePumpType>(7),
       [](MessagePump* pump) { return pump == nullptr; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    std::unique_ptr<MessagePump> pump = MessagePump::Create(c.type);
    EXPECT_TRUE(c.is_expected(pump.get()));
  }
}

TEST(MessagePumpTest, InstalledUIFactoryMakesTypeOnePumps) {
  MessagePump::OverrideMessagePumpForUIFactory(&MakeKqueuePump);
  std::unique_ptr<MessagePump> pump = MessagePump::Create(MessagePumpType::UI);
  // Removed before the expectation, so the table test sees no factory whichever test runs first.
  MessagePump::OverrideMessagePumpForUIFactory(nullptr);
  EXPECT_NE(nullptr, dynamic_cast<MessagePumpKqueue*>(pump.get()));
}

}  // namespace
}  // namespace mav_base
