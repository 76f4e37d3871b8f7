// The JSON string serialiser and deserialiser: the ValueSerializer and
// ValueDeserializer faces of JSONWriter and JSONReader over a caller's
// string. Each object is used on one sequence; the strings it points at
// belong to the caller and must outlive it.
#ifndef BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_
#define BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_

#include <memory>
#include <string>

#include "base/strings/string_piece.h"
#include "base/values.h"

namespace mav_base {

class JSONStringValueSerializer : public ValueSerializer {
 public:
  // `json_string` is not owned and may be null (serialising then fails).
  explicit JSONStringValueSerializer(std::string* json_string);
  JSONStringValueSerializer(const JSONStringValueSerializer&) = delete;
  JSONStringValueSerializer& operator=(const JSONStringValueSerializer&) =
      delete;
  ~JSONStringValueSerializer() override;

  // Writes `root` compactly, or pretty-printed when switched on. False when
  // there is no output string or the writer failed.
  bool Serialize(const Value& root) override;
  // The same, leaving binary values out.
  bool SerializeAndOmitBinaryValues(const Value& root);

  void set_pretty_print(bool new_value) { pretty_print_ = new_value; }
  bool pretty_print() const { return pretty_print_; }

 private:
  bool SerializeInternal(const Value& root, bool omit_binary_values);

  std::string* json_string_;
  bool pretty_print_ = false;
};

class JSONStringValueDeserializer : public ValueDeserializer {
 public:
  // `json_string` is not copied: its bytes must outlive the object.
  // `options` is a set of JSONParserOptions bits.
  explicit JSONStringValueDeserializer(StringPiece json_string,
                                       int options = 0);
  JSONStringValueDeserializer(const JSONStringValueDeserializer&) = delete;
  JSONStringValueDeserializer& operator=(const JSONStringValueDeserializer&) =
      delete;
  ~JSONStringValueDeserializer() override;

  // A heap value, or null with the error code and message (where given).
  std::unique_ptr<Value> Deserialize(int* error_code,
                                     std::string* error_message) override;

 private:
  StringPiece json_string_;
  const int options_;
};

}  // namespace mav_base

#endif  // BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_
