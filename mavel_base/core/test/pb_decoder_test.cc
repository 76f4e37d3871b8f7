/*
 * Feeds hand-written wire bytes, PbEncoder output and protoc output to PbDecoder and checks the
 * tree that results. Decode stores numbers and raw length-delimited values under their tags;
 * nested messages stay raw until a getter asks for them. GetMessage and GetRepeatMessageCount
 * parse and keep the result, GetRepeatMessage reads what is kept, and ParseValue parses without
 * keeping, so the order of calls on a tree changes what later calls return. Keys in the byte
 * tables are tag * 8 + wire type: 0x08 is tag 1 as a varint, 0x1A is tag 3 length-delimited.
 */
#include "mavel_base/core/pb_decoder.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mavel_base/core/pb_encoder.h"
#include "mavel_base/core/test/protoc_runner.h"

namespace mavel {
namespace pb {
namespace pb_decoder_test {
namespace {

using Bytes = std::vector<uint8_t>;

scoped_refptr<PbDecoder> NewDecoder() {
  return mav_base::MakeRefCounted<PbDecoder>();
}

bool DecodeInto(PbBase* decoder, const Bytes& bytes) {
  return decoder->Decode(bytes.data(), bytes.size());
}

bool DecodeInto(PbBase* decoder, const std::string& bytes) {
  return decoder->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                         bytes.size());
}

// Result and tags are checked together, since a failed Decode still keeps the fields read before
// the bad one. An unfinished key ends the message with success, while an unfinished value or
// length fails: 08 01 80 gives true and tag 1, 08 96 gives false and no tag. A zero key also ends
// the message, yet 02, tag 0 with wire type 2, is refused.
TEST(PbDecoderTest, DecodeResults) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool want;
    std::vector<int32_t> want_tags;
  } const kCases[] = {
      {"varint", {0x08, 0x96, 0x01}, true, {1}},
      {"single zero byte", {0x00}, true, {}},
      {"zero key ends the message", {0x08, 0x01, 0x00, 0x10, 0x02}, true, {1}},
      {"end group ends the message", {0x08, 0x01, 0x0C, 0x10, 0x02}, true, {1}},
      {"unreadable key ends the message", {0x08, 0x01, 0x80}, true, {1}},
      {"start group", {0x0B}, false, {}},
      {"wire type 6", {0x08, 0x01, 0x0E}, false, {1}},
      {"wire type 7", {0x0F}, false, {}},
      {"tag 0", {0x02, 0x00}, false, {}},
      {"truncated varint", {0x08, 0x96}, false, {}},
      {"truncated fixed32", {0x0D, 0x01, 0x02, 0x03}, false, {}},
      {"truncated fixed64", {0x09, 1, 2, 3, 4, 5, 6, 7}, false, {}},
      {"length past the end keeps what came before",
       {0x08, 0x01, 0x12, 0x05, 'a'},
       false,
       {1}},
      {"huge length", {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'}, false, {}},
      {"truncated length", {0x12, 0x80}, false, {}},
      {"empty length-delimited", {0x12, 0x00}, true, {2}},
      {"tags above 63", {0xB0, 0x04, 0x01}, true, {70}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new decoder per row, because a second Decode on the same tree adds to what it holds.
    scoped_refptr<PbDecoder> decoder = NewDecoder();
    EXPECT_EQ(DecodeInto(decoder.get(), c.bytes), c.want);
    EXPECT_EQ(decoder->GetTags(), c.want_tags);
  }
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  EXPECT_FALSE(decoder->Decode(nullptr, 3));
  const uint8_t kByte = 0x08;
  EXPECT_FALSE(decoder->Decode(&kByte, 0));
}

// Varints read the same with ten or more bytes left after them (read without
// a check per byte) as near the end: bits past 64 dropped, more than ten
// bytes refused.
TEST(PbDecoderTest, VarintsReadTheSameWhateverFollows) {
  struct Case {
    Bytes varint;
    bool ok;
    // Seven bits per byte, lowest first, so the tenth byte adds just bit 63. A tenth byte of 7F
    // gives UINT64_MAX like 01, and 7E, whose lowest bit is clear, adds nothing and leaves 0.
    // Padded forms are read too: 96 81 80 80 00 is 22 + 128 = 150.
    uint64_t want;
  } const kCases[] = {
      {{0x00}, true, 0},
      {{0x7F}, true, 127},
      {{0x80, 0x01}, true, 128},
      {{0xFF, 0x7F}, true, 16383},
      {{0x80, 0x80, 0x01}, true, 16384},
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, true,
       (uint64_t{1} << 57) + 1},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, true,
       UINT64_MAX},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true,
       UINT64_MAX},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7E}, true, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, true, 0},
      {{0x96, 0x81, 0x80, 0x80, 0x00}, true, 150},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       false, 0},
  };
  for (const auto& c : kCases) {
    // Whole two-byte fields follow the varint, so tail is rounded up to even: 0 leaves the varint
    // at the very end, 1 puts two bytes after it, 9 and 10 both put ten, 12 puts twelve.
    for (size_t tail : {0, 1, 9, 10, 12}) {
      SCOPED_TRACE(::testing::Message() << c.want << " then " << tail);
      Bytes bytes = {0x08};
      bytes.insert(bytes.end(), c.varint.begin(), c.varint.end());
      // Fields of tag 2 after it.
      for (size_t i = 0; i < tail; i += 2) {
        bytes.push_back(0x10);
        bytes.push_back(0x01);
      }
      scoped_refptr<PbDecoder> decoder = NewDecoder();
      EXPECT_EQ(DecodeInto(decoder.get(), bytes), c.ok);
      if (c.ok) {
        EXPECT_EQ(static_cast<uint64_t>(decoder->GetVarints(1)), c.want);
        // Equals the number of rounds of the loop above, 5 for tail 9. It shows that reading
        // stopped exactly at the varint's end; one byte too few or too many would shift the keys
        // that follow.
        EXPECT_EQ(decoder->GetRepeatUInt32Count(2),
                  static_cast<int>((tail + 1) / 2));
      }
    }
  }
}

