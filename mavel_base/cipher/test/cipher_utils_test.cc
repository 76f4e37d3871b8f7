#include "mavel_base/cipher/cipher_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "mavel_base/cipher/test/openssl_test_keys.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {
namespace {

std::string ToString(const CopyOnWriteBuffer& buffer) {
  return buffer.empty() ? std::string()
                        : std::string(buffer.cdata<char>(), buffer.size());
}

TEST(CipherUtilsTest, Base64RoundTrips) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i)
    all_bytes += static_cast<char>(i);
  struct Case {
    std::string bytes;
    const char* text;
  } const kCases[] = {
      // RFC 4648 test vectors.
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {all_bytes, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes.size());
    const mav_base::Optional<std::string> text =
        CipherUtils::Base64Encoded(CopyOnWriteBuffer(c.bytes));
    ASSERT_TRUE(text.has_value());
    if (c.text) {
      EXPECT_EQ(c.text, *text);
    }
    EXPECT_EQ(std::string::npos, text->find('\n'));
    EXPECT_EQ(c.bytes,
              ToString(CipherUtils::Base64Decoded(CopyOnWriteBuffer(*text))));
  }
  EXPECT_FALSE(CipherUtils::Base64Encoded(CopyOnWriteBuffer()).has_value());
}

TEST(CipherUtilsTest, Base64DecodedSkipsUnknownCharacters) {
  struct Case {
    const char* text;
    const char* bytes;  // null: refused, an empty buffer
  } const kCases[] = {
      {"Zm9v\nYmFy\r\n", "foobar"},
      {"Zm9v YmFy", "foobar"},
      {"  Zm9vYg==\n", "foob"},
      {"Zm*9v#Ym!Fy", "foobar"},
      {"Zm9", nullptr},
      {"Zm9vY", nullptr},
      {"Zm9v=", nullptr},
      {"Z===", nullptr},
      {"Zm=v", nullptr},
      {"", nullptr},
      {"!!!", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const CopyOnWriteBuffer decoded =
        CipherUtils::Base64Decoded(CopyOnWriteBuffer(std::string(c.text)));
    EXPECT_EQ(c.bytes ? c.bytes : "", ToString(decoded));
  }
}

TEST(CipherUtilsTest, RsaPublicDecryptRecoversSignedBlocks) {
  test::OpensslTestKeys keys;
  ASSERT_TRUE(keys.MakeRsaKey("k", 1024));
  const std::string pem = keys.PublicPem("k");
  const std::string blob =
      keys.SignPkcs1("k", "first part;") + keys.SignPkcs1("k", "second part");
  ASSERT_EQ(256u, blob.size());

  EXPECT_EQ("first part;second part", ToString(CipherUtils::RsaPublicDecrypt(
                                          CopyOnWriteBuffer(blob), pem)));
  // A slice that shares the storage decrypts the same.
  const CopyOnWriteBuffer padded(std::string("xx") + blob);
  EXPECT_EQ("first part;second part", ToString(CipherUtils::RsaPublicDecrypt(
                                          padded.Slice(2, blob.size()), pem)));

  // Failures give an empty buffer.
  EXPECT_TRUE(
      CipherUtils::RsaPublicDecrypt(CopyOnWriteBuffer(blob.substr(0, 200)), pem)
          .empty());
  EXPECT_TRUE(CipherUtils::RsaPublicDecrypt(CopyOnWriteBuffer(), pem).empty());
  EXPECT_TRUE(
      CipherUtils::RsaPublicDecrypt(CopyOnWriteBuffer(blob), "").empty());
  EXPECT_TRUE(
      CipherUtils::RsaPublicDecrypt(CopyOnWriteBuffer(blob), pem + "\xff\xfe")
          .empty());
}

}  // namespace
}  // namespace mavel
