/*
 * Checks MD5 digests against known hex strings and against each other. The one-shot path (MD5Sum,
 * MD5String) and the streaming path (MD5Init, MD5Update, MD5Final on one context) must agree for
 * the same bytes. Digests are compared as lowercase hex through MD5DigestToBase16, whose own
 * formatting is checked with a hand-filled digest.
 */
#include "base/md5.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

struct DigestCase {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const DigestCase kRfc1321Cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Test, MatchesTheRfc1321TestSuite) {
  for (const auto& c : kRfc1321Cases) {
    SCOPED_TRACE(c.input);
    MD5Digest digest;
    // The length comes from strlen, so the inputs in the table must not contain a NUL byte.
    MD5Sum(c.input, strlen(c.input), &digest);
    EXPECT_EQ(MD5DigestToBase16(digest), c.digest);
    EXPECT_EQ(MD5String(c.input), c.digest);
  }
}

TEST(MD5Test, PiecewiseUpdatesGiveTheSameDigest) {
  // Pieces that cross the 64-byte block boundary at every offset.
  std::string data;
  // The cast keeps the low eight bits: i = 37 gives 259, stored as byte 3. The 300 bytes make four
  // full blocks and 44 bytes more.
  for (int i = 0; i < 300; ++i)
    data.push_back(static_cast<char>(i * 7));
  MD5Digest whole;
  MD5Sum(data.data(), data.size(), &whole);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 299u}) {
    SCOPED_TRACE(piece);
    MD5Context context;
    MD5Init(&context);
    // The last piece may be shorter: with 65 it starts at 260 and has 40 bytes left, and with 299
    // it is a single byte.
    for (size_t pos = 0; pos < data.size(); pos += piece)
      MD5Update(&context, StringPiece(data).substr(pos, piece));
    MD5Digest digest;
    MD5Final(&digest, &context);
    EXPECT_EQ(MD5DigestToBase16(digest), MD5DigestToBase16(whole));
  }
}

TEST(MD5Test, BinaryDataAndText) {
  const char kBytes[] = {'\0', '\xff', 'a', '\0'};
  MD5Digest digest;
  MD5Sum(kBytes, sizeof(kBytes), &digest);
  // Embedded NULs are digested, not treated as the end.
  EXPECT_EQ(MD5DigestToBase16(digest),
            MD5String(StringPiece(kBytes, sizeof(kBytes))));
  EXPECT_NE(MD5DigestToBase16(digest), MD5String(""));

  MD5Digest fixed;
  for (int i = 0; i < 16; ++i)
    fixed.a[i] = static_cast<unsigned char>(i * 17);
  // Multiplying by 17 repeats the hex digit: 1 gives 0x11 and 15 gives 255, or 0xff. A dropped
  // leading zero or swapped digit order would show.
  EXPECT_EQ(MD5DigestToBase16(fixed), "00112233445566778899aabbccddeeff");
}

TEST(MD5Test, ReinitialisedContextStartsOver) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, "discarded");
  MD5Init(&context);  // Resets; nothing leaks (ASan would say so).
  MD5Update(&context, "abc");
  MD5Digest digest;
  MD5Final(&digest, &context);
  EXPECT_EQ(MD5DigestToBase16(digest), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace mav_base