TEST(PbDecoderTest, NumericValuesReadBack) {
  // fixed32 0xFFFFFFFE, int32 -1 (ten bytes), fixed64, varint 150.
  const Bytes kBytes = {0x0D, 0xFE, 0xFF, 0xFF, 0xFF, 0x10, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                        0x19, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02,
                        0x81, 0x20, 0x96, 0x01, 0x28, 0x00};
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
  // A fixed32 is widened without a sign: FFFFFFFE reads as 4294967294, not -2. It is stored with
  // the kind kTypeUInt32, while varints get kTypeUInt64, since the wire does not carry the
  // sender's field type.
  EXPECT_EQ(decoder->GetVarints(1), 4294967294);
  EXPECT_EQ(decoder->GetFieldItem(1)->type(), kTypeUInt32);
  EXPECT_EQ(decoder->GetVarints(2), -1);
  EXPECT_EQ(decoder->GetFieldItem(2)->type(), kTypeUInt64);
  // Lowest byte first on the wire, so 08 07 up to 81 is 0x8102030405060708. The top bit is set,
  // hence the cast of the signed result before the compare.
  EXPECT_EQ(static_cast<uint64_t>(decoder->GetVarints(3)), 0x8102030405060708u);
  EXPECT_EQ(decoder->GetFieldItem(3)->type(), kTypeFixed64);
  EXPECT_EQ(decoder->GetVarints(4), 150);
  EXPECT_TRUE(decoder->GetBool(4));
  // Tag 5 was sent with the value 0: present, yet false. Has is what tells it from an absent tag,
  // which also reads as 0.
  EXPECT_TRUE(decoder->Has(5));
  EXPECT_FALSE(decoder->GetBool(5));
  EXPECT_EQ(decoder->GetRepeatUInt32(2, 0), 0xFFFFFFFFu);
}

TEST(PbDecoderTest, PresenceByMaskAndByMap) {
  scoped_refptr<PbEncoder> encoder = mav_base::MakeRefCounted<PbEncoder>();
  encoder->SetUInt32(5, 1);
  encoder->SetUInt32(63, 1);
  encoder->SetUInt32(64, 1);
  encoder->SetUInt32(70, 1);
  Bytes bytes(encoder->BytesSize());
  ASSERT_TRUE(encoder->Encode(bytes.data(), bytes.size()));
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), bytes));
  for (int32_t tag : {5, 63, 64, 70})
    EXPECT_TRUE(decoder->Has(tag)) << tag;
  // Some of these absent tags equal a stored one modulo 64, so a mask lookup without a range check
  // would report them: 0 matches 64, 6 matches 70 and -1 matches 63.
  for (int32_t tag : {0, 1, 6, 62, 65, 71, -1, 100000})
    EXPECT_FALSE(decoder->Has(tag)) << tag;
}

