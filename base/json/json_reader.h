// JSONReader: the public face of the JSON parser. Turns UTF-8 JSON text into
// a Value tree, or reports the first error with a code, a line and a column.
//
// Besides strict JSON it always accepts // and /* */ comments, a leading
// byte-order mark, and the escapes \v and \xHH; on request it also accepts a
// trailing comma before '}' or ']' and replaces invalid characters by U+FFFD.
// Bad input never ends the process.
//
// The static functions may be called on any thread. A JSONReader object owns
// its parser and is used on one sequence.
#ifndef BASE_JSON_JSON_READER_H_
#define BASE_JSON_JSON_READER_H_

#include <memory>
#include <string>

#include "base/json/json_common.h"
#include "base/optional.h"
#include "base/strings/string_piece.h"
#include "base/values.h"

namespace mav_base {

namespace internal {
class JSONParser;
}

enum JSONParserOptions {
  // Strict JSON plus the always-on extensions.
  JSON_PARSE_RFC = 0,
  // A comma may stand before the closing '}' or ']'.
  JSON_ALLOW_TRAILING_COMMAS = 1 << 0,
  // Undecodable or invalid characters in strings become U+FFFD instead of
  // failing the parse.
  JSON_REPLACE_INVALID_CHARACTERS = 1 << 1,
};

class JSONReader {
 public:
  // The numbers are part of the interface.
  enum JsonParseError {
    JSON_NO_ERROR = 0,
    JSON_INVALID_ESCAPE = 1,
    JSON_SYNTAX_ERROR = 2,
    JSON_UNEXPECTED_TOKEN = 3,
    JSON_TRAILING_COMMA = 4,
    JSON_TOO_MUCH_NESTING = 5,
    JSON_UNEXPECTED_DATA_AFTER_ROOT = 6,
    JSON_UNSUPPORTED_ENCODING = 7,
    JSON_UNQUOTED_DICTIONARY_KEY = 8,
    JSON_TOO_LARGE = 9,
    JSON_PARSE_ERROR_COUNT
  };

  struct ValueWithError {
    ValueWithError();
    ValueWithError(ValueWithError&& other);
    ValueWithError& operator=(ValueWithError&& other);
    ValueWithError(const ValueWithError&) = delete;
    ValueWithError& operator=(const ValueWithError&) = delete;
    ~ValueWithError();

    Optional<Value> value;
    // Filled when there is no value.
    int error_code = JSON_NO_ERROR;
    std::string error_message;
    int error_line = 0;
    int error_column = 0;
  };

  static const char kInvalidEscape[];
  static const char kSyntaxError[];
  static const char kUnexpectedToken[];
  static const char kTrailingComma[];
  static const char kTooMuchNesting[];
  static const char kUnexpectedDataAfterRoot[];
  static const char kUnsupportedEncoding[];
  static const char kUnquotedDictionaryKey[];
  static const char kInputTooLarge[];

  // `max_depth` may not exceed internal::kAbsoluteMaxDepth (a FATAL CHECK).
  explicit JSONReader(int options = JSON_PARSE_RFC,
                      int max_depth = internal::kAbsoluteMaxDepth);
  JSONReader(const JSONReader&) = delete;
  JSONReader& operator=(const JSONReader&) = delete;
  ~JSONReader();

  // Empty on any error.
  static Optional<Value> Read(StringPiece json,
                              int options = JSON_PARSE_RFC,
                              int max_depth = internal::kAbsoluteMaxDepth);

  // Parses with the deepest nesting allowed; without a value the result
  // carries the parser's error code, message, line and column.
  static ValueWithError ReadAndReturnValueWithError(
      StringPiece json,
      int options = JSON_PARSE_RFC);

  // The older form: a heap value, or null with the given out-parameters
  // filled.
  static std::unique_ptr<Value> ReadAndReturnErrorDeprecated(
      StringPiece json,
      int options,
      int* error_code_out,
      std::string* error_msg_out,
      int* error_line_out = nullptr,
      int* error_column_out = nullptr);

  // The text of a code; the empty text for 0 and unknown codes.
  static std::string ErrorCodeToString(int error_code);

  // Parses with this reader's options and depth.
  Optional<Value> ReadToValue(StringPiece json);

 private:
  std::unique_ptr<internal::JSONParser> parser_;
};

}  // namespace mav_base

#endif  // BASE_JSON_JSON_READER_H_
