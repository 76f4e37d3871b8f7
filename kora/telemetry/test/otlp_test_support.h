// Reading exported OTLP/JSON documents back in the telemetry tests: the hex
// ids are checked (32 or 16 lower-case hex digits) and turned into base64,
// then the document is read with protobuf's JSON parser into the OTLP subset
// of otlp_subset.proto, refusing unknown keys.
#ifndef KORA_TELEMETRY_TEST_OTLP_TEST_SUPPORT_H_
#define KORA_TELEMETRY_TEST_OTLP_TEST_SUPPORT_H_

#include <string>

#include "google/protobuf/util/json_util.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "otlp_subset.pb.h"

namespace kora {
namespace otlp_test {

namespace otlp = ::kora_test::otlp;

inline std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) |
                       (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Checks that `value` is `digits` lower-case hex digits and replaces it with
// the base64 of its bytes.
inline void HexIdToBase64(nlohmann::json& value, size_t digits) {
  ASSERT_TRUE(value.is_string());
  const std::string hex = value.get<std::string>();
  ASSERT_EQ(hex.size(), digits) << hex;
  ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos)
      << hex;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  value = Base64(bytes);
}

inline void ConvertIds(nlohmann::json& node) {
  if (node.is_object()) {
    for (auto& [key, value] : node.items()) {
      if (key == "trace_id")
        HexIdToBase64(value, 32);
      else if (key == "span_id" || key == "parent_span_id")
        HexIdToBase64(value, 16);
      else
        ConvertIds(value);
    }
  } else if (node.is_array()) {
    for (auto& item : node)
      ConvertIds(item);
  }
}

template <typename Message>
Message Parse(const std::string& body) {
  Message message;
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  EXPECT_TRUE(document.is_object()) << body.substr(0, 200);
  if (!document.is_object())
    return message;
  ConvertIds(document);
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = false;
  const auto status = google::protobuf::util::JsonStringToMessage(
      document.dump(), &message, options);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return message;
}

inline std::string AttributeOf(
    const google::protobuf::RepeatedPtrField<otlp::KeyValue>& attributes,
    const std::string& key) {
  for (const auto& kv : attributes) {
    if (kv.key() == key)
      return kv.value().string_value();
  }
  return "<absent>";
}

}  // namespace otlp_test
}  // namespace kora

#endif  // KORA_TELEMETRY_TEST_OTLP_TEST_SUPPORT_H_