// Field 1 sits between the two strings, so the second string has to join an item that is no longer
// the last one. GetString reads the first value, GetRepeatString the one at the index.
TEST(PbDecoderTest, RepeatedStringsKeepTheirOrder) {
  const Bytes kBytes = {0x12, 0x01, 'a', 0x08, 0x01, 0x12, 0x02, 'b', 'c'};
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
  EXPECT_EQ(decoder->GetRepeatStringCount(2), 2);
  EXPECT_EQ(decoder->GetString(2), "a");
  EXPECT_EQ(decoder->GetRepeatString(2, 1), "bc");
}

// Readers ask for indexes and kinds that received bytes need not hold.
TEST(PbDecoderTest, GettersPastTheEndReadEmpty) {
  const Bytes kBytes = {0x08, 0x07, 0x12, 0x01, 'a', 0x1A, 0x02, 0x08, 0x01};
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
  EXPECT_EQ(decoder->GetRepeatUInt32(1, 0), 7u);
  // A check of index < count alone would let the negative values through, and arithmetic on the
  // two int limits could overflow.
  for (int index : {1, 2, 1000, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(decoder->GetRepeatUInt32(1, index), 0u);
    EXPECT_EQ(decoder->GetRepeatString(2, index), "");
    EXPECT_EQ(decoder->GetRepeatMessage(3, index), nullptr);
    EXPECT_EQ(decoder->GetRepeatUInt32(9, index), 0u);
    EXPECT_EQ(decoder->GetRepeatString(9, index), "");
  }
  // The count comes first because it parses and keeps the nested values. GetRepeatMessage reads
  // that kept list, so index 0 would still be null without this call.
  ASSERT_EQ(decoder->GetRepeatMessageCount(3), 1);
  EXPECT_NE(decoder->GetRepeatMessage(3, 0), nullptr);
  EXPECT_EQ(decoder->GetRepeatMessage(3, 1), nullptr);
  // Other kinds than the field holds.
  EXPECT_EQ(decoder->GetVarints(2), 0);
  EXPECT_EQ(decoder->GetString(1), "");
  EXPECT_EQ(decoder->GetMessage(1), nullptr);
  EXPECT_EQ(decoder->GetRepeatMessageCount(1), 0);
  // Absent fields.
  EXPECT_EQ(decoder->GetVarints(9), 0);
  EXPECT_EQ(decoder->GetString(9), "");
  EXPECT_EQ(decoder->GetMessage(9), nullptr);
  EXPECT_EQ(decoder->GetRepeatMessageCount(9), 0);
  EXPECT_EQ(decoder->GetRepeatStringCount(9), 0);
  EXPECT_EQ(decoder->GetRepeatUInt32Count(9), 0);
}

TEST(PbDecoderTest, NestedMessagesAreParsedOnDemandAndKept) {
  // Tag 3 three times: a message, bytes that are not one (wire type 7), and
  // another message.
  const Bytes kBytes = {0x1A, 0x02, 0x08, 0x01, 0x1A, 0x01,
                        0x0F, 0x1A, 0x02, 0x08, 0x03};
  {
    scoped_refptr<PbDecoder> decoder = NewDecoder();
    ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
    EXPECT_EQ(decoder->GetRepeatMessage(3, 0), nullptr);
    // The count parses the raw values and keeps the two that are messages, leaving out 0F; before
    // it, index 0 was null. From here on indexes count kept messages, not wire positions: the
    // third value on the wire is index 1.
    EXPECT_EQ(decoder->GetRepeatMessageCount(3), 2);
    EXPECT_EQ(decoder->GetRepeatMessage(3, 0)->GetVarints(1), 1);
    EXPECT_EQ(decoder->GetRepeatMessage(3, 1)->GetVarints(1), 3);
    EXPECT_EQ(decoder->GetRepeatMessageCount(3), 2);
    // The first message is the one kept.
    EXPECT_EQ(decoder->GetMessage(3), decoder->GetRepeatMessage(3, 0));
  }
  {
    // GetMessage first keeps only the first message; the count then stays.
    scoped_refptr<PbDecoder> decoder = NewDecoder();
    ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
    scoped_refptr<PbBase> first = decoder->GetMessage(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(decoder->GetMessage(3), first);
    // The same bytes gave 2 in the block above. Code that needs the whole list has to call
    // GetRepeatMessageCount before GetMessage.
    EXPECT_EQ(decoder->GetRepeatMessageCount(3), 1);
  }
  {
    // A field that is not a message: null every time, nothing kept.
    const Bytes kBad = {0x1A, 0x01, 0x0F};
    scoped_refptr<PbDecoder> decoder = NewDecoder();
    ASSERT_TRUE(DecodeInto(decoder.get(), kBad));
    EXPECT_EQ(decoder->GetMessage(3), nullptr);
    EXPECT_EQ(decoder->GetMessage(3), nullptr);
    EXPECT_EQ(decoder->GetFieldItem(3)->message_count(), 0u);
    // An empty nested message has no bytes to decode.
    const Bytes kEmpty = {0x1A, 0x00};
    scoped_refptr<PbDecoder> empty = NewDecoder();
    ASSERT_TRUE(DecodeInto(empty.get(), kEmpty));
    // Null here means no bytes, not bad bytes. ParseValue gives an empty message for such a value,
    // and GetTags still lists a tag sent with zero length.
    EXPECT_EQ(empty->GetMessage(3), nullptr);
  }
}

// kBytes lives to the end of the test, so the decoder is what goes away before the read. The
// nested message has to keep alive whatever memory of the tree it uses.
TEST(PbDecoderTest, NestedMessageOutlivesItsParent) {
  const Bytes kBytes = {0x0A, 0x07, 0x12, 0x05, 'h', 'e', 'l', 'l', 'o'};
  scoped_refptr<PbBase> nested;
  {
    scoped_refptr<PbDecoder> decoder = NewDecoder();
    ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
    nested = decoder->GetMessage(1);
  }
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetString(2), "hello");
}

// Tags out of order end up sorted, each tag's values in wire order, with the
// kind of the last value.
TEST(PbDecoderTest, OutOfOrderTagsAreMerged) {
  const Bytes kBytes = {0x10, 0x02, 0x08, 0x01, 0x10, 0x03, 0x12,
                        0x01, 'A',  0x08, 0x04, 0x10, 0x05};
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
  EXPECT_EQ(decoder->GetTags(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(decoder->GetRepeatUInt32Count(1), 2);
  EXPECT_EQ(decoder->GetRepeatUInt32(1, 1), 4u);
  // Tag 2 receives 2, 3, the string A and then 5. Numbers and strings are separate lists in one
  // item, so the string takes no index among the numbers, and the kind checked below is that of
  // the last value, the varint 5.
  ASSERT_EQ(decoder->GetRepeatUInt32Count(2), 3);
  EXPECT_EQ(decoder->GetRepeatUInt32(2, 0), 2u);
  EXPECT_EQ(decoder->GetRepeatUInt32(2, 1), 3u);
  EXPECT_EQ(decoder->GetRepeatUInt32(2, 2), 5u);
  EXPECT_EQ(decoder->GetString(2), "A");
  EXPECT_EQ(decoder->GetFieldItem(2)->type(), kTypeUInt64);

  // Descending tags in bulk: sorted once, not shifted per field.
  Bytes many;
  // Each field is a varint key and a one-byte value; 20000 * 8 = 160000 needs three key bytes.
  // Putting each field in front of the earlier ones would move close to 200 million items in
  // total.
  for (int32_t tag = 20000; tag >= 1; --tag) {
    uint32_t key = static_cast<uint32_t>(tag) << 3;
    while (key >= 0x80) {
      many.push_back(static_cast<uint8_t>(key | 0x80));
      key >>= 7;
    }
    many.push_back(static_cast<uint8_t>(key));
    // The mask keeps the value below 0x80, so it is a whole varint in one byte; tag 12345 gets 57.
    many.push_back(static_cast<uint8_t>(tag & 0x7F));
  }
  scoped_refptr<PbDecoder> bulk = NewDecoder();
  ASSERT_TRUE(DecodeInto(bulk.get(), many));
  const std::vector<int32_t> tags = bulk->GetTags();
  ASSERT_EQ(tags.size(), 20000u);
  EXPECT_EQ(tags.front(), 1);
  EXPECT_EQ(tags.back(), 20000);
  EXPECT_EQ(bulk->GetVarints(12345), 12345 & 0x7F);
}

TEST(PbDecoderTest, ManyRepeatedValuesUnderOneTag) {
  scoped_refptr<PbEncoder> encoder = mav_base::MakeRefCounted<PbEncoder>();
  for (uint32_t i = 0; i < 1000; ++i) {
    encoder->SetUInt32(1, i);
    encoder->SetString(2, std::to_string(i));
    encoder->SetMessage(3)->SetUInt32(1, i);
  }
  Bytes bytes(encoder->BytesSize());
  ASSERT_TRUE(encoder->Encode(bytes.data(), bytes.size()));
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), bytes));
  ASSERT_EQ(decoder->GetRepeatUInt32Count(1), 1000);
  ASSERT_EQ(decoder->GetRepeatStringCount(2), 1000);
  ASSERT_EQ(decoder->GetRepeatMessageCount(3), 1000);
  // Steps of 111 run 0, 111 and so on to 999, so the first and the last index are both read.
  for (int i = 0; i < 1000; i += 111) {
    EXPECT_EQ(decoder->GetRepeatUInt32(1, i), static_cast<uint32_t>(i));
    EXPECT_EQ(decoder->GetRepeatString(2, i), std::to_string(i));
    EXPECT_EQ(decoder->GetRepeatMessage(3, i)->GetVarints(1), i);
  }
}

