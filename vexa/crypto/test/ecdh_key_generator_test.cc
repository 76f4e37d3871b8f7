/*
 * Checks EcdhKeyGenerator by playing both ends of a key agreement: two generators swap public keys
 * and must arrive at the same secret. Two encodings are covered, the bare curve point that
 * GenerateSharedKey takes and the DER SubjectPublicKeyInfo that ComputeRawSecret takes. A
 * generator must have made its own public key before it can derive anything. Many failure cases
 * preload the output with a marker string, which shows whether a refused call wrote to it.
 */
#include "vexa/crypto/ecdh_key_generator.h"

#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/strings/string_number_conversions.h"

namespace vexa {
namespace ecdh_key_generator_test {
namespace {

// The generator point of P-256, uncompressed.
const char kGeneratorHex[] =
    "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
    "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";

// A bad literal is reported by EXPECT_TRUE and the test runs on, because the ASSERT macros need a
// function that returns void.
std::string FromHex(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(mav_base::HexStringToString(hex, &out));
  return out;
}

TEST(EcdhKeyGeneratorTest, TwoGeneratorsAgree) {
  EcdhKeyGenerator a;
  EcdhKeyGenerator b;
  std::string a_public, b_public;
  ASSERT_TRUE(a.GenereatePublicKey(&a_public));
  ASSERT_TRUE(b.GenereatePublicKey(&b_public));
  // A compressed point is a prefix for the parity of y, 0x02 for even or 0x03 for odd, then the 32
  // bytes of x: 33 bytes.
  for (const std::string* p : {&a_public, &b_public}) {
    ASSERT_EQ(p->size(), 33u);
    EXPECT_TRUE((*p)[0] == 0x02 || (*p)[0] == 0x03);
  }
  EXPECT_NE(a_public, b_public);
  std::string a_shared, b_shared;
  ASSERT_TRUE(a.GenerateSharedKey(&a_shared, b_public));
  ASSERT_TRUE(b.GenerateSharedKey(&b_shared, a_public));
  EXPECT_EQ(a_shared.size(), 16u);
  EXPECT_EQ(a_shared, b_shared);
}

TEST(EcdhKeyGeneratorTest, SubjectPublicKeyInfosAgreeOnTheRawSecret) {
  EcdhKeyGenerator a;
  EcdhKeyGenerator b;
  std::string a_der, b_der;
  ASSERT_TRUE(a.GenerateSubjectPublicKeyInfo(&a_der));
  ASSERT_TRUE(b.GenerateSubjectPublicKeyInfo(&b_der));
  EXPECT_EQ(a_der.size(), 91u);
  // In DER, 0x30 opens a SEQUENCE and 0x59 is its length, 89; with these two bytes the whole is
  // 91.
  EXPECT_EQ(a_der.substr(0, 2), std::string("\x30\x59"));
  std::string a_secret, b_secret;
  ASSERT_TRUE(a.ComputeRawSecret(b_der, &a_secret));
  ASSERT_TRUE(b.ComputeRawSecret(a_der, &b_secret));
  EXPECT_EQ(a_secret.size(), 32u);
  EXPECT_EQ(a_secret, b_secret);

  // Another curve, a cut key and no key at all are refused.
  EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp384r1");
  ASSERT_TRUE(p384);
  // Starting from a null pointer, i2d_PUBKEY allocates the buffer itself, so it goes back through
  // OPENSSL_free once copied.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(p384, &der);
  ASSERT_GT(length, 0);
  const std::string p384_der(reinterpret_cast<char*>(der), length);
  OPENSSL_free(der);
  EVP_PKEY_free(p384);
  std::string secret = "untouched";
  EXPECT_FALSE(a.ComputeRawSecret(p384_der, &secret));
  // The outer length still promises 89 bytes, but only 58 follow it.
  EXPECT_FALSE(a.ComputeRawSecret(b_der.substr(0, 60), &secret));
  EXPECT_FALSE(a.ComputeRawSecret("", &secret));
  EcdhKeyGenerator none;
  EXPECT_FALSE(none.ComputeRawSecret(b_der, &secret));
  EXPECT_EQ(secret, "untouched");
}

TEST(EcdhKeyGeneratorTest, RefusesPointsOffTheCurve) {
  std::string off_curve = FromHex(kGeneratorHex);
  // The last byte of y goes from 0xF5 to 0xF4. For one x the curve has only y and its negative, so
  // the new point cannot lie on it.
  off_curve[64] ^= 1;  // y + 1 or y - 1
  // The length fits a compressed point and the prefix an uncompressed one, so the two have to be
  // checked together.
  std::string compressed_as_uncompressed = FromHex(kGeneratorHex).substr(0, 33);
  std::string hybrid = FromHex(kGeneratorHex);
  hybrid[0] = 0x06;
  struct Case {
    const char* name;
    std::string point;
  } const kCases[] = {
      {"empty", ""},
      {"infinity", std::string(1, '\0')},
      {"off the curve", off_curve},
      {"33 bytes with prefix 04", compressed_as_uncompressed},
      {"hybrid form", hybrid},
      {"too long", FromHex(kGeneratorHex) + "x"},
      {"x past the field", FromHex("02FFFFFFFF00000001000000000000000000000000"
                                   "FFFFFFFFFFFFFFFFFFFFFFFF")},
  };
  EcdhKeyGenerator generator;
  std::string own;
  // The key pair is made first, so that the refusals below come from the peer point and not from a
  // missing key.
  ASSERT_TRUE(generator.GenereatePublicKey(&own));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string shared = "untouched";
    EXPECT_FALSE(generator.GenerateSharedKey(&shared, c.point));
    EXPECT_EQ(shared, "untouched");
  }
  // The generator itself is a valid peer, in both forms.
  std::string shared;
  EXPECT_TRUE(generator.GenerateSharedKey(&shared, FromHex(kGeneratorHex)));
  std::string compressed = FromHex(kGeneratorHex).substr(0, 33);
  compressed[0] = 0x03;  // y of the generator is odd
  std::string shared_compressed;
  EXPECT_TRUE(generator.GenerateSharedKey(&shared_compressed, compressed));
  EXPECT_EQ(shared, shared_compressed);
}

TEST(EcdhKeyGeneratorTest, NoKeyPairNoSharedKey) {
  EcdhKeyGenerator generator;
  std::string shared = "untouched";
  EXPECT_FALSE(generator.GenerateSharedKey(&shared, FromHex(kGeneratorHex)));
  EXPECT_EQ(shared, "untouched");
}

TEST(EcdhKeyGeneratorTest, GenerateAgainstAServerKey) {
  EcdhKeyGenerator server;
  std::string server_public;
  ASSERT_TRUE(server.GenereatePublicKey(&server_public));
  const std::string server_hex =
      mav_base::HexEncode(server_public.data(), server_public.size());

  std::string shared, client_public;
  ASSERT_TRUE(EcdhKeyGenerator::Generate(server_hex, &shared, &client_public));
  std::string server_shared;
  ASSERT_TRUE(server.GenerateSharedKey(&server_shared, client_public));
  EXPECT_EQ(shared, server_shared);

  struct Case {
    const char* name;
    std::string hex;
    bool public_written;
  } const kCases[] = {
      {"odd length", server_hex.substr(1), true},
      {"not hex", "zz" + server_hex.substr(2), true},
      {"empty", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bad_shared = "stale";
    std::string bad_public;
    // The server key has 66 hex digits; the first case drops one and the second keeps the count
    // but breaks two digits. The client key is written although the call fails, so only the return
    // value tells a caller that there is no shared key.
    EXPECT_FALSE(EcdhKeyGenerator::Generate(c.hex, &bad_shared, &bad_public));
    EXPECT_TRUE(bad_shared.empty());
    EXPECT_EQ(bad_public.size(), 33u);
  }
  // Hex of a point that is not on the curve: false, shared key untouched.
  std::string off = FromHex(kGeneratorHex);
  off[64] ^= 1;
  std::string untouched = "stale";
  std::string pub;
  // This text decodes well, so it is the point that is refused. The old shared key then stays in
  // place, unlike in the cases above, and must not be read after a false.
  EXPECT_FALSE(EcdhKeyGenerator::Generate(mav_base::HexEncode(off.data(),
                                                              off.size()),
                                          &untouched, &pub));
  EXPECT_EQ(untouched, "stale");
}

}  // namespace
}  // namespace ecdh_key_generator_test
}  // namespace vexa
