#include "kora/sip/sipx/secret_mask.h"

#include "gtest/gtest.h"

namespace kora {
namespace sipx {
namespace {

TEST(SecretMaskTest, MasksTheCredentialValuesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } const kCases[] = {
      {"X-Vexa-USERSIG: abc\r\n", "X-Vexa-USERSIG: ******\r\n"},
      {"x-vexa-usersig:abc", "x-vexa-usersig: ******"},
      {"X-VEXA-PRIVATEMAPKEY : k1\n", "X-VEXA-PRIVATEMAPKEY : ******\n"},
      {"recv 1: X-Vexa-UserSig: s3cr3t", "recv 1: X-Vexa-UserSig: ******"},
      {"X-Vexa-USERID: 42\r\n", "X-Vexa-USERID: 42\r\n"},
      {"XX-Vexa-USERSIG: a", "XX-Vexa-USERSIG: a"},
      {"X-Vexa-USERSIG is not a header", "X-Vexa-USERSIG is not a header"},
      {"X-Vexa-USERSIG: a\r\n  folded\r\nX-Other: b\r\n  c\r\n",
       "X-Vexa-USERSIG: ******\r\n ******\r\nX-Other: b\r\n  c\r\n"},
      // The earliest credential name counts: a value carrying the other
      // name's text is masked from its own start.
      {"X-Vexa-PRIVATEMAPKEY: q\rX-Vexa-USERSIG: s",
       "X-Vexa-PRIVATEMAPKEY: ******"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SecretMask::MaskText(c.in), c.out);
  }
}

TEST(SecretMaskTest, LineMaskerFollowsFoldingAcrossCalls) {
  SecretMask::LineMasker masker;
  EXPECT_EQ(masker.Mask("X-Vexa-PRIVATEMAPKEY: part1"),
            "X-Vexa-PRIVATEMAPKEY: ******");
  EXPECT_EQ(masker.Mask("\tpart2"), " ******");
  EXPECT_EQ(masker.Mask("Via: x"), "Via: x");
  EXPECT_EQ(masker.Mask(" not secret"), " not secret");
  EXPECT_TRUE(SecretMask::IsSecretHeader("x-vexa-privatemapkey"));
  EXPECT_FALSE(SecretMask::IsSecretHeader("X-Vexa-USERID"));
}

}  // namespace
}  // namespace sipx
}  // namespace kora