TEST(PbDecoderTest, DecodedTreeIsNotReencoded) {
  const Bytes kBytes = {0x08, 0x01};
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
  // A decoded tree sizes as 0, refuses Encode even with room to spare and gives no nested message
  // to fill. Plain setters do store into it, as the next test shows with SetBytes.
  EXPECT_EQ(decoder->BytesSize(), 0u);
  uint8_t buffer[4] = {};
  EXPECT_FALSE(decoder->Encode(buffer, sizeof(buffer)));
  EXPECT_EQ(decoder->SetMessage(2), nullptr);
}

// A second Decode adds to the tree; its nested messages still parse.
TEST(PbDecoderTest, SecondDecodeAddsValues) {
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  // The byte vectors are temporaries, gone when the statement ends. The nested values are parsed
  // later, so the tree must hold its own copy of the input from both calls.
  ASSERT_TRUE(
      DecodeInto(decoder.get(), Bytes{0x08, 0x01, 0x1A, 0x02, 0x08, 0x05}));
  ASSERT_TRUE(
      DecodeInto(decoder.get(), Bytes{0x08, 0x02, 0x1A, 0x02, 0x08, 0x06}));
  EXPECT_EQ(decoder->GetRepeatUInt32Count(1), 2);
  EXPECT_EQ(decoder->GetRepeatUInt32(1, 1), 2u);
  ASSERT_EQ(decoder->GetRepeatMessageCount(3), 2);
  EXPECT_EQ(decoder->GetRepeatMessage(3, 1)->GetVarints(1), 6);
  // A string stored by a setter parses too; an empty one does not.
  decoder->SetBytes(4, "\x08\x09", 2);
  // Storing a number of kind kTypeMessage makes a message the last kind of tag 4, while its string
  // list holds 08 09, which is tag 1 = 9.
  decoder->SetVarints(4, 0, kTypeMessage);
  EXPECT_EQ(decoder->GetMessage(4)->GetVarints(1), 9);
  scoped_refptr<PbDecoder> bare = NewDecoder();
  bare->SetString(5, "");
  bare->SetVarints(5, 0, kTypeMessage);
  EXPECT_EQ(bare->GetMessage(5), nullptr);
  EXPECT_EQ(bare->GetRepeatMessageCount(5), 0);
}

