// queues: makes the main queue and the business queues 101, 700 and 306
// through the thread manager, runs a task on each and prints, one line per
// queue, "<id> <name> <os name>": the name the queue's thread carries and
// what the system shows for it (/proc/self/task/<tid>/comm, at most 15
// bytes).
#include <stdio.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "mavel_base/core/thread_manager.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

using core::ZyThreadManager;

constexpr int kTimeoutSeconds = 30;

struct QueueThread {
  std::string name;
  mav_base::PlatformThreadId tid = 0;
};

std::string SystemThreadName(mav_base::PlatformThreadId tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

int RunQueues(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("queues");

  struct Entry {
    int id;
    std::shared_ptr<mavel::DispatchQueue> queue;
  };
  const std::vector<Entry> entries = {
      {ZyThreadManager::kMainQueue, ZyThreadManager::GetMainQueue()},
      {ZyThreadManager::kAudioPreprocessQueue,
       ZyThreadManager::GetAudioPreprocessTaskQueue()},
      {ZyThreadManager::kLowPriorityQueue,
       ZyThreadManager::GetLowPriorityTaskQueue()},
      {ZyThreadManager::kDecoderQueue,
       ZyThreadManager::GetInstance()->GetTaskQueue(
           ZyThreadManager::kDecoderQueue, 0,
           ZyThreadManager::QueueCreationOptions())},
  };

  for (const Entry& entry : entries) {
    QueueThread thread;
    mav_base::WaitableEvent done;
    entry.queue->RunAsync(FROM_HERE, std::function<void()>([&] {
                            thread.name = mav_base::PlatformThread::GetName();
                            thread.tid = mav_base::PlatformThread::CurrentId();
                            done.Signal();
                          }));
    if (!done.TimedWait(mav_base::TimeDelta::FromSeconds(kTimeoutSeconds))) {
      fprintf(stderr, "queues: queue %d did not run its task\n", entry.id);
      return 1;
    }
    printf("%d %s %s\n", entry.id, thread.name.c_str(),
           SystemThreadName(thread.tid).c_str());
  }
  fflush(stdout);
  return 0;
}

}  // namespace kora_probe
