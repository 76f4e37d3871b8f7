#include "mavel_base/cipher/zyc_rsa.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "mavel_base/cipher/test/openssl_test_keys.h"

namespace mavel {
namespace zyc_rsa_test {
namespace {

constexpr int kBits = 2048;
const size_t kBlock = test::OpensslTestKeys::BlockSize(kBits);
// The most a PKCS#1 v1.5 block of this key carries.
const size_t kMaxPayload = kBlock - 11;
// The most the openssl tool signs in one go.
constexpr size_t kToolChunk = 64;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s += static_cast<char>(b);
  return s;
}

// A k-byte block: `head`, then `ff` bytes of FF, then `tail`, padded with
// 'x' to the block size.
std::string Block(const std::string& head, size_t ff, const std::string& tail) {
  std::string block = head + std::string(ff, '\xff') + tail;
  if (block.size() < kBlock)
    block += std::string(kBlock - block.size(), 'x');
  return block.substr(0, kBlock);
}

class ZyCRSATest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new test::OpensslTestKeys;
    ASSERT_TRUE(keys_->MakeRsaKey("main", kBits));
    ASSERT_TRUE(keys_->MakeRsaKey("other", kBits));
    ASSERT_TRUE(keys_->MakeRsaKey("small", 1024));
    ASSERT_TRUE(keys_->MakeRsaKey("tiny", 512));
    ASSERT_TRUE(keys_->MakeEcKey("ec"));
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }

  static std::string Pem(const char* name) { return keys_->PublicPem(name); }

  static test::OpensslTestKeys* keys_;
};

test::OpensslTestKeys* ZyCRSATest::keys_ = nullptr;

