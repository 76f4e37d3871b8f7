/*
 * Checks the AMF decoder and encoder on hand-written byte sequences: the bytes each call consumes
 * or writes, the properties it yields, and the inputs it must refuse. Bytes builds a message, a
 * decode call fills an AMFObject or AMFObjectProperty, and Text turns the decoded strings into
 * std::string for comparison. Most tests are tables of cases run through one loop, and a refused
 * decode is expected to return -1. Decoded objects and properties are reset after use, also when
 * the decode failed, so a new case should do the same.
 */
#include "sdk/live/common/net/rtmp/amf.h"

#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace live {
namespace amf_test {
namespace {

// Test messages are written byte by byte so that the decoder is checked
// against the format, not against the encoder.
class Bytes {
 public:
  Bytes& U8(uint8_t v) {
    b_.push_back(static_cast<char>(v));
    return *this;
  }
  // High byte first, as AMF0 stores its numbers: 0x0102 becomes 01 02. U32 builds on this, so it
  // has the same order.
  Bytes& U16(uint16_t v) { return U8(v >> 8).U8(v & 0xff); }
  Bytes& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xffff); }
  Bytes& Raw(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // The length prefix is 16 bits, so a text of 65536 bytes or more would get a wrapped length.
  // Name("a") gives 00 01 61.
  Bytes& Name(const std::string& s) { return U16(s.size()).Raw(s); }
  Bytes& Str(const std::string& s) { return U8(AMF_STRING).Name(s); }
  // Copies the bits of the double with memcpy and writes them from the top byte down, which makes
  // the result independent of the host byte order. It adds 9 bytes; for 1.0 they are the marker,
  // 3F F0 and six zeros.
  Bytes& Num(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    U8(AMF_NUMBER);
    for (int i = 7; i >= 0; --i)
      U8((bits >> (i * 8)) & 0xff);
    return *this;
  }
  // An empty name (length 00 00) followed by 9, the end-of-object marker of AMF0.
  Bytes& End() { return U8(0).U8(0).U8(9); }
  const std::vector<char>& v() const { return b_; }
  int size() const { return static_cast<int>(b_.size()); }
  // A heap copy of exactly the first `n` bytes, so that a read past them
  // is caught by the address checker.
  std::vector<char> Prefix(size_t n) const {
    return std::vector<char>(b_.begin(), b_.begin() + n);
  }

 private:
  std::vector<char> b_;
};

// Goes by av_len and does not look for a terminating zero. An empty value gives an empty string
// without touching av_val, which may then be null.
std::string Text(const AVal& v) {
  return v.av_len > 0 ? std::string(v.av_val, v.av_len) : std::string();
}

TEST(AMFTest, StringsUpTo65535BytesAreShortAndLongerOnesLong) {
  struct Case {
    size_t length;
    uint8_t marker;
    size_t header;
  } const kCases[] = {
      {0, AMF_STRING, 3},
      {65535, AMF_STRING, 3},
      {65536, AMF_LONG_STRING, 5},
  };
  for (const Case& c : kCases) {
    const std::string text(c.length, 'x');
    // Exactly the room of the long form. The encoder is expected to ask for this much even for a
    // short string: 65535 bytes need 65538 in the short form, yet a buffer of 65539 is refused
    // below.
    std::vector<char> out(c.length + 5);
    AVal value = {text.data(), static_cast<int32_t>(text.size())};
    char* end =
        ZyC_AMF_EncodeString(out.data(), out.data() + out.size(), &value);
    ASSERT_NE(nullptr, end) << c.length;
    EXPECT_EQ(c.header + c.length, static_cast<size_t>(end - out.data()));
    EXPECT_EQ(c.marker, static_cast<uint8_t>(out[0]));
    // One byte short of length + 5 does not fit, whatever the form.
    EXPECT_EQ(nullptr, ZyC_AMF_EncodeString(
                           out.data(), out.data() + out.size() - 1, &value));
    // The long form decodes back as a string of the same bytes.
    if (c.length == 0)
      continue;
    AMFObjectProperty prop;
    // The last argument false says that no name precedes the value. Both forms must come back with
    // type AMF_STRING, so callers need not tell them apart.
    const int used = ZyC_AMFProp_Decode(
        &prop, out.data(), static_cast<int>(end - out.data()), false);
    EXPECT_EQ(end - out.data(), used);
    EXPECT_EQ(AMF_STRING, prop.p_type);
    EXPECT_EQ(text, Text(prop.p_vu.p_aval));
    ZyC_AMFProp_Reset(&prop);
  }
}

TEST(AMFTest, DecodesObjectsArraysAndRecovers) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool names;
    // Counted from the bytes: in "named members", "a" with its number takes 3 + 9, "b" with its
    // string 3 + 4, and the end marker 3, which makes 22. In the unknown type row the members
    // before the marker take 12 + 3 + 3 bytes, so 21 shows that decoding picked up again at the
    // end marker.
    int consumed;  // -1 for a refusal.
    std::vector<std::string> prop_names;
  };
  const Case kCases[] = {
      {"empty object", Bytes().End(), true, 3, {}},
      {"named members",
       Bytes().Name("a").Num(1).Name("b").Str("x").End(),
       true,
       22,
       {"a", "b"}},
      {"unknown type then end marker",
       Bytes().Name("a").Num(1).Name("b").U8(0x30).U8(1).U8(2).End(),
       true,
       21,
       {"a"}},
      {"unknown type without end marker",
       Bytes().Name("a").Num(1).Name("b").U8(0x30).U8(1).U8(2),
       true,
       -1,
       {}},
      {"unnamed command values",
       Bytes().Str("onMetaData").Num(2),
       false,
       22,
       {"", ""}},
      {"reference refused", Bytes().U8(AMF_REFERENCE).U16(0), false, -1, {}},
  };
  for (const Case& c : kCases) {
    AMFObject obj;
    const int used =
        ZyC_AMF_Decode(&obj, c.bytes.v().data(), c.bytes.size(), c.names);
    EXPECT_EQ(c.consumed, used) << c.name;
    // A refusal promises nothing about the properties, so they are compared after a successful
    // decode alone.
    if (used >= 0) {
      ASSERT_EQ(static_cast<int>(c.prop_names.size()), obj.o_num) << c.name;
      for (int i = 0; i < obj.o_num; ++i)
        EXPECT_EQ(c.prop_names[i], Text(obj.o_props[i].p_name)) << c.name;
    }
    ZyC_AMF_Reset(&obj);
  }
}

