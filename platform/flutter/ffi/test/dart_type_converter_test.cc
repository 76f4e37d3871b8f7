/*
 * Checks the converter alone, without a Dart VM: a table of byte strings goes through ToValidUtf8,
 * and a nested array is built and released while the live object count is watched.
 */
#include "platform/flutter/ffi/dart_type_converter.h"

#include <string>

#include "gtest/gtest.h"

namespace kora {
namespace {

TEST(DartTypeConverterTest, ReplacesEachIllFormedSequence) {
  struct Case {
    std::string in;
    std::string want;
  };
  // U+FFFD in UTF-8. The number of times it appears in `want` is the point of each case: a
  // sequence cut short counts once, but bytes that can never start or continue a valid sequence
  // count one by one.
  const std::string r = "\xEF\xBF\xBD";
  const Case kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBE"},  // a noncharacter is well formed
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // cut short: one sequence
      {"\xE2\x82x", r + "x"},
      {"\xC0\xAF", r + r},                  // overlong: two bytes, two
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\x80\x80", r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, DartTypeConverter::ToValidUtf8(c.in));
  }
}

TEST(DartTypeConverterTest, DeleteReleasesNestedArraysAndIgnoresNull) {
  // The count is shared by the whole process, so the test compares with its starting value instead
  // of zero.
  const int64_t before = DartTypeConverter::LiveObjectCountForTesting();
  Dart_CObject* inner = DartTypeConverter::NewArray(
      {DartTypeConverter::NewString("x"), DartTypeConverter::NewInt32(1)});
  Dart_CObject* outer =
      DartTypeConverter::NewArray({DartTypeConverter::NewString(nullptr), inner,
                                   DartTypeConverter::NewArray({})});
  // Six objects: the outer array, its empty string, the inner array with "x" and 1, and the empty
  // array.
  EXPECT_EQ(before + 6, DartTypeConverter::LiveObjectCountForTesting());
  EXPECT_EQ(Dart_CObject_kArray, outer->type);
  EXPECT_EQ(3, outer->value.as_array.length);
  EXPECT_STREQ("", outer->value.as_array.values[0]->value.as_string);
  DartTypeConverter::DeleteDartCObject(outer);
  DartTypeConverter::DeleteDartCObject(nullptr);
  EXPECT_EQ(before, DartTypeConverter::LiveObjectCountForTesting());
}

}  // namespace
}  // namespace kora
