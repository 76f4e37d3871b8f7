/*
 * Offers several ways to run the JSON parser, differing in how they report failure. The static
 * calls build a parser on the stack for one text, while a JSONReader object keeps one parser and
 * reuses it. The deprecated call wraps the one returning a ValueWithError, and both use the
 * default depth limit. Error texts are looked up here by code, and the parser calls back for them
 * when it formats a message.
 */
#include "base/json/json_reader.h"

#include <utility>

#include "base/json/json_parser.h"
#include "base/logging.h"

namespace mav_base {

const char JSONReader::kInvalidEscape[] = "Invalid escape sequence.";
const char JSONReader::kSyntaxError[] = "Syntax error.";
const char JSONReader::kUnexpectedToken[] = "Unexpected token.";
const char JSONReader::kTrailingComma[] = "Trailing comma not allowed.";
const char JSONReader::kTooMuchNesting[] = "Too much nesting.";
const char JSONReader::kUnexpectedDataAfterRoot[] =
    "Unexpected data after root element.";
const char JSONReader::kUnsupportedEncoding[] =
    "Unsupported encoding. JSON must be UTF-8.";
const char JSONReader::kUnquotedDictionaryKey[] =
    "Dictionary keys must be quoted.";
const char JSONReader::kInputTooLarge[] = "Input string is too large (>2GB).";

JSONReader::ValueWithError::ValueWithError() = default;
JSONReader::ValueWithError::ValueWithError(ValueWithError&& other) = default;
JSONReader::ValueWithError& JSONReader::ValueWithError::operator=(
    ValueWithError&& other) = default;
JSONReader::ValueWithError::~ValueWithError() = default;

// The parser is made once with fixed options and depth, so these apply to each text this reader is
// given.
JSONReader::JSONReader(int options, int max_depth)
    : parser_(std::make_unique<internal::JSONParser>(options, max_depth)) {}

JSONReader::~JSONReader() = default;

// static
Optional<Value> JSONReader::Read(StringPiece json, int options, int max_depth) {
  internal::JSONParser parser(options, max_depth);
  return parser.Parse(json);
}

// static
JSONReader::ValueWithError JSONReader::ReadAndReturnValueWithError(
    StringPiece json,
    int options) {
  ValueWithError result;
  internal::JSONParser parser(options);
  result.value = parser.Parse(json);
  // Test the value and not the code to detect failure: a number too large for a double gives no
  // value, yet the code stays JSON_NO_ERROR and the message is empty.
  if (!result.value) {
    result.error_code = parser.error_code();
    result.error_message = parser.GetErrorMessage();
    result.error_line = parser.error_line();
    result.error_column = parser.error_column();
  }
  return result;
}

// static
std::unique_ptr<Value> JSONReader::ReadAndReturnErrorDeprecated(
    StringPiece json,
    int options,
    int* error_code_out,
    std::string* error_msg_out,
    int* error_line_out,
    int* error_column_out) {
  ValueWithError result = ReadAndReturnValueWithError(json, options);
  // On success the error outputs are left untouched, so a caller must not read them unless null
  // was returned.
  if (result.value)
    return std::make_unique<Value>(std::move(*result.value));
  // Each output is optional, and a null pointer is skipped on its own.
  if (error_code_out)
    *error_code_out = result.error_code;
  if (error_msg_out)
    *error_msg_out = result.error_message;
  if (error_line_out)
    *error_line_out = result.error_line;
  if (error_column_out)
    *error_column_out = result.error_column;
  return nullptr;
}

// static
std::string JSONReader::ErrorCodeToString(int error_code) {
  switch (error_code) {
    case JSON_INVALID_ESCAPE:
      return kInvalidEscape;
    case JSON_SYNTAX_ERROR:
      return kSyntaxError;
    case JSON_UNEXPECTED_TOKEN:
      return kUnexpectedToken;
    case JSON_TRAILING_COMMA:
      return kTrailingComma;
    case JSON_TOO_MUCH_NESTING:
      return kTooMuchNesting;
    case JSON_UNEXPECTED_DATA_AFTER_ROOT:
      return kUnexpectedDataAfterRoot;
    case JSON_UNSUPPORTED_ENCODING:
      return kUnsupportedEncoding;
    case JSON_UNQUOTED_DICTIONARY_KEY:
      return kUnquotedDictionaryKey;
    case JSON_TOO_LARGE:
      return kInputTooLarge;
    // Codes without a text, JSON_NO_ERROR among them, give an empty string.
    default:
      return std::string();
  }
}

Optional<Value> JSONReader::ReadToValue(StringPiece json) {
  // Parse() resets position and error state first, so an earlier failure does not affect this
  // text.
  return parser_->Parse(json);
}

}  // namespace mav_base
