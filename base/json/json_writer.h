// JSONWriter: turns a Value tree into JSON text, compact or indented by
// three blanks a level. Doubles are written in fixed notation with two
// decimals (reports depend on that form); the integer kinds are written
// exactly.
//
// Stateless for callers: the static functions may be called on any thread,
// each writing into the caller's string.
#ifndef BASE_JSON_JSON_WRITER_H_
#define BASE_JSON_JSON_WRITER_H_

#include <stddef.h>

#include <string>

#include "base/json/json_common.h"
#include "base/values.h"

namespace mav_base {

class JSONWriter {
 public:
  enum Options {
    // Binary values (and their keys) are left out instead of failing.
    OPTIONS_OMIT_BINARY_VALUES = 1 << 0,
    // A whole double within the signed 64-bit range is written as an
    // integer.
    OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
    // Dictionary entries on their own indented lines, a final line end.
    OPTIONS_PRETTY_PRINT = 1 << 2,
  };

  // Options 0.
  static bool Write(const Value& node,
                    std::string* json,
                    size_t max_depth = internal::kAbsoluteMaxDepth);

  // Replaces *json with the text. False when a part could not be written
  // (a float, a binary value not omitted, a subtree deeper than
  // `max_depth`); the rest is still written and the caller decides whether
  // to use it. `max_depth` above internal::kAbsoluteMaxDepth is a FATAL
  // CHECK.
  static bool WriteWithOptions(const Value& node,
                               int options,
                               std::string* json,
                               size_t max_depth = internal::kAbsoluteMaxDepth);

 private:
  JSONWriter(int options, std::string* json, size_t max_depth);
  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;

  bool BuildJSONString(const Value& node, size_t depth);
  void AppendDouble(double value);
  void IndentLine(size_t depth);

  const bool omit_binary_values_;
  const bool omit_double_type_preservation_;
  const bool pretty_print_;
  // Not owned.
  std::string* const json_string_;
  const size_t max_depth_;
  size_t stack_depth_ = 0;
};

}  // namespace mav_base

#endif  // BASE_JSON_JSON_WRITER_H_
