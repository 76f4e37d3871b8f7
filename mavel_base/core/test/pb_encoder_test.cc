/*
 * Fills PbEncoder trees through the setters and checks the bytes they write: against literal wire
 * bytes, against PbDecoder and, where it is installed, against protoc. A caller sizes the tree
 * with BytesSize, allocates that much and calls Encode, which refuses a buffer that is too small.
 * Stores may come in any order and between these steps; the output still has ascending tags, with
 * each tag's values in store order. Other tests hold nested messages past the life of their tree,
 * whose arena they share, and compare PbEnvelope's output with that of an equal tree.
 */
#include "mavel_base/core/pb_encoder.h"

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mavel_base/core/pb_decoder.h"
#include "mavel_base/core/test/protoc_runner.h"

namespace mavel {
namespace pb {
namespace pb_encoder_test {
namespace {

using Bytes = std::vector<uint8_t>;

scoped_refptr<PbEncoder> NewEncoder() {
  return mav_base::MakeRefCounted<PbEncoder>();
}

// Sizes, allocates and encodes, as every producer does.
Bytes EncodeAll(PbBase* encoder) {
  Bytes bytes(encoder->BytesSize());
  EXPECT_TRUE(encoder->Encode(bytes.data(), bytes.size()));
  return bytes;
}

std::string AsString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(PbEncoderTest, EmptyEncoderWritesNothing) {
  scoped_refptr<PbEncoder> encoder = NewEncoder();
  EXPECT_EQ(encoder->BytesSize(), 0u);
  uint8_t canary = 0xAA;
  // Length 0 is enough for an empty tree, so Encode succeeds with a null pointer too. The canary
  // shows that nothing is written through a good one.
  EXPECT_TRUE(encoder->Encode(&canary, 0));
  EXPECT_TRUE(encoder->Encode(nullptr, 0));
  EXPECT_EQ(canary, 0xAA);
}

// Each row checks BytesSize against the length of the expected bytes, then the bytes. SetVarints
// takes 64 bits and a kind, and the kind picks the conversion: kTypeFixed32 keeps the low half, so
// 1F1020304 gives 04 03 02 F1; kTypeInt32 sign-extends the low half; kTypeBool writes 1 for 5;
// kTypeDouble converts the number, so 3 becomes 4008000000000000, written lowest byte first.
TEST(PbEncoderTest, WritesTheWireBytes) {
  struct Case {
    const char* name;
    std::function<void(PbBase*)> fill;
    Bytes want;
  } const kCases[] = {
      {"negative int32 takes ten bytes",
       [](PbBase* e) { e->SetInt32(1, -1); },
       {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"uint32 150",
       [](PbBase* e) { e->SetUInt32(1, 150); },
       {0x08, 0x96, 0x01}},
      {"repeated strings in insertion order",
       [](PbBase* e) {
         e->SetString(2, "a");
         e->SetString(2, "bc");
       },
       {0x12, 0x01, 'a', 0x12, 0x02, 'b', 'c'}},
      {"empty nested message",
       [](PbBase* e) { e->SetMessage(3); },
       {0x1A, 0x00}},
      {"ascending tag order whatever the setter order",
       [](PbBase* e) {
         e->SetUInt32(5, 1);
         e->SetUInt32(1, 2);
         e->SetUInt32(3, 3);
       },
       {0x08, 0x02, 0x18, 0x03, 0x28, 0x01}},
      {"repeated int32 in order",
       [](PbBase* e) {
         e->SetInt32(4, 3);
         e->SetInt32(4, 1);
         e->SetInt32(4, 2);
       },
       {0x20, 0x03, 0x20, 0x01, 0x20, 0x02}},
      {"fixed64 writes its eight bytes",
       [](PbBase* e) { e->SetVarints(1, 0x0102030405060708, kTypeFixed64); },
       {0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"fixed32 low bits",
       [](PbBase* e) { e->SetVarints(1, 0x1F1020304, kTypeFixed32); },
       {0x0D, 0x04, 0x03, 0x02, 0xF1}},
      {"bool", [](PbBase* e) { e->SetBool(1, true); }, {0x08, 0x01}},
      {"bool from any non-zero",
       [](PbBase* e) { e->SetVarints(1, 5, kTypeBool); },
       {0x08, 0x01}},
      {"negative int64",
       [](PbBase* e) { e->SetInt64(1, -2); },
       {0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"uint64 max",
       [](PbBase* e) { e->SetUInt64(1, UINT64_MAX); },
       {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"uint32 keeps the low 32 bits",
       [](PbBase* e) { e->SetVarints(1, 0x100000001, kTypeUInt32); },
       {0x08, 0x01}},
      {"int32 sign-extends its low 32 bits",
       [](PbBase* e) { e->SetVarints(1, 0x1FFFFFFFE, kTypeInt32); },
       {0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"double converts the number",
       [](PbBase* e) { e->SetVarints(1, 3, kTypeDouble); },
       {0x09, 0, 0, 0, 0, 0, 0, 0x08, 0x40}},
      {"float converts the number",
       [](PbBase* e) { e->SetVarints(1, 1, kTypeFloat); },
       {0x0D, 0x00, 0x00, 0x80, 0x3F}},
      {"groups are not written",
       [](PbBase* e) { e->SetVarints(1, 5, kTypeGroup); },
       {}},
      {"unknown kinds are not written",
       [](PbBase* e) {
         // Kind 14 is left out of the size as well as the bytes; counting it in one place alone
         // would make BytesSize and Encode disagree.
         e->SetVarints(1, 5, 14);
         e->SetUInt32(2, 1);
       },
       {0x10, 0x01}},
      {"the last kind stored decides",
       [](PbBase* e) {
         // The second store makes tag 1 a string, so its string is written and the 5 is absent
         // from the output.
         e->SetInt32(1, 5);
         e->SetString(1, "x");
       },
       {0x0A, 0x01, 'x'}},
      {"two-byte key from tag 16",
       [](PbBase* e) { e->SetUInt32(16, 1); },
       {0x80, 0x01, 0x01}},
      {"bytes keep zeros",
       [](PbBase* e) {
         const uint8_t kBlob[] = {0, 0xFF, 1};
         e->SetBytes(5, kBlob, 3);
       },
       {0x2A, 0x03, 0x00, 0xFF, 0x01}},
      {"empty string", [](PbBase* e) { e->SetString(1, ""); }, {0x0A, 0x00}},
      {"two nested levels",
       [](PbBase* e) {
         // Lengths build from the inside: 0A 01 z is 3 bytes, its own key and length make that 5,
         // and 08 05 brings the outer message to 7, the byte after 1A.
         scoped_refptr<PbBase> m = e->SetMessage(3);
         m->SetInt32(1, 5);
         m->SetMessage(2)->SetString(1, "z");
       },
       {0x1A, 0x07, 0x08, 0x05, 0x12, 0x03, 0x0A, 0x01, 'z'}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<PbEncoder> encoder = NewEncoder();
    c.fill(encoder.get());
    EXPECT_EQ(encoder->BytesSize(), c.want.size());
    EXPECT_EQ(EncodeAll(encoder.get()), c.want);
  }
}

TEST(PbEncoderTest, SharedEncoderIsWrittenWhereverAppended) {
  scoped_refptr<PbEncoder> shared = NewEncoder();
  shared->SetUInt32(1, 7);
  scoped_refptr<PbEncoder> encoder = NewEncoder();
  // The same object goes in three times, twice under one tag. Each place writes its own key and
  // length and the two bytes 08 07; nothing is merged.
  encoder->SetMessage(2, shared);
  encoder->SetMessage(2, shared);
  encoder->SetMessage(4, shared);
  EXPECT_EQ(EncodeAll(encoder.get()),
            (Bytes{0x12, 0x02, 0x08, 0x07, 0x12, 0x02, 0x08, 0x07, 0x22, 0x02,
                   0x08, 0x07}));
}

// The sizes Encode relies on follow every change, even to a nested message
// after its parent was sized.
TEST(PbEncoderTest, ChangesAfterBytesSizeAreWritten) {
  scoped_refptr<PbEncoder> encoder = NewEncoder();
  scoped_refptr<PbBase> nested = encoder->SetMessage(1);
  scoped_refptr<PbBase> deeper = nested->SetMessage(1);
  deeper->SetUInt32(1, 1);
  EXPECT_EQ(encoder->BytesSize(), 6u);
  deeper->SetString(2, "abc");
  // Before the string, deeper held 2 bytes and each of the two levels around it added a key and a
  // length, 6 in all. The string adds 5 more (key, length, abc), so the root must report 11
  // although the store went two levels below it.
  EXPECT_EQ(encoder->BytesSize(), 11u);
  EXPECT_EQ(EncodeAll(encoder.get()), (Bytes{0x0A, 0x09, 0x0A, 0x07, 0x08, 0x01,
                                             0x12, 0x03, 'a', 'b', 'c'}));
  // Encode alone, without sizing first, also sees the change.
  deeper->SetUInt32(3, 2);
  // The new field takes two bytes, hence 13. The outer length must then be 0B, 11, and the last
  // byte the stored 2, so Encode has to work out the sizes again by itself.
  Bytes bytes(13, 0);
  EXPECT_TRUE(encoder->Encode(bytes.data(), bytes.size()));
  EXPECT_EQ(bytes[1], 0x0B);
  EXPECT_EQ(bytes[12], 0x02);
}

// A nested message changed and sized again on its own after its parent was
// sized: the parent's count no longer holds, and Encode neither writes past
// a buffer of the old size nor writes a length that disagrees with the
// bytes after it.
TEST(PbEncoderTest, NestedMessageSizedAloneAfterItsParent) {
  struct Case {
    const char* name;
    std::function<void(PbBase*)> change;
  } const kCases[] = {
      {"grows", [](PbBase* m) { m->SetString(2, std::string(40, 'g')); }},
      {"grows by a nested level",
       [](PbBase* m) { m->SetMessage(3)->SetUInt32(1, 300); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<PbEncoder> encoder = NewEncoder();
    encoder->SetUInt32(1, 1);
    scoped_refptr<PbBase> outer = encoder->SetMessage(2);
    scoped_refptr<PbBase> inner = outer->SetMessage(1);
    inner->SetUInt32(1, 5);
    encoder->SetUInt32(3, 3);
    // Ten bytes: 08 01, then 12 04 around 0A 02 08 05, then 18 03. The first change makes the tree
    // 52 bytes, the second 15.
    const uint32_t old_size = encoder->BytesSize();
    c.change(inner.get());
    // Sizing the two nested messages on their own brings their sizes up to date while the root was
    // last sized before the change. The order matters: change, inner, outer, and then Encode on
    // the root without a BytesSize in between.
    inner->BytesSize();
    outer->BytesSize();
    Bytes small(old_size);
    EXPECT_FALSE(encoder->Encode(small.data(), small.size()));
    const Bytes bytes = EncodeAll(encoder.get());
    EXPECT_GT(bytes.size(), old_size);
    // What a fresh sizing writes, read back whole.
    scoped_refptr<PbDecoder> decoder = mav_base::MakeRefCounted<PbDecoder>();
    ASSERT_TRUE(decoder->Decode(bytes.data(), bytes.size()));
    // Tag 3 follows the nested message on the wire, so a wrong nested length would make this read
    // land on other bytes.
    EXPECT_EQ(decoder->GetVarints(3), 3);
    scoped_refptr<PbBase> read = decoder->GetMessage(2);
    ASSERT_NE(read, nullptr);
    scoped_refptr<PbBase> read_inner = read->GetMessage(1);
    ASSERT_NE(read_inner, nullptr);
    EXPECT_EQ(read_inner->GetVarints(1), 5);
    EXPECT_EQ(read_inner->GetTags(), inner->GetTags());
  }
}

// Stores in any order, tags below and from 64, repeats and reads between
// them, write what the same stores in ascending tag order write (each tag's
// values in their own order).
TEST(PbEncoderTest, StoresInAnyOrderWriteAsInTagOrder) {
  // Covers both sides of two borders: 16 is the first tag with a two-byte key, and 64 is the first
  // that a 64-bit mask cannot number.
  const int32_t kTags[] = {1,  2,  3,  5,  7,  8,  13,  15,  16,
                           31, 45, 63, 64, 65, 90, 200, 1000};
  constexpr int kTagCount = sizeof(kTags) / sizeof(kTags[0]);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat with a short period, so they are shifted away
    // before the modulo.
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    struct Store {
      int32_t tag;
      uint32_t value;
      bool string;
    };
    std::vector<Store> stores;
    const int count = 1 + static_cast<int>(next(40));
    for (int i = 0; i < count; ++i) {
      const int32_t tag = kTags[next(kTagCount)];
      // One kind per tag, so that both orders leave it the same type.
      stores.push_back({tag, next(100000), tag % 3 == 0});
    }
    auto apply = [](PbBase* e, const Store& s) {
      if (s.string)
        e->SetString(s.tag, std::to_string(s.value));
      else
        e->SetUInt32(s.tag, s.value);
    };
    scoped_refptr<PbEncoder> any_order = NewEncoder();
    for (size_t i = 0; i < stores.size(); ++i) {
      apply(any_order.get(), stores[i]);
      // Reads put the items in order; later stores go on from there.
      if (next(8) == 0) {
        EXPECT_TRUE(any_order->Has(stores[i].tag));
        EXPECT_NE(any_order->GetFieldItem(stores[i].tag), nullptr);
      }
      // Sizes a half-built tree now and then, so that a size taken early would show if it outlived
      // later stores.
      if (next(16) == 0)
        any_order->BytesSize();
    }
    std::vector<Store> sorted = stores;
    // Stable, because values under one tag must keep their store order. A plain sort could swap
    // two values of tag 5, and the two encoders would differ though both were right.
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const Store& a, const Store& b) { return a.tag < b.tag; });
    scoped_refptr<PbEncoder> in_order = NewEncoder();
    for (const Store& s : sorted)
      apply(in_order.get(), s);
    EXPECT_EQ(any_order->GetTags(), in_order->GetTags());
    EXPECT_EQ(EncodeAll(any_order.get()), EncodeAll(in_order.get()));
  }
}

// A buffer below BytesSize() is refused instead of written past its end;
// a larger one is written at its start only.
TEST(PbEncoderTest, BufferLengthIsRespected) {
  scoped_refptr<PbEncoder> encoder = NewEncoder();
  encoder->SetString(1, std::string(300, 'q'));
  encoder->SetMessage(2)->SetUInt64(1, UINT64_MAX);
  const uint32_t size = encoder->BytesSize();
  // The string field is a key, a two-byte length (300 is past 127) and 300 bytes. The nested field
  // is a key and a length around a key and the ten-byte varint of UINT64_MAX, 316 in all.
  ASSERT_EQ(size, 3u + 300u + 2u + 11u);
  for (size_t length : {size_t{0}, size_t{1}, size_t{size - 1}}) {
    // One byte more than Encode is told about: it catches a write past the end, and it keeps
    // data() from being null for length 0, so the refusal there comes from the length.
    Bytes small(length + 1, 0xEE);
    EXPECT_FALSE(encoder->Encode(small.data(), length));
    EXPECT_EQ(small[length], 0xEE);
  }
  EXPECT_FALSE(encoder->Encode(nullptr, size));
  Bytes large(size + 8, 0xEE);
  EXPECT_TRUE(encoder->Encode(large.data(), large.size()));
  EXPECT_EQ(large[size], 0xEE);
  EXPECT_EQ(large[size - 1], 0x01);
}

// Nested messages live in their tree's arena: one kept by its producer
// stays usable after the tree is gone, and a tree larger than any one block
// (many nested messages, more items than fit in place, stored out of order)
// writes the same bytes a decoder reads back.
TEST(PbEncoderTest, NestedMessagesOutliveTheirTree) {
  scoped_refptr<PbBase> kept;
  {
    scoped_refptr<PbEncoder> encoder = NewEncoder();
    kept = encoder->SetMessage(3);
    kept->SetString(1, "kept");
  }
  // Later trees take and give back arena memory; the kept message's stays.
  for (int i = 0; i < 8; ++i) {
    scoped_refptr<PbEncoder> other = NewEncoder();
    other->SetString(1, std::string(static_cast<size_t>(i) * 500, 'o'));
    other->SetMessage(2)->SetString(1, "other");
    // Besides the string's own bytes there are 2 for its key and length and 9 for the nested field
    // (12 07, then 0A 05 other). From i = 1 the string has 500 bytes or more, so its length takes
    // a second byte: 11 for i = 0, 512 for i = 1.
    EXPECT_EQ(EncodeAll(other.get()).size(), i * 500u + 11u + (i ? 1 : 0));
  }
  EXPECT_EQ(kept->GetString(1), "kept");
  // The kept message must also accept new stores and nested messages of its own, so its arena has
  // to stay usable, not just readable.
  kept->SetUInt32(2, 9);
  scoped_refptr<PbBase> nested = kept->SetMessage(4);
  nested->SetUInt32(1, 1);
  EXPECT_EQ(EncodeAll(kept.get()), (Bytes{0x0A, 0x04, 'k', 'e', 'p', 't', 0x10,
                                          0x09, 0x22, 0x02, 0x08, 0x01}));
}

TEST(PbEncoderTest, LargeTreesSpanArenaBlocks) {
  constexpr int kMessages = 300;
  constexpr int kTags = 100;
  scoped_refptr<PbEncoder> encoder = NewEncoder();
  // Descending tags: every store inserts in front, past the items in place
  // and past the arena's item lists.
  for (int tag = kTags; tag >= 2; --tag)
    encoder->SetUInt32(tag, static_cast<uint32_t>(tag * 3));
  Bytes want;
  for (int i = 0; i < kMessages; ++i) {
    // All 300 messages go under tag 1, which sorts in front of the 99 tags stored before it. Their
    // strings run from 0 to 39 bytes, so empty ones are included.
    scoped_refptr<PbBase> m = encoder->SetMessage(1);
    m->SetUInt32(1, static_cast<uint32_t>(i));
    m->SetString(2, std::string(static_cast<size_t>(i % 40), 'x'));
  }
  encoder->SetString(1000, std::string(5000, 'b'));
  const Bytes bytes = EncodeAll(encoder.get());

  scoped_refptr<PbDecoder> decoder = mav_base::MakeRefCounted<PbDecoder>();
  ASSERT_TRUE(decoder->Decode(bytes.data(), bytes.size()));
  std::vector<int32_t> tags = decoder->GetTags();
  // Tags 2 to 100 are 99; tags 1 and 1000 make it 101, which is kTags + 1.
  ASSERT_EQ(tags.size(), static_cast<size_t>(kTags + 1));
  EXPECT_EQ(tags.front(), 1);
  EXPECT_EQ(tags.back(), 1000);
  for (int tag = 2; tag <= kTags; ++tag)
    EXPECT_EQ(decoder->GetVarints(tag), tag * 3) << tag;
  ASSERT_EQ(decoder->GetRepeatMessageCount(1), kMessages);
  for (int i = 0; i < kMessages; ++i) {
    scoped_refptr<PbBase> m = decoder->GetRepeatMessage(1, i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetVarints(1), i);
    EXPECT_EQ(m->GetString(2).size(), static_cast<size_t>(i % 40));
  }
  EXPECT_EQ(decoder->GetString(1000), std::string(5000, 'b'));
}

TEST(PbEncoderTest, ReadsBackWhatWasStored) {
  scoped_refptr<PbEncoder> encoder = NewEncoder();
  encoder->SetInt32(1, -3);
  encoder->SetUInt32(1, 4);
  encoder->SetString(70, "far");
  scoped_refptr<PbBase> nested = encoder->SetMessage(5);
  EXPECT_TRUE(encoder->Has(1));
  EXPECT_TRUE(encoder->Has(70));
  EXPECT_FALSE(encoder->Has(2));
  // The single getter reads the first value, -3, while the item's kind, checked at the end,
  // follows the last store and is kTypeUInt32.
  EXPECT_EQ(encoder->GetVarints(1), -3);
  EXPECT_EQ(encoder->GetRepeatUInt32Count(1), 2);
  EXPECT_EQ(encoder->GetRepeatUInt32(1, 1), 4u);
  EXPECT_EQ(encoder->GetString(70), "far");
  // This is the very object SetMessage returned, not a copy parsed from bytes, so a store through
  // either pointer shows in both.
  EXPECT_EQ(encoder->GetMessage(5), nested);
  EXPECT_EQ(encoder->GetRepeatMessageCount(5), 1);
  EXPECT_EQ(encoder->GetTags(), (std::vector<int32_t>{1, 5, 70}));
  // A plain PbBase stores nothing of its own to write.
  EXPECT_EQ(encoder->GetFieldItem(1)->type(), kTypeUInt32);
}

// What the codec writes is what protoc reads.
TEST(PbEncoderTest, ProtocReadsTheBytes) {
  if (!test::HaveProtoc())
    GTEST_SKIP() << "protoc is not installed";
  scoped_refptr<PbEncoder> encoder = NewEncoder();
  encoder->SetInt32(1, -5);
  encoder->SetInt64(2, -9000000000);
  encoder->SetUInt32(3, 4000000000u);
  encoder->SetUInt64(4, 18000000000000000000ull);
  encoder->SetBool(5, true);
  encoder->SetVarints(6, 0xDEADBEEF, kTypeFixed32);
  encoder->SetVarints(7, 0x0102030405060708, kTypeFixed64);
  encoder->SetString(8, "hello \"world\"");
  const uint8_t kBlob[] = {0, 1, 0xFE};
  encoder->SetBytes(9, kBlob, sizeof(kBlob));
  scoped_refptr<PbBase> inner = encoder->SetMessage(10);
  inner->SetInt32(1, 42);
  inner->SetString(2, "in");
  inner->SetUInt32(3, 1);
  inner->SetUInt32(3, 2);
  inner->SetMessage(4)->SetInt32(1, -1);
  encoder->SetMessage(11)->SetInt32(1, 1);
  encoder->SetMessage(11)->SetInt32(1, 2);
  encoder->SetInt32(12, 3);
  encoder->SetInt32(12, -4);
  encoder->SetString(13, "x");
  encoder->SetString(13, "y");
  encoder->SetUInt32(70, 70);
  encoder->SetUInt64(3000, 1);
  const std::string bytes = AsString(EncodeAll(encoder.get()));

  std::string raw;
  // Raw mode knows no field types, so varints print as unsigned 64-bit numbers, -5 as 2^64 - 5,
  // and fixed fields print as hex. It shows what is on the wire, before the typed decode below
  // applies the .proto.
  ASSERT_TRUE(test::RunProtoc("--decode_raw", bytes, &raw));
  EXPECT_EQ(raw,
            "1: 18446744073709551611\n"
            "2: 18446744064709551616\n"
            "3: 4000000000\n"
            "4: 18000000000000000000\n"
            "5: 1\n"
            "6: 0xdeadbeef\n"
            "7: 0x0102030405060708\n"
            "8: \"hello \\\"world\\\"\"\n"
            "9: \"\\000\\001\\376\"\n"
            "10 {\n"
            "  1: 42\n"
            "  2: \"in\"\n"
            "  3: 1\n"
            "  3: 2\n"
            "  4 {\n"
            "    1: 18446744073709551615\n"
            "  }\n"
            "}\n"
            "11 {\n"
            "  1: 1\n"
            "}\n"
            "11 {\n"
            "  1: 2\n"
            "}\n"
            "12: 3\n"
            "12: 18446744073709551612\n"
            "13: \"x\"\n"
            "13: \"y\"\n"
            "70: 70\n"
            "3000: 1\n");

  std::string typed;
  // With field types the signs return and 0xDEADBEEF prints as 3735928559. A field written with
  // the wrong wire type would appear here under its number as an unknown field instead of by name.
  ASSERT_TRUE(test::RunProtoc(test::KindsArgs("--decode"), bytes, &typed));
  EXPECT_EQ(typed,
            "i32: -5\n"
            "i64: -9000000000\n"
            "u32: 4000000000\n"
            "u64: 18000000000000000000\n"
            "flag: true\n"
            "f32: 3735928559\n"
            "f64: 72623859790382856\n"
            "text: \"hello \\\"world\\\"\"\n"
            "blob: \"\\000\\001\\376\"\n"
            "inner {\n"
            "  id: 42\n"
            "  name: \"in\"\n"
            "  codes: 1\n"
            "  codes: 2\n"
            "  child {\n"
            "    id: -1\n"
            "  }\n"
            "}\n"
            "items {\n"
            "  id: 1\n"
            "}\n"
            "items {\n"
            "  id: 2\n"
            "}\n"
            "values: 3\n"
            "values: -4\n"
            "names: \"x\"\n"
            "names: \"y\"\n"
            "far: 70\n"
            "very_far: 1\n");
}

// The envelope writes what an encoder given the same two stores writes.
TEST(PbEnvelopeTest, WritesWhatTheSameStoresWrite) {
  struct Case {
    const char* name;
    // In these rows this tag is below message_tag, which is the order in which a tree writes the
    // two fields, so equal bytes are checked for that order.
    int32_t number_tag;
    // Written as an int32: 3000000000 becomes -1294967296 in the cast and is sign-extended to ten
    // varint bytes.
    int32_t number;
    int32_t message_tag;
    // Null: no nested message passed.
    std::function<void(PbBase*)> fill;
  } const kCases[] = {
      {"nested fields", 1, 1, 2,
       [](PbBase* m) {
         m->SetUInt32(1, 7);
         m->SetString(8, "token");
         m->SetInt32(2, 0x2001);
       }},
      {"application id past int32 takes ten bytes", 1,
       static_cast<int32_t>(3000000000u), 3,
       [](PbBase* m) { m->SetUInt64(3, 144115188075855873ull); }},
      {"empty nested message", 1, 0, 52, [](PbBase*) {}},
      {"null nested message", 1, -1, 2, nullptr},
      {"tags past one key byte", 20, 5, 0x203D,
       [](PbBase* m) {
         // 200 bytes need a two-byte length. The row's tags need longer keys as well: two bytes
         // for 20 and three for 0x203D, as 8253 * 8 + 2 = 66026 does not fit in 14 bits.
         m->SetString(1, std::string(200, 'x'));
         m->SetMessage(2)->SetBool(1, true);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<PbEncoder> nested;
    scoped_refptr<PbEncoder> tree = NewEncoder();
    tree->SetInt32(c.number_tag, c.number);
    if (c.fill) {
      nested = NewEncoder();
      c.fill(nested.get());
      tree->SetMessage(c.message_tag, nested);
    } else {
      // Makes an empty nested message, so the envelope given a null one must still write the key
      // and a zero length instead of leaving the field out.
      tree->SetMessage(c.message_tag);
    }
    const Bytes want = EncodeAll(tree.get());

    PbEnvelope envelope(c.number_tag, c.number, c.message_tag, nested.get());
    Bytes got(envelope.BytesSize());
    ASSERT_TRUE(envelope.Encode(got.data(), got.size()));
    EXPECT_EQ(got, want);
    // Too short a buffer is refused, with the size unchanged.
    Bytes small(got.size() - 1);
    EXPECT_FALSE(envelope.Encode(small.data(), small.size()));
    EXPECT_FALSE(envelope.Encode(nullptr, 0));
    // A refused Encode must leave the envelope usable, so that a caller can still allocate the
    // right size and encode.
    EXPECT_EQ(envelope.BytesSize(), want.size());
  }
}

// An encoder made in another's arena (here a root placed in its own) keeps
// its strings after the other is gone, and writes as one made alone.
TEST(PbEncoderTest, EncoderInAnotherArenaOutlivesIt) {
  scoped_refptr<PbEncoder> header = PbEncoder::NewTree();
  header->SetString(7, "key");
  scoped_refptr<PbEncoder> payload = header->NewInArena();
  // Dropped before payload stores anything, so its strings and its nested message go into an arena
  // that payload has to keep alive. The header's tag 7 is absent from the bytes compared below:
  // the two encoders share memory, not fields.
  header = nullptr;
  payload->SetString(1, "user-1");
  payload->SetMessage(2)->SetUInt32(3, 150);
  scoped_refptr<PbEncoder> alone = NewEncoder();
  alone->SetString(1, "user-1");
  alone->SetMessage(2)->SetUInt32(3, 150);
  EXPECT_EQ(EncodeAll(payload.get()), EncodeAll(alone.get()));
}

}  // namespace
}  // namespace pb_encoder_test
}  // namespace pb
}  // namespace mavel