// An ECMA array holds named members and closes with an end marker; a strict array holds bare
// values and ends by its count. Both must arrive as AMF_OBJECT, and a strict array shows by empty
// names that its members go by position.
TEST(AMFTest, ArraysDecodeToObjects) {
  struct Case {
    Bytes bytes;
    int members;
    bool named;
  } const kCases[] = {
      {Bytes()
           .U8(AMF_ECMA_ARRAY)
           .U32(2)
           .Name("w")
           .Num(1)
           .Name("h")
           .Num(2)
           .End(),
       2, true},
      {Bytes().U8(AMF_STRICT_ARRAY).U32(3).Num(1).Str("a").U8(AMF_NULL), 3,
       false},
  };
  for (const Case& c : kCases) {
    AMFObjectProperty prop;
    EXPECT_EQ(c.bytes.size(), ZyC_AMFProp_Decode(&prop, c.bytes.v().data(),
                                                 c.bytes.size(), false));
    ASSERT_EQ(AMF_OBJECT, prop.p_type);
    // Stops the test on a wrong count, because the loop below indexes o_props up to c.members.
    ASSERT_EQ(c.members, prop.p_vu.p_object.o_num);
    for (int i = 0; i < c.members; ++i) {
      EXPECT_EQ(c.named, prop.p_vu.p_object.o_props[i].p_name.av_len > 0);
    }
    ZyC_AMFProp_Reset(&prop);
  }
}

TEST(AMFTest, StrictArrayStopsAtItsFirstFailedValue) {
  // A count of 2^32 - 1 with a bad first value: the array fails at once
  // instead of counting on without advancing.
  struct Case {
    // The count written into the message, whatever number of values really follows. In the second
    // row one good number comes before the bad value; in the third a count of 3 is followed by 9
    // bytes, enough for a single number.
    uint32_t count;
    Bytes values;
  } const kCases[] = {
      {0xFFFFFFFF, Bytes().U8(AMF_REFERENCE).U16(0)},
      {0xFFFFFFFF, Bytes().Num(1).U8(AMF_MOVIECLIP)},
      {3, Bytes().Num(1)},  // Runs out of data.
  };
  for (const Case& c : kCases) {
    Bytes bytes;
    bytes.U8(AMF_STRICT_ARRAY).U32(c.count);
    for (char ch : c.values.v())
      bytes.U8(static_cast<uint8_t>(ch));
    AMFObjectProperty prop;
    EXPECT_EQ(-1,
              ZyC_AMFProp_Decode(&prop, bytes.v().data(), bytes.size(), false));
    ZyC_AMFProp_Reset(&prop);
  }
}

