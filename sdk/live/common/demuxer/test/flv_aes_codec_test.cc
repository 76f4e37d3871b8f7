/*
 * Checks which parts of a stream each AES mode encrypts and that decryption gives the right bytes.
 * The expected plaintext comes from the openssl command-line tool, run on the whole blocks of
 * random data, so the codec is compared with an independent implementation. Other tests cover
 * input that must be left untouched, and the rule that each range starts at the configured IV
 * without allocating.
 */
#include "sdk/live/common/demuxer/flv_aes_codec.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace live {
namespace {

// Gives two lowercase digits a byte, high nibble first: 0x5a becomes "5a". Both the codec
// parameters and the openssl command line take keys in this form.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::vector<uint8_t> RandomBytes(std::mt19937* rng, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes)
    b = static_cast<uint8_t>((*rng)());
  return bytes;
}

// Key and IV are hex text, so 32 digits stand for 16 bytes.
AESCodecParams Params(int32_t mode, std::string key, std::string iv) {
  AESCodecParams params;
  params.mode = mode;
  params.key = std::move(key);
  params.iv = std::move(iv);
  return params;
}

// The command-line tool's decryption of `data` (whole blocks only).
bool OpensslDecrypt(const mav_base::test::TempTree& dir,
                    size_t key_bytes,
                    const std::string& key,
                    const std::string& iv,
                    const std::vector<uint8_t>& data,
                    std::vector<uint8_t>* out) {
  const std::string in =
      dir.WriteFile("in.bin", std::string(data.begin(), data.end())).value();
  const std::string result = dir.Path("out.bin").value();
  std::ostringstream command;
  // The key size picks the cipher: 16 bytes give aes-128-cbc. The -nopad option matters because
  // the input is random blocks with no padding; otherwise openssl would try to strip padding from
  // the last block and mostly fail.
  command << "openssl enc -d -aes-" << key_bytes * 8 << "-cbc -nopad -K " << key
          << " -iv " << iv << " -in " << in << " -out " << result
          << " 2>/dev/null";
  if (system(command.str().c_str()) != 0)
    return false;
  std::ifstream file(result, std::ios::binary);
  out->assign(std::istreambuf_iterator<char>(file),
              std::istreambuf_iterator<char>());
  return true;
}

// Modes 5 to 7 repeat the video choices of 1 to 3 and add AAC; 0, 4 and 8 ask for nothing.
TEST(FLVAESCodecTest, ModesSayWhatIsEncrypted) {
  // Valid as a 16-byte key and as an IV, so the answers depend on the mode alone.
  const std::string k(32, 'a');
  struct Case {
    int32_t mode;
    bool iframe;
    bool spspps;
    bool aac;
  } const kCases[] = {
      {0, false, false, false}, {1, true, true, false},
      {2, false, true, false},  {3, true, false, false},
      {4, false, false, false}, {5, true, true, true},
      {6, false, true, true},   {7, true, false, true},
      {8, false, false, false},
  };
  for (const Case& c : kCases) {
    FLVAESCodec codec(Params(c.mode, k, k));
    EXPECT_EQ(c.iframe, codec.IsNeedDecodeIFrame()) << c.mode;
    EXPECT_EQ(c.spspps, codec.IsNeedDecodeSPSPPS()) << c.mode;
    EXPECT_EQ(c.aac, codec.IsNeedDecodeAACRawData()) << c.mode;
  }
}

