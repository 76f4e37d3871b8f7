/*
 * Pins down the store kept in user defaults from two sides: values go in through Put and come back
 * both through the typed getters and through a raw look at the suite, so the stored encoding is
 * checked along with the round trip. Further tests cover conversion between types on reading,
 * removal of keys, and domain names the store cannot use. The fixture's sandbox is in place before
 * a test body creates its store.
 */
#include "mavel_base/core/persist_storage_apple.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "shims/foundation/ns_user_defaults.h"
#include "testing/console_log_capture.h"

namespace mavel {
namespace {

// Copies into a vector so that a failed comparison prints the bytes; a buffer of size zero gives
// an empty vector.
std::vector<uint8_t> BytesOf(const Buffer& buffer) {
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

class PersistStorageAppleTest : public ::testing::Test {
 protected:
  // What the suite itself holds, bypassing the store.
  std::optional<zy_shim::NSUserDefaultsObject> Raw(const std::string& domain,
                                                   const std::string& key) {
    return zy_shim::NSUserDefaults::InitWithSuiteName(domain)->ObjectForKey(
        key);
  }

  test::ScopedSandboxRoot sandbox_;
};

TEST_F(PersistStorageAppleTest, ValuesAreStoredInTheSuiteEncodings) {
  auto storage =
      mav_base::MakeRefCounted<PersistStorageApple>("com.test.apple");
  const uint8_t kBytes[] = {0x01, 0xAB};
  storage->Put("u32", static_cast<uint32_t>(4294967295u));
  storage->Put("u64", static_cast<uint64_t>(UINT64_MAX));
  storage->Put("text", std::string("hello"));
  storage->Put("bytes", Buffer(kBytes, sizeof(kBytes)));
  storage->Commit();

  using Kind = zy_shim::NSUserDefaultsObject::Kind;
  // The unsigned kind matters in the top half of the range: 4294967295 taken as a signed 32-bit
  // number would be -1.
  EXPECT_EQ(Kind::kUnsignedNumber, Raw("com.test.apple", "u32")->kind());
  EXPECT_EQ(4294967295u, Raw("com.test.apple", "u32")->number_bits());
  EXPECT_EQ(UINT64_MAX, Raw("com.test.apple", "u64")->number_bits());
  // Bytes are kept as upper-case hex text, two digits to a byte, so 0x01, 0xAB becomes 01AB. The
  // leading zero has to stay or the length would change.
  EXPECT_EQ(Kind::kString, Raw("com.test.apple", "bytes")->kind());
  EXPECT_EQ("01AB", Raw("com.test.apple", "bytes")->bytes());

  EXPECT_EQ(4294967295u, storage->GetUint32("u32").value_or(0));
  EXPECT_EQ(UINT64_MAX, storage->GetUint64("u64").value_or(0));
  EXPECT_EQ("hello", storage->GetString("text").value_or(""));
  mav_base::Optional<Buffer> bytes = storage->GetBuffer("bytes");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0xAB}), BytesOf(*bytes));
  // The keys are expected in sorted order, not in the order of the Put calls.
  EXPECT_EQ((std::vector<std::string>{"bytes", "text", "u32", "u64"}),
            storage->GetAllKeys());
}

TEST_F(PersistStorageAppleTest, ReadsConvertLikeThePlatform) {
  auto storage =
      mav_base::MakeRefCounted<PersistStorageApple>("com.test.convert");
  storage->Put("digits", std::string("4294967296"));
  storage->Put("big", static_cast<uint64_t>(0x1234567890ull));
  storage->Put("number", static_cast<uint32_t>(77));
  storage->Put("hex", std::string("0aFf"));
  storage->Put("empty", Buffer());
  struct Case {
    const char* key;
    mav_base::Optional<uint32_t> u32;
    mav_base::Optional<uint64_t> u64;
    mav_base::Optional<std::string> text;
  };
  // Reading "big" as 32 bits keeps 0x34567890 of 0x1234567890, while reading it as text gives the
  // whole value in decimal. Text that is no plain number, such as 0aFf, still yields a present 0;
  // only the key that was never written yields no value.
  const Case kCases[] = {
      // A string of digits reads as a number; 32 bits keep the low part.
      {"digits", 0u, 4294967296u, std::string("4294967296")},
      {"big", 0x34567890u, 0x1234567890u, std::string("78187493520")},
      {"number", 77u, 77u, std::string("77")},
      {"hex", 0u, 0u, std::string("0aFf")},
      {"never written", mav_base::nullopt, mav_base::nullopt,
       mav_base::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.u32, storage->GetUint32(c.key));
    EXPECT_EQ(c.u64, storage->GetUint64(c.key));
    EXPECT_EQ(c.text, storage->GetString(c.key));
  }
  // The same text also decodes as hex, in either letter case.
  EXPECT_EQ((std::vector<uint8_t>{0x0A, 0xFF}),
            BytesOf(*storage->GetBuffer("hex")));
  // An empty buffer counts as a stored value, distinct from a missing key.
  EXPECT_TRUE(storage->GetBuffer("empty").has_value());
  EXPECT_EQ(0u, storage->GetBuffer("empty")->size());
  EXPECT_FALSE(storage->GetBuffer("never written").has_value());
}

TEST_F(PersistStorageAppleTest, ClearRemovesTheKey) {
  auto storage =
      mav_base::MakeRefCounted<PersistStorageApple>("com.test.clear");
  storage->Put("a", std::string("1"));
  storage->Put("b", std::string("2"));
  storage->Clear("a");
  // Clearing an absent key must leave the other keys alone.
  storage->Clear("not there");
  EXPECT_FALSE(storage->GetString("a").has_value());
  EXPECT_EQ(std::vector<std::string>{"b"}, storage->GetAllKeys());
  EXPECT_FALSE(Raw("com.test.clear", "a").has_value());
}

TEST_F(PersistStorageAppleTest, UnusableDomainKeepsNothing) {
  const std::string kDomains[] = {"../outside", "a/b", "",
                                  std::string("\xff\xfe", 2)};
  for (const auto& domain : kDomains) {
    SCOPED_TRACE(domain);
    // Capture starts before construction, so the message is caught whether the constructor or a
    // Put logs it.
    mav_testing::CaptureConsoleLog();
    auto storage = mav_base::MakeRefCounted<PersistStorageApple>(domain);
    storage->Put("k", std::string("v"));
    storage->Put("n", static_cast<uint32_t>(1));
    const std::string log = mav_testing::GetCapturedConsoleLog();
    EXPECT_NE(std::string::npos, log.find("nothing is kept")) << log;
    EXPECT_FALSE(storage->GetString("k").has_value());
    EXPECT_FALSE(storage->GetUint32("n").has_value());
    EXPECT_TRUE(storage->GetAllKeys().empty());
  }
}

}  // namespace
}  // namespace mavel
