/*
 * Checks the bit writer against codes worked out by hand, then checks BsCursor against the plain
 * writer. The first tests look at exact bits, word boundaries, flushing and the stop bit. The
 * overflow test surrounds short buffers with marker bytes to see that none change. The last test
 * feeds repeatable pseudo-random codes to both writers and compares their state after each span
 * and their whole buffers at the end.
 */
#include "codec/h264_encoder/bit_writer.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// Writes through `write` into a fresh buffer, then reads back the bits
// written as a '0'/'1' string.
template <typename F>
std::string Bits(F write) {
  // The non-zero fill makes bits show up that the writer should have cleared but left alone.
  std::vector<uint8_t> buf(64, 0xaa);
  TagBitStringAux bs;
  BsInit(&bs, buf.data(), static_cast<int32_t>(buf.size()));
  write(&bs);
  // Taken before the flush, which moves the position up to a whole byte and would add padding to
  // the string.
  const int32_t n = BsGetBitsPos(&bs);
  BsFlush(&bs);
  std::string out;
  for (int32_t i = 0; i < n; ++i)
    out += (buf[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return out;
}

TEST(BitWriterTest, ExpGolombCodes) {
  struct Case {
    const char* name;
    void (*write)(TagBitStringAux*);
    std::string bits;
  };
  // ue(v) writes v + 1 in binary behind one zero fewer than it has digits: 6 gives 7, 111, so
  // 00111. se(v) first maps 1, -1, -2 to 1, 2, 4, so -2 is written as ue(4), 00101. te with range
  // 1 is a single inverted bit; with a larger range it equals ue.
  const Case kCases[] = {
      {"ue0", [](TagBitStringAux* b) { BsWriteUE(b, 0); }, "1"},
      {"ue1", [](TagBitStringAux* b) { BsWriteUE(b, 1); }, "010"},
      {"ue6", [](TagBitStringAux* b) { BsWriteUE(b, 6); }, "00111"},
      {"ue255", [](TagBitStringAux* b) { BsWriteUE(b, 255); },
       "00000000100000000"},
      {"ue256", [](TagBitStringAux* b) { BsWriteUE(b, 256); },
       "00000000100000001"},
      {"se1", [](TagBitStringAux* b) { BsWriteSE(b, 1); }, "010"},
      {"se-1", [](TagBitStringAux* b) { BsWriteSE(b, -1); }, "011"},
      {"se0", [](TagBitStringAux* b) { BsWriteSE(b, 0); }, "1"},
      {"se-2", [](TagBitStringAux* b) { BsWriteSE(b, -2); }, "00101"},
      {"te1_0", [](TagBitStringAux* b) { BsWriteTE(b, 1, 0); }, "1"},
      {"te1_1", [](TagBitStringAux* b) { BsWriteTE(b, 1, 1); }, "0"},
      {"te2_1", [](TagBitStringAux* b) { BsWriteTE(b, 2, 1); }, "010"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Bits(c.write), c.bits) << c.name;
  struct Size {
    uint32_t value;
    int32_t bits;
  };
  // The size is twice the zeros plus one. The big values sit on the steps: 0x7ffffffe + 1 has 31
  // digits, giving 61 bits, and 0x7fffffff + 1 has 32, giving 63. For 0xffffffff the sum needs 33
  // digits, hence 65, and would wrap to 0 in 32 bits.
  const Size kSizes[] = {{0, 1},           {1, 3},           {2, 3},
                         {3, 5},           {6, 5},           {7, 7},
                         {255, 17},        {256, 17},        {0x7ffffffe, 61},
                         {0x7fffffff, 63}, {0xfffffffe, 63}, {0xffffffff, 65}};
  for (const Size& c : kSizes)
    EXPECT_EQ(BsSizeOfUE(c.value), c.bits) << c.value;
}

TEST(BitWriterTest, LargestUeHas63Bits) {
  const std::string bits =
      Bits([](TagBitStringAux* b) { BsWriteUE(b, 0xfffffffe); });
  // The value plus one is 0xffffffff, 32 ones, so 31 zeros come before them.
  EXPECT_EQ(bits, std::string(31, '0') + "1" + std::string(31, '1'));
}

TEST(BitWriterTest, ExactlyFullWordIsStored) {
  std::vector<uint8_t> buf(16, 0);
  TagBitStringAux bs;
  BsInit(&bs, buf.data(), 16);
  // 20 and 12 bits fill the word exactly, as 0xabcdef01. It has to be stored at once, with
  // iLeftBits back at 32 and not left at 0.
  BsWriteBits(&bs, 20, 0xabcde);
  BsWriteBits(&bs, 12, 0xf01);
  EXPECT_EQ(bs.pCurBuf, buf.data() + 4);
  EXPECT_EQ(bs.iLeftBits, 32);
  EXPECT_EQ(BsGetBytePos(&bs), 4);
  EXPECT_EQ(buf[0], 0xab);
  EXPECT_EQ(buf[3], 0x01);
  BsWrite32(&bs, 0x12345678);
  EXPECT_EQ(bs.pCurBuf, buf.data() + 8);
  EXPECT_EQ(buf[4], 0x12);
  EXPECT_EQ(buf[7], 0x78);
}

TEST(BitWriterTest, FlushAdvancesOverWrittenBytesOnly) {
  struct Case {
    int32_t bits;
    int32_t advance;
  };
  const Case kCases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {24, 3}, {25, 4}};
  for (const auto& c : kCases) {
    std::vector<uint8_t> buf(8, 0xee);
    TagBitStringAux bs;
    BsInit(&bs, buf.data(), 8);
    for (int32_t i = 0; i < c.bits; ++i)
      BsWriteOneBit(&bs, 1);
    BsFlush(&bs);
    // The pointer moves by the bits rounded up to bytes, so 9 bits advance it by 2, although a
    // whole word is stored.
    EXPECT_EQ(bs.pCurBuf - buf.data(), c.advance) << c.bits;
    EXPECT_EQ(BsGetBytePos(&bs), c.advance) << c.bits;
    // The slack word is written with zeros past the last bit.
    EXPECT_EQ(buf[3], c.bits >= 32 ? 0xff : (c.bits > 24 ? 0x80 : 0)) << c.bits;
  }
}

TEST(BitWriterTest, TrailingBitsAlignWithStopBit) {
  EXPECT_EQ(Bits([](TagBitStringAux* b) {
              BsWriteBits(b, 3, 5);
              BsRbspTrailingBits(b);
            }),
            "10110000");
  // Already aligned data still gets its stop bit, which costs a full extra byte, 10000000.
  EXPECT_EQ(Bits([](TagBitStringAux* b) {
              BsWriteBits(b, 8, 0x5a);
              BsRbspTrailingBits(b);
            }),
            "0101101010000000");
}

TEST(BitWriterTest, NothingIsStoredPastTheEndInAnyBuild) {
  // Words, single bits, long codes and flushes into buffers too small for
  // them: the writer marks the overflow and leaves the bytes behind the
  // buffer as they were.
  struct Case {
    const char* what;
    void (*write)(TagBitStringAux*);
  } const kCases[] = {
      {"words",
       [](TagBitStringAux* b) {
         for (int i = 0; i < 20; ++i)
           BsWrite32(b, 0xffffffffu);
       }},
      {"bits",
       [](TagBitStringAux* b) {
         for (int i = 0; i < 1000; ++i)
           BsWriteOneBit(b, 1);
       }},
      {"long codes",
       [](TagBitStringAux* b) {
         for (int i = 0; i < 20; ++i)
           BsWriteUE(b, 0xfffffffeu);
       }},
      {"flushes",
       [](TagBitStringAux* b) {
         for (int i = 0; i < 40; ++i) {
           BsWriteBits(b, 8, 0xff);
           BsRbspTrailingBits(b);
         }
       }},
  };
  for (const Case& c : kCases) {
    // Each writer produces at least 80 bytes, so even the largest size here must overflow; size 0
    // has no room for anything.
    for (const int size : {0, 1, 4, 7, 8, 9, 16}) {
      // BsInit is told only `size`; the 64 bytes behind it are markers that must keep 0xa5.
      std::vector<uint8_t> buf(size + 64, 0xa5);
      TagBitStringAux bs;
      BsInit(&bs, buf.data(), size);
      c.write(&bs);
      BsFlush(&bs);
      EXPECT_TRUE(bs.bOverflow) << c.what << " " << size;
      EXPECT_LE(bs.pCurBuf, bs.pEndBuf) << c.what << " " << size;
      for (size_t i = size; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0xa5) << c.what << " " << size << " byte " << i;
    }
  }
  // What fits is no overflow.
  std::vector<uint8_t> buf(8, 0);
  TagBitStringAux bs;
  BsInit(&bs, buf.data(), 8);
  BsWrite32(&bs, 1);
  BsFlush(&bs);
  EXPECT_FALSE(bs.bOverflow);
}

// One code of a random sequence: `n` bits of `value`, or ue(v) / se(v).
struct Code {
  // `n` counts only for kBits. For kSe, `value` holds the bit pattern of a signed number and is
  // cast back when written.
  enum Kind { kBits, kUe, kSe } kind;
  int32_t n;
  uint32_t value;
};

std::vector<Code> RandomCodes(uint32_t seed, int count) {
  std::vector<Code> codes;
  for (int i = 0; i < count; ++i) {
    // Unsigned wrap-around is well defined, so a seed gives the same codes on each run and a
    // failure can be repeated.
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the choice of kind is made
    // from higher ones.
    const uint32_t r = seed >> 8;
    seed = seed * 1103515245u + 12345u;
    const uint32_t v = seed ^ (seed << 13);
    switch (r % 8) {
      case 0:  // the ends of the range of n
        codes.push_back({Code::kBits, (r & 8) ? 32 : 0, (r & 8) ? v : 0});
        break;
      case 1:  // long exp-Golomb codes: more than 32 bits
        // Setting bit 16 makes the value plus one at least 65537, 17 digits, so the code has at
        // least 33 bits.
        codes.push_back({Code::kUe, 0, v | 0x10000u});
        break;
      case 2:
        codes.push_back({Code::kSe, 0, v & 0x3ff});
        break;
      case 3:
        codes.push_back({Code::kSe, 0, v});
        break;
      default: {
        const int32_t n = static_cast<int32_t>(r / 8 % 33);
        // Shifting a 32-bit one by 32 is undefined, so n == 32 takes v whole. Otherwise the mask
        // keeps the value within its n bits: n = 5 keeps v & 31.
        codes.push_back(
            {Code::kBits, n, n == 32 ? v : v & ((uint32_t{1} << n) - 1)});
        break;
      }
    }
  }
  return codes;
}

TEST(BsCursorTest, WritesWhatThePlainWriterWrites) {
  // Every split of the run of codes into cursor spans, with the plain
  // writer used between them, gives the plain writer's bytes and state.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const std::vector<Code> codes = RandomCodes(seed, 300);
    // 300 codes of at most 65 bits, plus 3 bits per span, stay below 2600 bytes: 4096 holds them
    // all, while the other sizes are there to overflow.
    for (const int32_t size : {4096, 64, 20, 9}) {
      std::vector<uint8_t> want(size + 16, 0x5a), got(size + 16, 0x5a);
      TagBitStringAux plain, fast;
      BsInit(&plain, want.data(), size);
      BsInit(&fast, got.data(), size);
      size_t i = 0;
      while (i < codes.size()) {
        // Span lengths vary from 1 to 23 with the position and seed, so cursors start at many bit
        // offsets. Seed 1 begins with spans of 2, 16 and 13 codes.
        const size_t span = 1 + (i * 7 + seed) % 23;
        {
          // The inner block ends the cursor's life before `fast` is compared or written to
          // directly.
          BsCursor out(&fast);
          for (size_t k = i; k < i + span && k < codes.size(); ++k) {
            const Code& c = codes[k];
            if (c.kind == Code::kBits)
              out.Put(c.n, c.value);
            else if (c.kind == Code::kUe)
              out.PutUE(c.value);
            else
              out.PutSE(static_cast<int32_t>(c.value));
          }
        }
        for (size_t k = i; k < i + span && k < codes.size(); ++k) {
          const Code& c = codes[k];
          if (c.kind == Code::kBits)
            BsWriteBits(&plain, c.n, c.value);
          else if (c.kind == Code::kUe)
            BsWriteUE(&plain, c.value);
          else
            BsWriteSE(&plain, static_cast<int32_t>(c.value));
        }
        i += span;
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " size " << size << " code " << i);
        // Comparing after each span stops the test at the first one that differs, which the trace
        // names, not at the final buffers.
        ASSERT_EQ(BsGetBitsPos(&fast), BsGetBitsPos(&plain));
        ASSERT_EQ(fast.uiCurBits, plain.uiCurBits);
        ASSERT_EQ(fast.bOverflow, plain.bOverflow);
        // A plain write after the span carries on from the cursor's state.
        BsWriteBits(&fast, 3, 5);
        // Both writers get the same three bits, or they would be out of step for the next span.
        BsWriteBits(&plain, 3, 5);
      }
      BsFlush(&plain);
      BsFlush(&fast);
      EXPECT_EQ(fast.bOverflow, size < 1000) << seed;
      // Whole vectors are compared, including the 16 bytes past `size`.
      EXPECT_EQ(want, got) << "seed " << seed << " size " << size;
    }
  }
}

}  // namespace
}  // namespace Qv264Enc
