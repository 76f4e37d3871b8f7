#include "base/threading/thread_id_name_manager.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

#include "base/threading/platform_thread.h"

namespace mav_base {
namespace {

ThreadIdNameManager* Manager() {
  return ThreadIdNameManager::GetInstance();
}

TEST(ThreadIdNameManagerTest, RegisteredThreadKeepsItsFullName) {
  const std::string kName(70, 'n');
  std::string seen_before;
  std::string seen_after;
  std::string seen_by_id;
  std::string seen_after_removal;
  std::thread([&] {
    const PlatformThreadId id = PlatformThread::CurrentId();
    const pthread_t handle = pthread_self();
    Manager()->RegisterThread(handle, id);
    seen_before = Manager()->GetNameForCurrentThread();
    Manager()->SetName(kName);
    seen_after = Manager()->GetNameForCurrentThread();
    seen_by_id = Manager()->GetName(id);
    Manager()->RemoveName(handle, id);
    seen_after_removal = Manager()->GetName(id);
  }).join();
  EXPECT_EQ("", seen_before);
  EXPECT_EQ(kName, seen_after);
  EXPECT_EQ(kName, seen_by_id);
  EXPECT_EQ("", seen_after_removal);
}

TEST(ThreadIdNameManagerTest, InternedNamesStayValid) {
  const char* first = nullptr;
  const char* second = nullptr;
  for (const char** out : {&first, &second}) {
    std::thread([out] {
      Manager()->RegisterThread(pthread_self(), PlatformThread::CurrentId());
      Manager()->SetName("interned_twice");
      *out = Manager()->GetNameForCurrentThread();
      Manager()->RemoveName(pthread_self(), PlatformThread::CurrentId());
    }).join();
  }
  // One copy per name, never freed.
  EXPECT_EQ(first, second);
  EXPECT_STREQ("interned_twice", first);
}

// A thread the manager was never told of (as the main thread) is recorded
// as the main process's thread.
TEST(ThreadIdNameManagerTest, UnregisteredThreadBecomesTheMainName) {
  PlatformThreadId id = kInvalidThreadId;
  std::thread([&id] {
    id = PlatformThread::CurrentId();
    Manager()->SetName("stand_in_main");
  }).join();
  EXPECT_STREQ("stand_in_main", Manager()->GetName(id));
}

// The kernel reuses ids: removing an old handle keeps the newer thread's
// id entry.
TEST(ThreadIdNameManagerTest, RemoveKeepsIdOfAnotherHandle) {
  std::thread([] {
    const PlatformThreadId id = PlatformThread::CurrentId();
    const pthread_t handle = pthread_self();
    Manager()->RegisterThread(handle, id);
    Manager()->SetName("current_owner");
    // A stale handle with the same id.
    Manager()->RemoveName(static_cast<pthread_t>(handle + 1), id);
    EXPECT_STREQ("current_owner", Manager()->GetName(id));
    Manager()->RemoveName(handle, id);
  }).join();
}

}  // namespace
}  // namespace mav_base
