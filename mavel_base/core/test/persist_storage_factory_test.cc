/*
 * Tests how the factory hands out stores: the global domain is one shared object, while other
 * domains get a new proxy per call over one shared store per domain. Reads through such a proxy
 * fall back to the global domain. The persistence test starts a second process on the same sandbox
 * and checks values in both directions, and the last test asks for one domain from several threads
 * at once.
 */
#include "mavel_base/core/persist_storage_factory.h"

#include <string.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_proxy.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "testing/child_run.h"

namespace mavel {
namespace {

constexpr char kGlobal[] = "com.mavel.storage.global";

// Another run of the app on the same sandbox: reads the parent's value
// through a domain and writes values of its own.
MAV_TEST_CHILD(PersistStorageChild) {
  // The root must be set before the first GetStorage call, so that this process works on the
  // parent's sandbox.
  zy_shim::SetSandboxRoot(getenv("PERSIST_CHILD_ROOT"));
  scoped_refptr<PersistStorage> domain =
      PersistStorageFactory::GetStorage("com.test.child");
  // The parent writes this key to the global domain only, so finding it here shows the fallback
  // working across processes.
  const bool saw = domain->GetString("Mavel.setting.log.path").value_or("") ==
                   "Documents/log";
  domain->Put("child.value", static_cast<uint64_t>(1234567890123ull));
  PersistStorageFactory::GetStorage(kGlobal)->Put(
      "last_pts_time", static_cast<uint32_t>(4242));
  // The exit code carries the result back; the parent expects 0.
  return saw ? 0 : 1;
}
class PersistStorageFactoryTest : public ::testing::Test {
 protected:
  test::ScopedSandboxRoot sandbox_;
};

TEST_F(PersistStorageFactoryTest, GlobalDomainIsOneObject) {
  EXPECT_STREQ(kGlobal, PersistStorageFactory::kGlobalDomain);
  PersistStorageFactory::Initialize();
  // A repeated Initialize must be harmless.
  PersistStorageFactory::Initialize();
  scoped_refptr<PersistStorage> a = PersistStorageFactory::GetStorage(kGlobal);
  scoped_refptr<PersistStorage> b = PersistStorageFactory::GetStorage(kGlobal);
  EXPECT_EQ(a.get(), b.get());
  // Same length and bytes only: a longer or shorter text is another domain.
  scoped_refptr<PersistStorage> longer =
      PersistStorageFactory::GetStorage(std::string(kGlobal) + ".x");
  // sizeof counts the terminating NUL, so this name is one byte longer than the global one. A
  // comparison that stops at the first NUL would wrongly take the two as equal.
  scoped_refptr<PersistStorage> embedded_nul =
      PersistStorageFactory::GetStorage(std::string(kGlobal, sizeof(kGlobal)));
  EXPECT_NE(a.get(), longer.get());
  EXPECT_NE(a.get(), embedded_nul.get());
}

TEST_F(PersistStorageFactoryTest, ProxiesOfADomainShareOneStore) {
  scoped_refptr<PersistStorage> first =
      PersistStorageFactory::GetStorage("com.test.factory");
  scoped_refptr<PersistStorage> second =
      PersistStorageFactory::GetStorage("com.test.factory");
  EXPECT_NE(first.get(), second.get());
  // The cast is valid because a domain other than the global one is served by a proxy.
  EXPECT_EQ(static_cast<PersistStorageProxy*>(first.get())->domain_storage(),
            static_cast<PersistStorageProxy*>(second.get())->domain_storage());
  first->Put("written by first", std::string("yes"));
  EXPECT_EQ("yes", second->GetString("written by first").value_or(""));
}

TEST_F(PersistStorageFactoryTest, DomainReadsFallBackToTheGlobalDomain) {
  scoped_refptr<PersistStorage> global =
      PersistStorageFactory::GetStorage(kGlobal);
  scoped_refptr<PersistStorage> domain =
      PersistStorageFactory::GetStorage("com.mavel.vexa.1400000001");
  global->Put("com.mavel.vexa.enablesHevcByServer", static_cast<uint32_t>(1));
  EXPECT_EQ(
      1u, domain->GetUint32("com.mavel.vexa.enablesHevcByServer").value_or(0));
  // A stored 0 is a real value and must hide the global 1. The default of 9 below tells a stored 0
  // from a missing value.
  domain->Put("com.mavel.vexa.enablesHevcByServer", static_cast<uint32_t>(0));
  EXPECT_EQ(
      0u, domain->GetUint32("com.mavel.vexa.enablesHevcByServer").value_or(9));
  EXPECT_EQ(
      1u, global->GetUint32("com.mavel.vexa.enablesHevcByServer").value_or(9));
}

TEST_F(PersistStorageFactoryTest, ValuesPersistAcrossProcesses) {
  scoped_refptr<PersistStorage> global =
      PersistStorageFactory::GetStorage(kGlobal);
  global->Put("Mavel.setting.log.path", std::string("Documents/log"));
  // Committed before the child starts, so that the value is there for it to read.
  global->Commit();

  const pid_t child = mav_testing::SpawnChildRun(
      "PersistStorageChild", {"PERSIST_CHILD_ROOT=" + sandbox_.root()});
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, mav_testing::WaitForChildRun(child));
  EXPECT_EQ(1234567890123ull,
            PersistStorageFactory::GetStorage("com.test.child")
                ->GetUint64("child.value")
                .value_or(0));
  // This store object existed before the child ran, so it must pick up a value that another
  // process wrote later.
  EXPECT_EQ(4242u, global->GetUint32("last_pts_time").value_or(0));
}

TEST_F(PersistStorageFactoryTest, ManyThreadsGetAndWriteStores) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<PersistStorage*> stores(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread gets its own copy of t and writes only its own slot of the presized vector, so
    // the slots need no lock.
    threads.emplace_back([t, &stores] {
      scoped_refptr<PersistStorage> storage =
          PersistStorageFactory::GetStorage("com.test.threads");
      stores[t] =
          static_cast<PersistStorageProxy*>(storage.get())->domain_storage();
      storage->Put("thread" + std::to_string(t), static_cast<uint32_t>(t));
    });
  }
  for (auto& thread : threads)
    thread.join();
  // Only the addresses are compared; the pointers hold no reference and are not followed.
  for (int t = 1; t < kThreads; ++t)
    EXPECT_EQ(stores[0], stores[t]);
  // One key per thread: a lost write would leave fewer than four.
  EXPECT_EQ(static_cast<size_t>(kThreads),
            PersistStorageFactory::GetStorage("com.test.threads")
                ->GetAllKeys()
                .size());
}

}  // namespace
}  // namespace mavel
