/*
 * Checks the string serializer and deserializer by exact text, error code and message. One
 * serializer is reused while its settings change, so the cases also show that a later call
 * replaces what an earlier one left in the output string.
 */
#include "base/json/json_string_value_serializer.h"

#include <memory>
#include <string>

#include "base/json/json_reader.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace {

TEST(JSONStringValueSerializerTest, WritesCompactOrPretty) {
  Value dict(Value::Type::DICTIONARY);
  dict.SetIntKey("n", 1);
  std::string out;
  JSONStringValueSerializer serializer(&out);
  EXPECT_FALSE(serializer.pretty_print());
  EXPECT_TRUE(serializer.Serialize(dict));
  EXPECT_EQ("{\"n\":1}", out);
  serializer.set_pretty_print(true);
  EXPECT_TRUE(serializer.Serialize(dict));
  EXPECT_EQ("{\n   \"n\": 1\n}\n", out);
}

TEST(JSONStringValueSerializerTest, BinaryValuesAndMissingOutput) {
  const uint8_t bytes[] = {7};
  Value dict(Value::Type::DICTIONARY);
  dict.SetKey("b", Value(span<const uint8_t>(bytes)));
  dict.SetIntKey("n", 1);
  std::string out;
  JSONStringValueSerializer serializer(&out);
  EXPECT_FALSE(serializer.Serialize(dict));
  EXPECT_TRUE(serializer.SerializeAndOmitBinaryValues(dict));
  EXPECT_EQ("{\"n\":1}", out);

  // With a null output both calls return false, even the omitting one that just succeeded on the
  // same dictionary.
  JSONStringValueSerializer nowhere(nullptr);
  EXPECT_FALSE(nowhere.Serialize(dict));
  EXPECT_FALSE(nowhere.SerializeAndOmitBinaryValues(dict));
}

TEST(JSONStringValueDeserializerTest, ReadsWithOptionsOrReportsTheError) {
  int code = -1;
  std::string message;
  JSONStringValueDeserializer strict("[1,]");
  EXPECT_EQ(nullptr, strict.Deserialize(&code, &message));
  EXPECT_EQ(JSONReader::JSON_TRAILING_COMMA, code);
  // Columns count from 1, so in [1,] the reported column 4 is the closing bracket, one past the
  // comma.
  EXPECT_EQ("Line: 1, column: 4, Trailing comma not allowed.", message);

  JSONStringValueDeserializer lenient("[1,]", JSON_ALLOW_TRAILING_COMMAS);
  // Both error outputs may be null when the caller only wants the value.
  std::unique_ptr<Value> value = lenient.Deserialize(nullptr, nullptr);
  ASSERT_TRUE(value);
  EXPECT_EQ(1u, value->GetList().size());
}

}  // namespace
}  // namespace mav_base