TEST_F(ZyCRSATest, RecoversMultiBlockPayloads) {
  std::string long_payload;
  for (size_t i = 0; i < 2 * kToolChunk + 20; ++i)
    long_payload += static_cast<char>(i * 7 + 3);
  struct Case {
    const char* name;
    std::string payload;
  } const kCases[] = {
      {"one short block", "hello, configuration"},
      // Leading and inner zero bytes are data, not padding.
      {"zeros in the data", Bytes({0, 0, 'a', 0, 'b', 0})},
      {"three blocks", long_payload},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string blob;
    for (size_t at = 0; at < c.payload.size(); at += kToolChunk) {
      const std::string signed_block =
          keys_->SignPkcs1("main", c.payload.substr(at, kToolChunk));
      ASSERT_EQ(kBlock, signed_block.size());
      blob += signed_block;
    }
    const mav_base::Optional<std::string> plain =
        ZyCRSA::DecryptData(blob, Pem("main"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(c.payload, *plain);
  }
}

TEST_F(ZyCRSATest, RecoversFullBlocks) {
  // Padding of exactly eight FF leaves room for k - 11 bytes of data.
  const std::string full(kMaxPayload, 'a');
  const std::string block =
      Bytes({0, 1}) + std::string(8, '\xff') + Bytes({0}) + full;
  ASSERT_EQ(kBlock, block.size());
  const std::string signed_block = keys_->SignRaw("main", block);
  ASSERT_EQ(kBlock, signed_block.size());
  EXPECT_EQ(full + full,
            ZyCRSA::DecryptData(signed_block + signed_block, Pem("main"))
                .value_or("refused"));
}

TEST_F(ZyCRSATest, RefusesMalformedBlocks) {
  struct Case {
    const char* name;
    std::string block;
  } const kCases[] = {
      // Type 2 is encryption padding, never a signature.
      {"type 2", Block(Bytes({0, 2}), 20, Bytes({0}) + "payload")},
      {"no separator", Block(Bytes({0, 1}), kBlock - 2, "")},
      {"short FF run", Block(Bytes({0, 1}), 7, Bytes({0}) + "payload")},
      {"no leading zero", Block(Bytes({1, 1}), 20, Bytes({0}) + "payload")},
      {"no FF at all", Block(Bytes({0, 1, 0}), 0, "payload")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string blob = keys_->SignRaw("main", c.block);
    ASSERT_EQ(kBlock, blob.size());
    EXPECT_FALSE(ZyCRSA::DecryptData(blob, Pem("main")).has_value());
    // One bad block spoils a blob of good ones.
    const std::string good_blob = keys_->SignPkcs1("main", "fine");
    EXPECT_FALSE(ZyCRSA::DecryptData(good_blob + blob + good_blob, Pem("main"))
                     .has_value());
  }
}

TEST_F(ZyCRSATest, RefusesWrongBlockLengthsAndKeys) {
  const std::string blob = keys_->SignPkcs1("main", "payload");
  ASSERT_EQ(kBlock, blob.size());
  struct Case {
    const char* name;
    std::string data;
    std::string pem;
  } const kCases[] = {
      {"one byte short", blob.substr(1), Pem("main")},
      {"one byte over", blob + "x", Pem("main")},
      {"a block and a half", blob + blob.substr(0, kBlock / 2), Pem("main")},
      {"not below the modulus", std::string(kBlock, '\xff'), Pem("main")},
      {"another key", blob, Pem("other")},
      {"empty data", "", Pem("main")},
      {"empty key text", blob, ""},
      {"not a key", blob,
       "-----BEGIN PUBLIC KEY-----\n!!\n"
       "-----END PUBLIC KEY-----\n"},
      {"EC key", blob, Pem("ec")},
      {"512-bit key", keys_->SignPkcs1("tiny", "payload"), Pem("tiny")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ZyCRSA::DecryptData(c.data, c.pem).has_value());
  }
  EXPECT_FALSE(ZyCRSA::DecryptData(blob, ZyCRSA::KeyRef()).has_value());
}

TEST_F(ZyCRSATest, AcceptsKeysFrom1024Bits) {
  EXPECT_TRUE(ZyCRSA::AddPublicKey(Pem("small")));
  EXPECT_TRUE(ZyCRSA::AddPublicKey(Pem("main")));
  EXPECT_FALSE(ZyCRSA::AddPublicKey(Pem("tiny")));
  EXPECT_FALSE(ZyCRSA::AddPublicKey(Pem("ec")));
  // The same key twice works both times.
  EXPECT_TRUE(ZyCRSA::AddPublicKey(Pem("main")));

  const std::string blob = keys_->SignPkcs1("small", "from a 1024-bit key");
  ASSERT_EQ(128u, blob.size());
  EXPECT_EQ("from a 1024-bit key",
            ZyCRSA::DecryptData(blob, Pem("small")).value_or(""));
}

TEST_F(ZyCRSATest, DecodesPemWithOrWithoutMarkers) {
  const std::string pem = Pem("main");
  const std::string der = ZyCRSA::DecodePublicKey(pem);
  ASSERT_FALSE(der.empty());
  EXPECT_EQ(0x30, static_cast<uint8_t>(der[0]));

  // The body alone, with other white space.
  std::string body = pem.substr(pem.find('\n') + 1);
  body = body.substr(0, body.find("-----END"));
  std::string spaced;
  for (char c : body)
    spaced += c == '\n' ? std::string("\r\n\t ") : std::string(1, c);
  EXPECT_EQ(der, ZyCRSA::DecodePublicKey(spaced));
  // Text around the markers is ignored.
  EXPECT_EQ(der, ZyCRSA::DecodePublicKey("comment\n" + pem + "trailer"));
  EXPECT_EQ("", ZyCRSA::DecodePublicKey("-----BEGIN PUBLIC KEY-----\nQQ\n"
                                        "-----END PUBLIC KEY-----"));
}

TEST_F(ZyCRSATest, StripsOnlyRsaSubjectPublicKeyInfo) {
  const std::string der = ZyCRSA::DecodePublicKey(Pem("main"));
  const mav_base::Optional<std::string> key = ZyCRSA::StripPublicKeyHeader(der);
  ASSERT_TRUE(key.has_value());
  // 30 82 01 0A: the RSAPublicKey sequence of a 2048-bit key is the tail.
  EXPECT_EQ(0x30, static_cast<uint8_t>((*key)[0]));
  EXPECT_EQ(der.substr(der.size() - key->size()), *key);

  const std::string kRsaId =
      Bytes({0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
             0x01, 0x01, 0x05, 0x00});
  struct Case {
    const char* name;
    std::string der;
    bool ok;
    size_t fail_index;
  } const kCases[] = {
      {"empty", "", false, 0},
      {"not a sequence", Bytes({0x31, 0x10}) + kRsaId, false, 1},
      {"sequence without length", Bytes({0x30}), false, 1},
      {"EC identifier, short length", ZyCRSA::DecodePublicKey(Pem("ec")), false,
       2},
      {"wrong identifier, long length",
       Bytes({0x30, 0x82, 0x01, 0x00, 0x30, 0x0D, 0x06, 0x09, 0x2A}), false, 4},
      {"bit string tag missing", Bytes({0x30, 0x20}) + kRsaId + Bytes({0x04}),
       false, 18},
      {"ends after identifier", Bytes({0x30, 0x20}) + kRsaId, false, 18},
      {"unused bits", Bytes({0x30, 0x20}) + kRsaId + Bytes({0x03, 0x05, 0x01}),
       false, 20},
      {"minimal",
       Bytes({0x30, 0x20}) + kRsaId + Bytes({0x03, 0x03, 0x00}) + "ab", true,
       0},
      {"long bit-string length",
       Bytes({0x30, 0x20}) + kRsaId + Bytes({0x03, 0x81, 0x03, 0x00}) + "ab",
       true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t fail_index = 999;
    const mav_base::Optional<std::string> result =
        internal::StripPublicKeyHeader(c.der, &fail_index);
    EXPECT_EQ(c.ok, result.has_value());
    if (c.ok) {
      EXPECT_EQ("ab", result.value_or(""));
    } else {
      EXPECT_EQ(c.fail_index, fail_index);
    }
  }
}

TEST(ZyCRSAPaddingTest, AcceptsOnlyType1Blocks) {
  struct Case {
    const char* name;
    std::string block;
    bool ok;
    std::string payload;
  } const kCases[] = {
      {"eight FF", Bytes({0, 1}) + std::string(8, '\xff') + Bytes({0}) + "p",
       true, "p"},
      {"empty payload", Bytes({0, 1}) + std::string(9, '\xff') + Bytes({0}),
       true, ""},
      {"payload with zeros",
       Bytes({0, 1}) + std::string(8, '\xff') + Bytes({0, 0, 'a', 0}), true,
       Bytes({0, 'a', 0})},
      {"seven FF", Bytes({0, 1}) + std::string(7, '\xff') + Bytes({0}) + "pp",
       false, ""},
      {"type 2", Bytes({0, 2}) + std::string(8, '\xff') + Bytes({0}) + "p",
       false, ""},
      {"type 0", Bytes({0, 0}) + std::string(8, '\xff') + Bytes({0}) + "p",
       false, ""},
      {"no separator", Bytes({0, 1}) + std::string(12, '\xff'), false, ""},
      {"other byte ends the run",
       Bytes({0, 1}) + std::string(8, '\xff') + "\xfe" + Bytes({0}) + "p",
       false, ""},
      {"too short", Bytes({0, 1, 0}), false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string payload = "untouched";
    const bool ok = internal::RemovePkcs1Type1Padding(
        reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size(),
        &payload);
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.ok ? c.payload : std::string("untouched"), payload);
  }
}

class LineRecorder {
 public:
  void Record(const std::string& line, int severity) {
    mav_base::AutoLock lock(lock_);
    lines_.push_back(line);
  }
  bool Has(const std::string& text) {
    mav_base::AutoLock lock(lock_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

 private:
  mav_base::Lock lock_;
  std::vector<std::string> lines_;
};

TEST_F(ZyCRSATest, WarnsWithThePositionOfABadHeader) {
  LineRecorder recorder;
  const mav_logging::LogCallback callback = mav_base::BindRepeating(
      &LineRecorder::Record, mav_base::Unretained(&recorder));
  mav_logging::LoggingSettings settings;
  settings.logging_dest = mav_logging::LOG_TO_STDERR;
  settings.log_callback = &callback;
  ASSERT_TRUE(mav_logging::InitLogging(settings));

  EXPECT_FALSE(ZyCRSA::AddPublicKey(Pem("ec")));
  EXPECT_FALSE(ZyCRSA::DecryptData("data", Pem("ec")).has_value());
  EXPECT_FALSE(ZyCRSA::DecryptData("", Pem("main")).has_value());

  EXPECT_TRUE(mav_logging::InitLogging(mav_logging::LoggingSettings()));
  EXPECT_TRUE(recorder.Has("stripPublicKeyHeader failed, c_key error, idx:2"));
  EXPECT_TRUE(recorder.Has("addPublicKey failed, empty data"));
  EXPECT_TRUE(recorder.Has("decryptData failed, empty keyRef."));
  EXPECT_TRUE(recorder.Has("decryptData failed, empty data or pubKey."));
}

}  // namespace
}  // namespace zyc_rsa_test
}  // namespace mavel