// Create places the tree in its own arena: it reads as a decoder into
// which the same bytes were decoded, and the messages parsed from it
// outlive it.
TEST(PbDecoderTest, CreateReadsAsDecode) {
  const Bytes kBytes = {0x08, 0x96, 0x01, 0x12, 0x05, 'h',  'e',  'l',
                        'l',  'o',  0x1A, 0x02, 0x08, 0x07, 0x20, 0x01};
  scoped_refptr<PbBase> nested;
  {
    scoped_refptr<PbDecoder> tree =
        PbDecoder::Create(kBytes.data(), kBytes.size());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetTags(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(tree->GetVarints(1), 150);
    EXPECT_EQ(tree->GetString(2), "hello");
    // The tree goes out of scope right after this, so the parsed message must keep alive the arena
    // it was placed in.
    nested = tree->ParseValue(tree->GetFieldItem(3)->string(0));
  }
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetVarints(1), 7);

  const Bytes kBad = {0x08, 0x01, 0x0F};
  // From these bytes Decode would return false and keep tag 1; Create returns null and leaves no
  // partial tree to read.
  EXPECT_EQ(PbDecoder::Create(kBad.data(), kBad.size()), nullptr);
  EXPECT_EQ(PbDecoder::Create(kBytes.data(), 0), nullptr);
  EXPECT_EQ(PbDecoder::Create(nullptr, 3), nullptr);
}