TEST(FLVAESCodecTest, DecryptsLikeOpensslInEveryModeAndKeySize) {
  if (system("openssl version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openssl not installed";
  mav_base::test::TempTree dir;
  // The fixed seed makes each run use the same keys and data, so a failure can be repeated.
  std::mt19937 rng(7);
  for (size_t key_bytes : {16u, 24u, 32u}) {
    for (int32_t mode : {1, 2, 3, 5, 6, 7}) {
      const std::string key = Hex(RandomBytes(&rng, key_bytes));
      const std::string iv = Hex(RandomBytes(&rng, 16));
      FLVAESCodec codec(Params(mode, key, iv));
      ASSERT_TRUE(codec.IsValid());
      // Covers exact blocks and ranges with a tail: of 20 bytes, 16 are decrypted and 4 kept; of
      // 1000, 992 and 8.
      for (size_t len : {16u, 20u, 64u, 1000u}) {
        const std::vector<uint8_t> data = RandomBytes(&rng, len);
        std::vector<uint8_t> expected;
        ASSERT_TRUE(OpensslDecrypt(
            dir, key_bytes, key, iv,
            std::vector<uint8_t>(data.begin(), data.begin() + len / 16 * 16),
            &expected));
        // The tail short of a block stays in the clear.
        expected.insert(expected.end(), data.begin() + len / 16 * 16,
                        data.end());
        // Decode works in place, so it gets a copy and the ciphertext stays available for the
        // second pass.
        std::vector<uint8_t> got = data;
        ASSERT_TRUE(codec.Decode(got.data(), got.size()));
        EXPECT_EQ(expected, got) << key_bytes << " " << mode << " " << len;
        // Each range starts the chain at the configured IV again.
        got = data;
        ASSERT_TRUE(codec.Decode(got.data(), got.size()));
        EXPECT_EQ(expected, got);
      }
    }
  }
}

// Each case must both return false and leave the buffer as it was, so a caller that ignores the
// result still holds the original bytes.
TEST(FLVAESCodecTest, DecryptsNothingWhenItCannot) {
  // A well-formed key and IV text; each case departs from a working setup in one respect. Forty
  // digits, for instance, make 20 bytes, which is no AES key size.
  const std::string k32(32, '0');
  struct Case {
    const char* name;
    AESCodecParams params;
    size_t len;
  } const kCases[] = {
      {"15 bytes", Params(5, k32, k32), 15},
      {"40-digit key", Params(5, std::string(40, '0'), k32), 32},
      {"mode 0", Params(0, k32, k32), 32},
      {"mode 4", Params(4, k32, k32), 32},
      {"non-hex key", Params(5, std::string(31, '0') + "g", k32), 32},
      {"non-hex iv", Params(5, k32, "zz" + std::string(30, '0')), 32},
  };
  for (const Case& c : kCases) {
    FLVAESCodec codec(c.params);
    std::vector<uint8_t> data(c.len, 0x5a);
    EXPECT_FALSE(codec.Decode(data.data(), data.size())) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(c.len, 0x5a), data) << c.name;
  }
  // A text with a character outside the hex digits makes the codec
  // invalid: it asks for nothing.
  FLVAESCodec codec(Params(5, std::string(30, '0') + "x0", k32));
  // The text has the right length, 32 characters, so the x alone is what makes it invalid.
  EXPECT_FALSE(codec.IsValid());
  EXPECT_FALSE(codec.IsNeedDecodeIFrame());
  EXPECT_FALSE(codec.IsNeedDecodeAACRawData());
}

// One cipher context serves the stream: each range starts the chain at
// the IV again (the same range twice decrypts the same), and a range costs
// no allocation (a fresh buffer per NAL unit once did).
TEST(FLVAESCodecTest, EachRangeStartsAtTheIVWithoutAllocating) {
  // Sixty-four digits make a 32-byte key, and 32 digits the 16-byte IV.
  const std::string key(64, 'a'), iv(32, 'b');
  FLVAESCodec codec(Params(5, key, iv));
  ASSERT_TRUE(codec.IsValid());
  // 256 whole blocks and a tail of 7 bytes.
  std::vector<uint8_t> first(4096 + 7), second;
  for (size_t i = 0; i < first.size(); ++i)
    first[i] = static_cast<uint8_t>(i * 7);
  second = first;
  const std::vector<uint8_t> clear = first;
  // This first call runs outside the counter, so the count below covers a codec already in use.
  ASSERT_TRUE(codec.Decode(first.data(), first.size()));
  {
    // The scope closes before the comparisons, so the counter spans little beyond the Decode call.
    mav_testing::ScopedAllocationCounter count;
    ASSERT_TRUE(codec.Decode(second.data(), second.size()));
    EXPECT_EQ(0, count.total());
  }
  EXPECT_EQ(first, second);
  // Rules out a Decode that reports success but changes nothing, which the equality above would
  // let through.
  EXPECT_NE(clear, first);
  // The tail past the last whole block stays in the clear.
  EXPECT_TRUE(std::equal(clear.end() - 7, clear.end(), first.end() - 7));
  // A codec that has decrypted nothing before must agree, which shows that earlier ranges leave no
  // trace in the result.
  FLVAESCodec fresh(Params(5, key, iv));
  std::vector<uint8_t> third = clear;
  ASSERT_TRUE(fresh.Decode(third.data(), third.size()));
  EXPECT_EQ(first, third);
}

}  // namespace
}  // namespace live
}  // namespace mavel