// Builds depth objects, each the member "o" of the one around it, with a number in the innermost.
// The table fixes 63 levels as accepted and 65 as refused, and 100000 shows that the refusal also
// holds far beyond the limit.
TEST(AMFTest, NestingDeeperThan64LevelsIsRefused) {
  struct Case {
    int depth;
    bool ok;
  } const kCases[] = {{10, true}, {63, true}, {65, false}, {100000, false}};
  for (const Case& c : kCases) {
    Bytes bytes;
    for (int i = 0; i < c.depth; ++i)
      bytes.Name("o").U8(AMF_OBJECT);
    bytes.Name("n").Num(1);
    // One marker more than depth: the outermost object has no AMF_OBJECT byte, since decoding
    // starts inside it, but it still needs its end.
    for (int i = 0; i <= c.depth; ++i)
      bytes.End();
    AMFObject obj;
    const int used = ZyC_AMF_Decode(&obj, bytes.v().data(), bytes.size(), true);
    EXPECT_EQ(c.ok, used == bytes.size()) << c.depth << " used " << used;
    if (!c.ok) {
      EXPECT_EQ(-1, used) << c.depth;
    }
    ZyC_AMF_Reset(&obj);
  }
}

TEST(AMFTest, RecoveryLogsOncePerObject) {
  // Bad data inside nested objects is skipped at every level; the skip is
  // logged once per object, not once per byte.
  struct Case {
    int depth;
    size_t garbage;
    bool end_marker;
  } const kCases[] = {{1, 4000, true}, {1, 4000, false}, {60, 4000, false}};
  for (const Case& c : kCases) {
    Bytes bytes;
    for (int i = 0; i < c.depth; ++i)
      bytes.Name("o").U8(AMF_OBJECT);
    // The filler holds no 00 00 09, so the sole end marker is the one added below.
    bytes.Name("x").U8(0x30).Raw(std::string(c.garbage, 'g'));
    // One marker is written although depth + 1 objects are open. In the first row that is two
    // objects, and the decode is still expected to consume the whole message.
    if (c.end_marker)
      bytes.End();
    // Must exist before the decode to catch its log lines.
    mav_testing::ScopedLogRecorder log;
    AMFObject obj;
    const int used = ZyC_AMF_Decode(&obj, bytes.v().data(), bytes.size(), true);
    EXPECT_EQ(c.end_marker ? bytes.size() : -1, used) << c.depth;
    // The nested objects plus the outermost one: at most 2 lines for depth 1 and 61 for depth 60,
    // against 4000 bytes of garbage.
    EXPECT_LE(log.Count("DECODING ERROR"), c.depth + 1) << c.depth;
    EXPECT_GE(log.Count("DECODING ERROR"), 1) << c.depth;
    ZyC_AMF_Reset(&obj);
  }
}

TEST(AMFTest, NoReadPastTheGivenSize) {
  // Four unnamed values in a row, 84 bytes in all: a string, an ECMA array with a number, a string
  // and a date, a long string, and an AMF3 object behind the AMF_AVMPLUS switch. The 0x03 before
  // "k" is an AMF3 length: 1 shifted left, with the low bit set for inline text.
  const Bytes message = Bytes()
                            .Str("onMetaData")
                            .U8(AMF_ECMA_ARRAY)
                            .U32(3)
                            .Name("width")
                            .Num(1280)
                            .Name("encoder")
                            .Str("x")
                            .Name("when")
                            .U8(AMF_DATE)
                            .Raw(std::string(10, '\0'))
                            .End()
                            .U8(AMF_LONG_STRING)
                            .U32(3)
                            .Raw("abc")
                            .U8(AMF_AVMPLUS)
                            .U8(AMF3_OBJECT)
                            .U8(0x0B)  // Inline, dynamic, no sealed members.
                            .U8(0x01)  // Empty class name.
                            .U8(0x03)
                            .Raw("k")
                            .U8(AMF3_INTEGER)
                            .U8(0x05)
                            .U8(0x01);  // End of dynamic members.
  // Cuts the message at each possible place, from 0 bytes to all of them. The size 0 case passes a
  // null pointer.
  for (size_t n = 0; n <= message.v().size(); ++n) {
    std::vector<char> prefix = message.Prefix(n);
    AMFObject obj;
    const int used =
        ZyC_AMF_Decode(&obj, prefix.empty() ? nullptr : prefix.data(),
                       static_cast<int>(n), false);
    // A cut can fall between two values, as after the 13 bytes of the first string, or inside one,
    // so both a shorter count and -1 are acceptable here. The full message has to be consumed to
    // its last byte.
    EXPECT_LE(used, static_cast<int>(n));
    if (n == message.v().size()) {
      EXPECT_EQ(static_cast<int>(n), used);
    }
    ZyC_AMF_Reset(&obj);
  }
}