// ParseValue parses a string value of the tree (at any depth) each time it
// is asked, keeping nothing in the tree; an empty value is an empty message
// and bad bytes give null, taking nothing from the arena for good.
TEST(PbDecoderTest, ParseValueKeepsNothingInTheTree) {
  // Tag 1: a message holding tag 1 = 5 and tag 2 = a message (tag 1 = 6);
  // tag 2: empty; tag 3: wire type 7.
  const Bytes kBytes = {0x0A, 0x06, 0x08, 0x05, 0x12, 0x02, 0x08,
                        0x06, 0x12, 0x00, 0x1A, 0x01, 0x0F};
  scoped_refptr<PbDecoder> tree = NewDecoder();
  ASSERT_TRUE(DecodeInto(tree.get(), kBytes));
  const FieldItem* first = tree->GetFieldItem(1);
  scoped_refptr<PbDecoder> a = tree->ParseValue(first->string(0));
  scoped_refptr<PbDecoder> b = tree->ParseValue(first->string(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetVarints(1), 5);
  EXPECT_EQ(first->message_count(), 0u);
  EXPECT_EQ(first->string_count(), 1u);
  // A value of a nested message, parsed by that message or by the root.
  const std::string_view inner = a->GetFieldItem(2)->string(0);
  EXPECT_EQ(a->ParseValue(inner)->GetVarints(1), 6);
  EXPECT_EQ(tree->ParseValue(inner)->GetVarints(1), 6);

  scoped_refptr<PbDecoder> empty =
      tree->ParseValue(tree->GetFieldItem(2)->string(0));
  // Empty differs from bad: a zero-length value is a message without fields, and null is left for
  // bytes that do not parse. GetMessage gives null for both.
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->GetTags().empty());

  // An empty string a setter stored, in a tree without an arena.
  scoped_refptr<PbDecoder> set = NewDecoder();
  set->SetString(1, "");
  ASSERT_NE(set->ParseValue(set->GetFieldItem(1)->string(0)), nullptr);

  const std::string_view bad = tree->GetFieldItem(3)->string(0);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(tree->ParseValue(bad), nullptr);
  // ParseValue kept nothing for tag 1, so this count does its own parse and keeps one message.
  EXPECT_EQ(tree->GetRepeatMessageCount(1), 1);
}

// A bad nested field is parsed again on every call; the attempts give back
// what they took and the good fields around it stay readable.
TEST(PbDecoderTest, RetriesOnABadNestedFieldLeaveTheTreeIntact) {
  // Tag 1: repeated numbers (a list) and then wire type 7. Tag 2: good.
  const Bytes kBytes = {0x0A, 0x07, 0x08, 0x01, 0x08, 0x02, 0x08, 0x03,
                        0x0F, 0x12, 0x04, 0x08, 0x05, 0x08, 0x06};
  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), kBytes));
  // Both getters run in each round, so the single and the counting path each meet the bad field
  // afresh. Three numbers precede 0F, so there is partial work to undo each time.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(decoder->GetMessage(1), nullptr);
    ASSERT_EQ(decoder->GetRepeatMessageCount(1), 0);
  }
  scoped_refptr<PbBase> good = decoder->GetMessage(2);
  ASSERT_NE(good, nullptr);
  ASSERT_EQ(good->GetRepeatUInt32Count(1), 2);
  EXPECT_EQ(good->GetRepeatUInt32(1, 1), 6u);
  // The field that fails as a message stays readable as its seven raw bytes.
  EXPECT_EQ(decoder->GetRepeatString(1, 0),
            std::string("\x08\x01\x08\x02\x08\x03\x0F", 7));
}

