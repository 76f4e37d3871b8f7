/*
 * Checks that the service thread runs an I/O loop under its fixed name, by posting one task to it
 * and reading back what the task saw.
 */
#include "base/task/thread_pool/service_thread.h"

#include <string>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/message_loop_current.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

TEST(ServiceThreadTest, IsANamedIoThread) {
  // The interval is 3540 seconds, one minute short of an hour.
  EXPECT_EQ(TimeDelta::FromSeconds(59 * 60), ServiceThread::kHeartbeatInterval);
  ServiceThread service_thread(nullptr, RepeatingClosure());
  EXPECT_EQ("ThreadPoolServiceThread", service_thread.thread_name());
  ASSERT_TRUE(
      service_thread.StartWithOptions(Thread::Options(MessagePumpType::IO, 0)));

  WaitableEvent ran;
  std::string name;
  bool io_loop = false;
  service_thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](WaitableEvent* ran, std::string* name, bool* io_loop) {
                       *name = PlatformThread::GetName();
                       *io_loop = MessageLoopCurrentForIO::IsSet();
                       // Signalled last, because the test thread reads both results once its wait
                       // returns.
                       ran->Signal();
                     },
                     &ran, &name, &io_loop));
  // ASSERT ends the test on a timeout, before results that may still be unwritten are read.
  ASSERT_TRUE(ran.TimedWait(TimeDelta::FromSeconds(10)));
  EXPECT_EQ("ThreadPoolServiceThread", name);
  EXPECT_TRUE(io_loop);
  service_thread.Stop();
  EXPECT_FALSE(service_thread.IsRunning());
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
