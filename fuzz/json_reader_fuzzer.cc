// Reads arbitrary bytes as JSON. The first byte picks the reader's options
// (trailing commas, replacement of invalid characters), the writer's
// (pretty printing, whole doubles as integers) and a smaller nesting limit
// for a second reader, which must accept exactly the documents that nest
// less deeply than its limit; the rest is the text.
//
// What the reader accepts must be written by the writer, unless it nests
// deeper than the writer goes, and the written text must read back, under
// the strict options, into a tree that writes as the same text (with whole
// doubles as integers, from the second text on). Each double must be
// written as printf's "%.2f" writes it.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"

namespace {

using mav_base::JSONReader;
using mav_base::JSONWriter;
using mav_base::Value;

struct Nesting {
  // As the writer counts it: every value one level below its container.
  size_t written = 0;
  // As the reader counts it: the containers, one inside the other.
  int containers = 0;
};

// The nesting of `value`; on the way, each double must be written as
// printf's "%.2f" writes it.
Nesting Walk(const Value& value) {
  Nesting deepest;
  auto below = [&deepest](const Value& item) {
    const Nesting nesting = Walk(item);
    deepest.written = std::max(deepest.written, nesting.written);
    deepest.containers = std::max(deepest.containers, nesting.containers);
  };
  if (value.is_list()) {
    for (const Value& item : value.GetList())
      below(item);
  } else if (value.is_dict()) {
    for (const auto& item : value.DictItems())
      below(item.second);
  } else {
    if (value.is_double()) {
      char expected[400];
      snprintf(expected, sizeof(expected), "%.2f", value.GetDouble());
      std::string written;
      CHECK(JSONWriter::Write(value, &written));
      CHECK_EQ(written, expected);
    }
    return {1, 0};
  }
  return {deepest.written + 1, deepest.containers + 1};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t flags = data[0];
  int reader_options = mav_base::JSON_PARSE_RFC;
  if (flags & 1)
    reader_options |= mav_base::JSON_ALLOW_TRAILING_COMMAS;
  if (flags & 2)
    reader_options |= mav_base::JSON_REPLACE_INVALID_CHARACTERS;
  int writer_options = 0;
  if (flags & 4)
    writer_options |= JSONWriter::OPTIONS_PRETTY_PRINT;
  if (flags & 8)
    writer_options |= JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION;
  const mav_base::StringPiece text(reinterpret_cast<const char*>(data + 1),
                                   size - 1);

  JSONReader::ValueWithError read =
      JSONReader::ReadAndReturnValueWithError(text, reader_options);
  const int max_depth = 1 + (flags >> 4) * 13;
  JSONReader limited_reader(reader_options, max_depth);
  const mav_base::Optional<Value> limited = limited_reader.ReadToValue(text);
  if (!read.value) {
    CHECK(!limited);
    if (read.error_code != JSONReader::JSON_NO_ERROR)
      CHECK(!read.error_message.empty());
    return 0;
  }
  CHECK_EQ(read.error_code, JSONReader::JSON_NO_ERROR);
  const Nesting nesting = Walk(*read.value);
  CHECK_EQ(limited.has_value(), nesting.containers < max_depth);

  std::string first;
  if (!JSONWriter::WriteWithOptions(*read.value, writer_options, &first)) {
    CHECK_GE(nesting.written,
             static_cast<size_t>(mav_base::internal::kAbsoluteMaxDepth));
    return 0;
  }
  mav_base::Optional<Value> again = JSONReader::Read(first);
  CHECK(again) << "the reader refuses what the writer wrote: " << first;
  std::string second;
  CHECK(JSONWriter::WriteWithOptions(*again, writer_options, &second));
  if (!(writer_options & JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION)) {
    CHECK_EQ(first, second);
    return 0;
  }
  // A double written with two decimals may read back whole ("0.00") and is
  // then written as an integer; from the second text on nothing changes.
  again = JSONReader::Read(second);
  CHECK(again) << "the reader refuses what the writer wrote: " << second;
  std::string third;
  CHECK(JSONWriter::WriteWithOptions(*again, writer_options, &third));
  CHECK_EQ(second, third);
  return 0;
}