// Messages protoc builds from the test .proto read back through the codec.
TEST(PbDecoderTest, ReadsWhatProtocWrites) {
  if (!test::HaveProtoc())
    GTEST_SKIP() << "protoc is not installed";
  const std::string kText =
      "i32: -7\n"
      "i64: -9000000000\n"
      "u32: 4294967295\n"
      "u64: 18446744073709551615\n"
      "flag: true\n"
      "f32: 4000000000\n"
      "f64: 18000000000000000000\n"
      "text: \"h\\303\\251llo\"\n"
      "blob: \"\\000\\377\"\n"
      "inner { id: 5 name: \"in\" codes: 3 codes: 1 codes: 2 "
      "child { id: -2 } }\n"
      "items { id: 1 } items { id: 2 } items { id: 3 }\n"
      "values: 9 values: -1 values: 4\n"
      "names: \"b\" names: \"a\"\n"
      "far: 70\n"
      "very_far: 3000\n";
  std::string bytes;
  ASSERT_TRUE(test::RunProtoc(test::KindsArgs("--encode"), kText, &bytes));
  // A negative int32 takes ten bytes on the wire: key 08 and then ten.
  ASSERT_GE(bytes.size(), 11u);
  // -7 is sign-extended to 64 bits before it is split: its lowest seven bits are 79, F9 with the
  // continuation bit, then come eight FF and a final 01.
  EXPECT_EQ(bytes.substr(0, 11),
            std::string("\x08\xF9\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11));

  scoped_refptr<PbDecoder> decoder = NewDecoder();
  ASSERT_TRUE(DecodeInto(decoder.get(), bytes));
  EXPECT_EQ(decoder->GetVarints(1), -7);
  EXPECT_EQ(decoder->GetVarints(2), -9000000000);
  EXPECT_EQ(decoder->GetVarints(3), 4294967295);
  EXPECT_EQ(static_cast<uint64_t>(decoder->GetVarints(4)), UINT64_MAX);
  EXPECT_TRUE(decoder->GetBool(5));
  EXPECT_EQ(decoder->GetVarints(6), 4000000000);
  // 18000000000000000000 lies past the int64 maximum, so GetVarints returns it as a negative
  // number and the cast restores it.
  EXPECT_EQ(static_cast<uint64_t>(decoder->GetVarints(7)),
            18000000000000000000u);
  EXPECT_EQ(decoder->GetString(8), "h\xC3\xA9llo");
  // The length argument is needed: built from the literal alone, the string would stop at its
  // first zero byte and be empty.
  EXPECT_EQ(decoder->GetString(9), std::string("\0\xFF", 2));
  EXPECT_EQ(decoder->GetVarints(70), 70);
  EXPECT_EQ(decoder->GetVarints(3000), 3000);

  scoped_refptr<PbBase> inner = decoder->GetMessage(10);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetVarints(1), 5);
  EXPECT_EQ(inner->GetString(2), "in");
  ASSERT_EQ(inner->GetRepeatUInt32Count(3), 3);
  EXPECT_EQ(inner->GetRepeatUInt32(3, 0), 3u);
  EXPECT_EQ(inner->GetRepeatUInt32(3, 1), 1u);
  EXPECT_EQ(inner->GetRepeatUInt32(3, 2), 2u);
  scoped_refptr<PbBase> child = inner->GetMessage(4);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetVarints(1), -2);

  ASSERT_EQ(decoder->GetRepeatMessageCount(11), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(decoder->GetRepeatMessage(11, i)->GetVarints(1), i + 1);
  ASSERT_EQ(decoder->GetRepeatUInt32Count(12), 3);
  EXPECT_EQ(decoder->GetRepeatUInt32(12, 0), 9u);
  // -1 arrives as a ten-byte varint; the 32-bit getter keeps its low half, FFFFFFFF, which the
  // cast turns back into -1.
  EXPECT_EQ(static_cast<int32_t>(decoder->GetRepeatUInt32(12, 1)), -1);
  EXPECT_EQ(decoder->GetRepeatUInt32(12, 2), 4u);
  ASSERT_EQ(decoder->GetRepeatStringCount(13), 2);
  EXPECT_EQ(decoder->GetRepeatString(13, 0), "b");
  EXPECT_EQ(decoder->GetRepeatString(13, 1), "a");
}

}  // namespace
}  // namespace pb_decoder_test
}  // namespace pb
}  // namespace mavel
