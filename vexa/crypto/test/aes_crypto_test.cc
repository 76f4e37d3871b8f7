/*
 * Tests AesCrypto with fixed vectors, with bad parameters and altered input, and with output into
 * the caller's memory. The vector tests compare sealed bytes with known text and open that same
 * text again. The others seal their own data first, then change it or open it in place. Several
 * reuse one object after a refused open, so they also check that a failure does not spoil its
 * contexts.
 */
#include "vexa/crypto/aes_crypto.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings/string_number_conversions.h"

namespace vexa {
namespace aes_crypto_test {
namespace {

// Empty text skips the converter and gives an empty vector. Bad hex marks the test as failed but
// does not stop it.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::string bytes;
  EXPECT_TRUE(hex.empty() || mav_base::HexStringToString(hex, &bytes));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Results are compared as text, so the expected strings have to use upper-case digits.
std::string ToHex(const mavel::BufferT<uint8_t>& b) {
  return mav_base::HexEncode(b.data(), b.size());
}

// The published AES-128-GCM vectors with the all-zero key and nonce.
TEST(AesCryptoTest, SealsKnownVectorsAndOpensThem) {
  struct Case {
    std::string plain;
    uint64_t tag_length;
    std::string sealed;
  } const kCases[] = {
      {"", 16, "58E2FCCEFA7E3061367F1D57A4E7455A"},
      {"00000000000000000000000000000000", 16,
       "0388DACE60B6A392F328C2B971B2FE78AB6E47D42CEC13BDF53A67B21257BDDF"},
      // A short tag is the full tag's prefix.
      {"00000000000000000000000000000000", 8,
       "0388DACE60B6A392F328C2B971B2FE78AB6E47D42CEC13BD"},
      {"", 4, "58E2FCCE"},
  };
  const std::vector<uint8_t> key(16, 0);
  const std::vector<uint8_t> iv(12, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sealed);
    // The tag length is fixed at construction, so each case needs its own object.
    AesCrypto aes(key.data(), key.size(), c.tag_length);
    ASSERT_TRUE(aes.usable());
    const std::vector<uint8_t> plain = FromHex(c.plain);
    mavel::BufferT<uint8_t> out;
    ASSERT_TRUE(aes.Encrypt(iv.data(), plain.data(), plain.size(), &out));
    EXPECT_EQ(ToHex(out), c.sealed);
    // Opens the expected bytes, not `out`, so Decrypt is checked independently of what Encrypt
    // produced.
    const std::vector<uint8_t> sealed = FromHex(c.sealed);
    mavel::BufferT<uint8_t> opened;
    ASSERT_TRUE(aes.Decrypt(iv.data(), sealed.data(), sealed.size(), &opened));
    EXPECT_EQ(ToHex(opened), c.plain);
  }
}

// The published AES-256-GCM vectors with the all-zero key and nonce.
TEST(AesCryptoTest, SealsWithA32ByteKeyAsAes256) {
  struct Case {
    std::string plain;
    std::string sealed;
  } const kCases[] = {
      {"", "530F8AFBC74536B9A963B4F1C4CB738B"},
      {"00000000000000000000000000000000",
       "CEA7403D4D606B6E074EC5D3BAF39D18D0D1C8A799996BF0265B98B5D48AB919"},
  };
  const std::vector<uint8_t> key(32, 0);
  const std::vector<uint8_t> iv(12, 0);
  // One object serves both cases: the second seals and opens after the first has ended with a
  // refused tag.
  AesCrypto aes(key.data(), key.size(), 16);
  ASSERT_TRUE(aes.usable());
  for (const auto& c : kCases) {
    const std::vector<uint8_t> plain = FromHex(c.plain);
    mavel::BufferT<uint8_t> out;
    ASSERT_TRUE(aes.Encrypt(iv.data(), plain.data(), plain.size(), &out));
    EXPECT_EQ(ToHex(out), c.sealed);
    std::vector<uint8_t> sealed = FromHex(c.sealed);
    mavel::BufferT<uint8_t> opened;
    ASSERT_TRUE(aes.Decrypt(iv.data(), sealed.data(), sealed.size(), &opened));
    EXPECT_EQ(ToHex(opened), c.plain);
    // The last byte belongs to the tag, so the ciphertext is intact and only the tag check can
    // refuse it.
    sealed.back() ^= 1;
    EXPECT_FALSE(aes.Decrypt(iv.data(), sealed.data(), sealed.size(), &opened));
  }
}

TEST(AesCryptoTest, RefusesKeysTagsAndTexts) {
  const std::vector<uint8_t> key(16, 7);
  const std::vector<uint8_t> iv(12, 1);
  // The accepted rows hold both ends of the tag range, 4 and 16, and both key sizes; 3 and 17 lie
  // just outside. A 24-byte key is a valid AES size but is refused here.
  struct Case {
    size_t key_length;
    uint64_t tag_length;
    bool usable;
  } const kCases[] = {
      {16, 4, true},  {16, 16, true},  {16, 3, false},  {16, 1, false},
      {16, 0, false}, {16, 17, false}, {15, 8, false},  {0, 8, false},
      {32, 16, true}, {24, 16, false}, {33, 16, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.key_length << "/" << c.tag_length);
    std::vector<uint8_t> k(c.key_length, 7);
    AesCrypto aes(k.data(), k.size(), c.tag_length);
    EXPECT_EQ(aes.usable(), c.usable);
    mavel::BufferT<uint8_t> out;
    // Five bytes of `key` merely serve as text. An unusable object has to fail the call itself,
    // not just report its state.
    EXPECT_EQ(aes.Encrypt(iv.data(), key.data(), 5, &out), c.usable);
  }

  AesCrypto aes(key.data(), key.size(), 8);
  mavel::BufferT<uint8_t> sealed;
  // 3 bytes of text and an 8-byte tag make 11 sealed bytes: indexes 0 to 2 are ciphertext, 3 to 10
  // the tag. The length 7 tried below is one short of a tag.
  ASSERT_TRUE(aes.Encrypt(iv.data(), key.data(), 3, &sealed));
  mavel::BufferT<uint8_t> out;
  // Shorter than the tag; a flipped bit of text or tag; another nonce.
  EXPECT_FALSE(aes.Decrypt(iv.data(), sealed.data(), 7, &out));
  for (size_t i = 0; i < sealed.size(); ++i) {
    SCOPED_TRACE(i);
    sealed.data()[i] ^= 0x01;
    EXPECT_FALSE(aes.Decrypt(iv.data(), sealed.data(), sealed.size(), &out));
    // Undoes the flip, so that each pass differs from the sealed bytes in one bit and the final
    // Decrypt gets them whole.
    sealed.data()[i] ^= 0x01;
  }
  const std::vector<uint8_t> other_iv(12, 2);
  EXPECT_FALSE(
      aes.Decrypt(other_iv.data(), sealed.data(), sealed.size(), &out));
  // Success with the untouched input shows that the refusals above came from the changes made, not
  // from a broken object.
  EXPECT_TRUE(aes.Decrypt(iv.data(), sealed.data(), sealed.size(), &out));
}

// Open writes the text straight to the caller's memory, the sealed bytes'
// own included; a failed open (a wrong tag) leaves the context fit for the
// next packet.
TEST(AesCryptoTest, OpensIntoTheCallersBufferAndInPlace) {
  for (size_t key_length :
       {AesCrypto::kKeyLength, AesCrypto::kAes256KeyLength}) {
    SCOPED_TRACE(key_length);
    const std::vector<uint8_t> key(key_length, 9);
    const std::vector<uint8_t> iv(12, 4);
    AesCrypto aes(key.data(), key.size(), 8);
    // Covers a tag with no text, a partial block, and whole 16-byte blocks: 160 bytes are 10 of
    // them, 1200 are 75.
    for (size_t length : {size_t{0}, size_t{1}, size_t{160}, size_t{1200}}) {
      SCOPED_TRACE(length);
      std::vector<uint8_t> text(length);
      for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<uint8_t>(i * 7);
      mavel::BufferT<uint8_t> sealed;
      ASSERT_TRUE(aes.Encrypt(iv.data(), text.data(), length, &sealed));

      std::vector<uint8_t> wrong(sealed.data(), sealed.data() + sealed.size());
      wrong.back() ^= 0x80;
      // The spare byte keeps the vector non-empty, so `out.data()` points at real storage even for
      // length 0.
      std::vector<uint8_t> out(length + 1);
      EXPECT_FALSE(aes.Open(iv.data(), wrong.data(), wrong.size(), out.data()));

      ASSERT_TRUE(
          aes.Open(iv.data(), sealed.data(), sealed.size(), out.data()));
      EXPECT_EQ(text, std::vector<uint8_t>(out.begin(), out.begin() + length));
      // Comes last because it overwrites the ciphertext in `sealed`, which the open before it
      // still needs. Only the first `length` bytes are text afterwards, so the comparison stops
      // there.
      ASSERT_TRUE(
          aes.Open(iv.data(), sealed.data(), sealed.size(), sealed.data()));
      EXPECT_EQ(text,
                std::vector<uint8_t>(sealed.data(), sealed.data() + length));
    }
  }
}

}  // namespace
}  // namespace aes_crypto_test
}  // namespace vexa
