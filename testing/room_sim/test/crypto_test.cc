/*
 * Checks the GCM, ECDH and MD5 helpers against two independent implementations run as child
 * processes: Python's cryptography package and the openssl command line. Bytes cross the process
 * boundary as hex on the command line and stdout, or as files in a temporary directory. A test
 * skips itself when its tool is missing; the refusal test needs neither.
 */
#include "testing/room_sim/crypto.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "testing/room_sim/wire.h"

namespace room_sim {
namespace {

// Captures stdout without its trailing newlines, so printed hex compares directly. `status` gets
// the raw pclose() value, 0 when the command exits with 0, or -1 when popen() fails.
std::string RunCommand(const std::string& cmd, int* status) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[512];
  // Appending `buf` stops at a NUL byte, so this suits text; binary results are read with
  // ReadFile().
  while (fgets(buf, sizeof(buf), p))
    out += buf;
  *status = pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// A file that cannot be opened yields an empty string, not an error, so callers check the size or
// the content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HavePythonCryptography() {
  return system("python3 -c 'import cryptography' > /dev/null 2>&1") == 0;
}

TEST(RoomSimCryptoTest, GcmAgreesWithPythonCryptographyBothWays) {
  if (!HavePythonCryptography())
    GTEST_SKIP() << "python3-cryptography not installed";
  const std::string key = RandomBytes(16);
  const std::string iv = RandomBytes(12);
  for (int tag_len : {8, 16}) {
    // The literal is split because "\x03abc" would be read as one hex escape: a, b and c are hex
    // digits too.
    for (std::string plain : {std::string("\x08\x01\x12\x03" "abc", 7),
                              std::string(300, 'q')}) {
      std::string sealed;
      ASSERT_TRUE(GcmSeal(key, iv, plain, tag_len, &sealed));
      EXPECT_EQ(sealed.size(), plain.size() + static_cast<size_t>(tag_len));
      const std::string args = " " + HexEncode(key) + " " + HexEncode(iv) +
                               " " + std::to_string(tag_len) + " ";
      int status = 0;
      EXPECT_EQ(RunCommand(std::string("python3 ") + ROOM_SIM_PYTHON_CHECK +
                               " open" + args + HexEncode(sealed),
                           &status),
                HexEncode(plain));
      EXPECT_EQ(status, 0);
      std::string theirs, opened;
      ASSERT_TRUE(HexDecode(RunCommand(std::string("python3 ") +
                                           ROOM_SIM_PYTHON_CHECK + " seal" +
                                           args + HexEncode(plain),
                                       &status),
                            &theirs));
      // GCM is deterministic for one key, IV and plaintext, so the two sides must agree byte for
      // byte.
      EXPECT_EQ(theirs, sealed);
      ASSERT_TRUE(GcmOpen(key, iv, theirs, tag_len, &opened));
      EXPECT_EQ(opened, plain);
      theirs.back() ^= 1;
      EXPECT_FALSE(GcmOpen(key, iv, theirs, tag_len, &opened));
    }
  }
}

TEST(RoomSimCryptoTest, GcmRefusesBadKeysTagsAndShortInput) {
  std::string out;
  // Each call breaks one limit: a 15-byte key, a 17-byte tag, then 5 bytes of input that cannot
  // even hold the 8-byte tag.
  EXPECT_FALSE(GcmSeal(std::string(15, 'k'), std::string(12, 'i'), "x", 16,
                       &out));
  EXPECT_FALSE(GcmSeal(std::string(16, 'k'), std::string(12, 'i'), "x", 17,
                       &out));
  EXPECT_FALSE(GcmOpen(std::string(16, 'k'), std::string(12, 'i'), "short",
                       8, &out));
}

TEST(RoomSimCryptoTest, EcdhAgreesWithOpensslPkeyutlDerive) {
  if (system("openssl version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "openssl not installed";
  // mkdtemp() writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/room_sim_ecdh_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string d = dir;
  int status = 0;
  RunCommand("openssl ecparam -name prime256v1 -genkey -noout -out " + d +
                 "/k.pem && openssl ec -in " + d +
                 "/k.pem -pubout -conv_form compressed -outform DER -out " +
                 d + "/k.der 2>/dev/null",
             &status);
  ASSERT_EQ(status, 0);
  const std::string der = ReadFile(d + "/k.der");
  ASSERT_GE(der.size(), 33u);
  // The DER public key ends with the point itself; compressed on P-256 that is one prefix byte
  // plus a 32-byte X, 33 in total.
  const std::string their_point = der.substr(der.size() - 33);

  std::unique_ptr<EcdhKey> mine = EcdhKey::Generate();
  ASSERT_TRUE(mine);
  const std::string point = mine->PublicPoint();
  ASSERT_EQ(point.size(), 33u);
  EXPECT_TRUE(point[0] == 2 || point[0] == 3);
  {
    // The inner scope closes the stream, which flushes the PEM before openssl reads it.
    std::ofstream pem(d + "/mine.pem");
    pem << mine->PublicPem();
  }
  RunCommand("openssl pkeyutl -derive -inkey " + d + "/k.pem -peerkey " + d +
                 "/mine.pem -out " + d + "/x.bin",
             &status);
  ASSERT_EQ(status, 0);
  const std::string x_theirs = ReadFile(d + "/x.bin");
  std::string x_mine, key;
  ASSERT_TRUE(mine->SharedX(their_point, &x_mine));
  EXPECT_EQ(x_mine, x_theirs);
  ASSERT_TRUE(mine->SharedKey(their_point, &key));
  EXPECT_EQ(key, Md5(x_theirs));
  EXPECT_EQ(key.size(), 16u);
  RunCommand("rm -rf " + d, &status);

  // A point that is not on the curve is refused.
  std::string bad = their_point;
  // A compressed point starts with 2 or 3, so a prefix of 5 is refused whatever X follows.
  bad[0] = 0x05;
  EXPECT_FALSE(mine->SharedX(bad, &x_mine));
  EXPECT_FALSE(mine->SharedX("short", &x_mine));
}

}  // namespace
}  // namespace room_sim
