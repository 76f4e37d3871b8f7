/*
 * Tests the proxy that layers a domain store over a global one. Reads try the domain first and
 * then the global store, whereas writes, clears and key listings concern the domain alone. The
 * tests keep handles to both underlying stores, so they can see where a value really landed.
 */
#include "mavel_base/core/persist_storage_proxy.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_apple.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"

namespace mavel {
namespace {

class PersistStorageProxyTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so the sandbox comes first, then the two stores,
  // and last the proxy that is built from them.
  PersistStorageProxyTest()
      : global_(mav_base::MakeRefCounted<PersistStorageApple>("test.global")),
        domain_(mav_base::MakeRefCounted<PersistStorageApple>("test.domain")),
        proxy_(
            mav_base::MakeRefCounted<PersistStorageProxy>(global_, domain_)) {}

  test::ScopedSandboxRoot sandbox_;
  scoped_refptr<PersistStorage> global_;
  scoped_refptr<PersistStorage> domain_;
  scoped_refptr<PersistStorage> proxy_;
};

TEST_F(PersistStorageProxyTest, ReadsFallBackToTheGlobalStoreForEveryType) {
  const uint8_t kBytes[] = {0x01, 0xAB};
  global_->Put("u32", static_cast<uint32_t>(1));
  global_->Put("u64", static_cast<uint64_t>(2));
  global_->Put("text", std::string("global"));
  global_->Put("bytes", Buffer(kBytes, sizeof(kBytes)));

  EXPECT_EQ(1u, proxy_->GetUint32("u32").value_or(0));
  EXPECT_EQ(2u, proxy_->GetUint64("u64").value_or(0));
  EXPECT_EQ("global", proxy_->GetString("text").value_or(""));
  EXPECT_EQ(2u, proxy_->GetBuffer("bytes")->size());
  // A key missing from both stores gives no value.
  EXPECT_FALSE(proxy_->GetString("nowhere").has_value());
  // The global keys do not belong to the domain.
  EXPECT_TRUE(proxy_->GetAllKeys().empty());

  // The domain's own values win and land in the domain only.
  proxy_->Put("u32", static_cast<uint32_t>(10));
  proxy_->Put("u64", static_cast<uint64_t>(20));
  proxy_->Put("text", std::string("domain"));
  // One byte here against two in the global store, so the size alone tells which store answered.
  proxy_->Put("bytes", Buffer(kBytes, 1));
  proxy_->Commit();
  EXPECT_EQ(10u, proxy_->GetUint32("u32").value_or(0));
  EXPECT_EQ(20u, proxy_->GetUint64("u64").value_or(0));
  EXPECT_EQ("domain", proxy_->GetString("text").value_or(""));
  EXPECT_EQ(1u, proxy_->GetBuffer("bytes")->size());
  // Read directly, since through the proxy the domain's value would hide any change to the global
  // one.
  EXPECT_EQ(1u, global_->GetUint32("u32").value_or(0));
  EXPECT_EQ("global", global_->GetString("text").value_or(""));
  EXPECT_EQ((std::vector<std::string>{"bytes", "text", "u32", "u64"}),
            proxy_->GetAllKeys());
  EXPECT_EQ(proxy_->GetAllKeys(), domain_->GetAllKeys());
}

TEST_F(PersistStorageProxyTest, ClearRemovesFromTheDomainOnly) {
  global_->Put("key", std::string("global"));
  proxy_->Put("key", std::string("domain"));
  proxy_->Clear("key");
  // With the domain's value gone, the global value shows through again, so a cleared key can still
  // read as present.
  EXPECT_EQ("global", proxy_->GetString("key").value_or(""));
  EXPECT_EQ("global", global_->GetString("key").value_or(""));
  // Only the domain store itself can show that the key was removed.
  EXPECT_FALSE(domain_->GetString("key").has_value());
}

}  // namespace
}  // namespace mavel