TEST(AMFTest, AMF3IntegersAndRefusals) {
  struct Case {
    // An AMF3 integer has 29 bits: 7 from each of the first three bytes, whose top bit means that
    // more follows, and 8 from the fourth. 81 00 is 1 * 128 + 0. FF FF FF FF sets all 29 bits and
    // reads as -1, while BF clears the sign bit and leaves 28 ones, 0x0FFFFFFF.
    std::vector<uint8_t> bytes;
    int used;
    int32_t value;
  } const kCases[] = {
      {{0x05}, 1, 5},
      {{0x81, 0x00}, 2, 128},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, -1},
      {{0xBF, 0xFF, 0xFF, 0xFF}, 4, 0x0FFFFFFF},
      {{0x81}, -1, 0},  // Ends inside the integer.
  };
  for (const Case& c : kCases) {
    int32_t value = 0;
    EXPECT_EQ(c.used, ZyC_AMF3_ReadInteger(
                          reinterpret_cast<const char*>(c.bytes.data()),
                          static_cast<int>(c.bytes.size()), &value));
    if (c.used > 0) {
      EXPECT_EQ(c.value, value);
    }
  }
  // An unsupported AMF3 type fails the object.
  const Bytes bad =
      Bytes().U8(AMF3_OBJECT).U8(0x0B).U8(0x01).U8(0x03).Raw("k").U8(AMF3_XML);
  AMFObject obj;
  EXPECT_EQ(-1, ZyC_AMF3_Decode(&obj, bad.v().data(), bad.size(), true));
  ZyC_AMF_Reset(&obj);
}

// Each encoder returns the next write position, or null when the room runs out, so each result is
// asserted before it is passed on. The three members take 12, 14 and 7 bytes and the end marker 3,
// which makes 36.
TEST(AMFTest, EncodesWhatTheClientSends) {
  char buf[64];
  char* end = buf + sizeof(buf);
  AVal name = {"app", 3};
  AVal value = {"live", 4};
  char* p = ZyC_AMF_EncodeNamedString(buf, end, &name, &value);
  ASSERT_NE(nullptr, p);
  p = ZyC_AMF_EncodeNamedNumber(p, end, &name, 2.5);
  ASSERT_NE(nullptr, p);
  p = ZyC_AMF_EncodeNamedBoolean(p, end, &name, 1);
  ASSERT_NE(nullptr, p);
  // AMF_OBJECT_END as a 24-bit number gives 00 00 09, the empty name and the end marker in one
  // write.
  p = ZyC_AMF_EncodeInt24(p, end, AMF_OBJECT_END);
  ASSERT_NE(nullptr, p);
  AMFObject obj;
  ASSERT_EQ(p - buf,
            ZyC_AMF_Decode(&obj, buf, static_cast<int>(p - buf), true));
  ASSERT_EQ(3, obj.o_num);
  EXPECT_EQ("live", Text(obj.o_props[0].p_vu.p_aval));
  EXPECT_EQ(2.5, ZyC_AMFProp_GetNumber(&obj.o_props[1]));
  EXPECT_EQ(AMF_BOOLEAN, obj.o_props[2].p_type);
  EXPECT_EQ(1, ZyC_AMFProp_GetBoolean(&obj.o_props[2]));
  // Index 3 is one past the last member. Given a null name the lookup goes by index; given index
  // -1 it goes by name, and as all three members are called "app" the first one wins.
  EXPECT_FALSE(ZyC_AMFProp_IsValid(ZyC_AMF_GetProp(&obj, nullptr, 3)));
  EXPECT_EQ(&obj.o_props[1], ZyC_AMF_GetProp(&obj, nullptr, 1));
  EXPECT_EQ(&obj.o_props[0], ZyC_AMF_GetProp(&obj, &name, -1));

  // The decoded object encodes back to the same bytes, framed as one.
  char again[64];
  // Encode puts an AMF_OBJECT byte in front, which the hand-made buffer lacks, so the comparison
  // starts at again + 1.
  char* q = ZyC_AMF_Encode(&obj, again, again + sizeof(again));
  ASSERT_NE(nullptr, q);
  EXPECT_EQ(AMF_OBJECT, again[0]);
  EXPECT_EQ(std::string(buf, p), std::string(again + 1, q));
  EXPECT_EQ(nullptr, ZyC_AMF_Encode(&obj, again, again + 4));
  ZyC_AMF_Reset(&obj);

  struct Case {
    int room;
    bool fits;
  } const kCases[] = {{1, false}, {8, false}, {9, true}};
  // A number needs 9 bytes, the marker and the double, so 8 must fail. Likewise a boolean needs 2
  // and a plain 32-bit integer 4.
  for (const Case& c : kCases)
    EXPECT_EQ(c.fits, ZyC_AMF_EncodeNumber(buf, buf + c.room, 1.0) != nullptr);
  EXPECT_EQ(nullptr, ZyC_AMF_EncodeBoolean(buf, buf + 1, 1));
  EXPECT_EQ(nullptr, ZyC_AMF_EncodeInt32(buf, buf + 3, 1));
}

}  // namespace
}  // namespace amf_test
}  // namespace live
}  // namespace mavel
