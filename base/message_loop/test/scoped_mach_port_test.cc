/*
 * Checks the ownership rules of the scoped Mach holders on receive rights: when a right is freed,
 * when it is handed back, and which misuses abort. The tests ask the kernel about a port name
 * instead of trusting the holder, so they can still check it after the holder has gone.
 */
#include "base/message_loop/scoped_mach_port.h"

#include <gtest/gtest.h>

#include "shims/epoll_kqueue/mach_port.h"

namespace mav_base {
namespace {

using zy_shim::KERN_SUCCESS;
using zy_shim::mach_task_self;

bool ReceiveRightExists(zy_shim::mach_port_t port) {
  // A zero delta changes nothing and fails for a name that is gone.
  return zy_shim::mach_port_mod_refs(mach_task_self(), port,
                                     zy_shim::MACH_PORT_RIGHT_RECEIVE,
                                     0) == KERN_SUCCESS;
}

TEST(ScopedMachPortTest, ReceiverHandsTheNewRightToTheHolder) {
  zy_shim::mach_port_t name = zy_shim::MACH_PORT_NULL;
  {
    ScopedMachReceiveRight right;
    EXPECT_FALSE(right.is_valid());
    ASSERT_EQ(KERN_SUCCESS,
              zy_shim::mach_port_allocate(
                  mach_task_self(), zy_shim::MACH_PORT_RIGHT_RECEIVE,
                  ScopedMachReceiveRight::Receiver(right).get()));
    // The Receiver was a temporary of the statement above, so by now it has ended and the holder
    // has the new name.
    ASSERT_TRUE(right.is_valid());
    // A plain copy without ownership, kept to look the name up after the holder is destroyed.
    name = right.get();
    EXPECT_TRUE(ReceiveRightExists(name));
  }
  EXPECT_FALSE(ReceiveRightExists(name));
}

TEST(ScopedMachPortTest, ResetFreesTheOldValueAndReleaseKeepsIt) {
  zy_shim::mach_port_t first = zy_shim::MACH_PORT_NULL;
  zy_shim::mach_port_t second = zy_shim::MACH_PORT_NULL;
  ASSERT_EQ(KERN_SUCCESS,
            zy_shim::mach_port_allocate(
                mach_task_self(), zy_shim::MACH_PORT_RIGHT_RECEIVE, &first));
  ASSERT_EQ(KERN_SUCCESS,
            zy_shim::mach_port_allocate(
                mach_task_self(), zy_shim::MACH_PORT_RIGHT_RECEIVE, &second));
  ScopedMachReceiveRight right(first);
  right.reset(second);
  EXPECT_FALSE(ReceiveRightExists(first));
  EXPECT_EQ(second, right.release());
  EXPECT_FALSE(right.is_valid());
  EXPECT_TRUE(ReceiveRightExists(second));
  // release() left the right without an owner; this holder frees it when the test ends.
  ScopedMachReceiveRight again(second);
}

TEST(ScopedMachPortDeathTest, ResetToTheHeldValueAborts) {
  zy_shim::mach_port_t name = zy_shim::MACH_PORT_NULL;
  ASSERT_EQ(KERN_SUCCESS,
            zy_shim::mach_port_allocate(
                mach_task_self(), zy_shim::MACH_PORT_RIGHT_RECEIVE, &name));
  ScopedMachReceiveRight right(name);
  // The death statement runs in a child process, so here `right` still owns the name and frees it
  // normally. The empty pattern accepts any error output.
  EXPECT_DEATH(right.reset(name), "");
}

TEST(ScopedMachPortDeathTest, SecondReceiverIsFatal) {
  ScopedMachReceiveRight right;
  // A holder can be lent to one Receiver at a time; the second is refused while the first is
  // alive.
  EXPECT_DEATH(
      {
        ScopedMachReceiveRight::Receiver first(right);
        ScopedMachReceiveRight::Receiver second(right);
      },
      "Check failed");
}

TEST(ScopedMachPortDeathTest, DestroyedWithActiveReceiverIsFatal) {
  EXPECT_DEATH(
      {
        auto* right = new ScopedMachReceiveRight;
        // Deliberately leaked: the holder goes while lent out.
        new ScopedMachReceiveRight::Receiver(*right);
        delete right;
      },
      "ScopedGeneric destroyed with active receiver");
}

}  // namespace
}  // namespace mav_base
