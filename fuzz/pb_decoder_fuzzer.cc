// Feeds arbitrary bytes to the field codec's decoder, reads the tree back
// through every getter (nested messages included, with indexes past the
// ends), and checks that what was read encodes and decodes to the same
// values.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "mavel_base/core/pb_decoder.h"
#include "mavel_base/core/pb_encoder.h"

namespace {

using mavel::pb::FieldItem;
using mavel::pb::PbBase;
using mavel::pb::PbDecoder;
using mavel::pb::PbEncoder;

// Walk recurses once per nesting level, so this bounds the stack on deeply nested input: levels 0
// to 8 are walked, and a message found at level 8 is fetched but not entered.
constexpr int kMaxDepth = 8;

void Walk(PbBase* message, int depth) {
  // These tags are asked for whether or not the message holds them, so the getters also run on
  // absent and negative tags.
  for (int32_t tag : {0, 1, 5, 63, 64, 70, 2047, 2048, -1}) {
    message->Has(tag);
    message->GetVarints(tag);
    message->GetString(tag);
    message->GetRepeatUInt32(tag, 0);
    message->GetRepeatString(tag, 0);
  }
  for (int32_t tag : message->GetTags()) {
    CHECK(message->Has(tag));
    message->GetVarints(tag);
    message->GetBool(tag);
    message->GetString(tag);
    const int numbers = message->GetRepeatUInt32Count(tag);
    // With numbers at 2 this asks for -1, 0, 1, 2 and 3: both valid indexes and three outside the
    // range.
    for (int i : {-1, 0, numbers - 1, numbers, numbers + 1})
      message->GetRepeatUInt32(tag, i);
    const int strings = message->GetRepeatStringCount(tag);
    for (int i : {-1, 0, strings - 1, strings, strings + 1})
      message->GetRepeatString(tag, i);
    message->GetRepeatMessage(tag, 0);
    scoped_refptr<PbBase> first = message->GetMessage(tag);
    const int messages = message->GetRepeatMessageCount(tag);
    // With two strings the count may be 2, or 3 when GetMessage has returned a message.
    CHECK_LE(messages, strings + (first ? 1 : 0));
    for (int i = -1; i <= messages; ++i) {
      scoped_refptr<PbBase> nested = message->GetRepeatMessage(tag, i);
      // The loop runs one step past each end, so a count of 0 still checks that -1 and 0 give
      // null.
      CHECK_EQ(nested != nullptr, i >= 0 && i < messages);
      if (nested && depth < kMaxDepth)
        Walk(nested.get(), depth + 1);
    }
  }
}

// The numbers and strings of the fields that hold one kind only (a field of
// several kinds encodes only its last).
struct Plain {
  int32_t tag;
  std::vector<uint64_t> numbers;
  std::vector<std::string> strings;
};

// The result follows the order of GetTags, which lets CheckRoundTrip compare two lists index by
// index.
std::vector<Plain> PlainFields(const PbBase& message) {
  std::vector<Plain> fields;
  for (int32_t tag : message.GetTags()) {
    const FieldItem& item = *message.GetFieldItem(tag);
    if (item.varint_count() && item.string_count())
      continue;
    Plain plain{tag, {}, {}};
    for (size_t i = 0; i < item.varint_count(); ++i)
      plain.numbers.push_back(item.varint(i));
    for (size_t i = 0; i < item.string_count(); ++i)
      plain.strings.emplace_back(item.string(i));
    fields.push_back(std::move(plain));
  }
  return fields;
}

void CheckRoundTrip(const PbBase& decoded) {
  const std::vector<Plain> fields = PlainFields(decoded);
  scoped_refptr<PbEncoder> encoder = mav_base::MakeRefCounted<PbEncoder>();
  for (const Plain& f : fields) {
    // Repeated calls on one tag have to add up: if {3, 7} kept only the 7, the comparison of
    // numbers below would fail.
    for (uint64_t v : f.numbers)
      encoder->SetUInt64(f.tag, v);
    for (const std::string& s : f.strings)
      encoder->SetBytes(f.tag, s.data(), s.size());
  }
  std::vector<uint8_t> bytes(encoder->BytesSize());
  CHECK(encoder->Encode(bytes.data(), bytes.size()));
  // Nothing was encoded, for instance because every field mixed kinds, so there is nothing to
  // decode.
  if (bytes.empty())
    return;
  scoped_refptr<PbDecoder> again = mav_base::MakeRefCounted<PbDecoder>();
  CHECK(again->Decode(bytes.data(), bytes.size()));
  const std::vector<Plain> back = PlainFields(*again);
  CHECK_EQ(back.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    CHECK_EQ(back[i].tag, fields[i].tag);
    CHECK(back[i].numbers == fields[i].numbers);
    CHECK(back[i].strings == fields[i].strings);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scoped_refptr<PbDecoder> decoder = mav_base::MakeRefCounted<PbDecoder>();
  // The result is ignored on purpose: whatever tree a refused input leaves behind goes through
  // both checks too.
  decoder->Decode(data, size);
  // Runs before Walk, which takes the message as non-const, so the round trip sees the tree as
  // decoded.
  CheckRoundTrip(*decoder);
  Walk(decoder.get(), 0);
  return 0;
}
