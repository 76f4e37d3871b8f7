#include "base/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/json/string_escape.h"
#include "base/logging.h"

namespace mav_base {

namespace {

// The line end of pretty printing, and one level of indentation.
constexpr char kPrettyPrintLineEnding[] = "\n";
constexpr char kIndentLevel[] = "   ";
constexpr size_t kIndentLevelSize = sizeof(kIndentLevel) - 1;

template <typename T>
void AppendInteger(T value, std::string* out) {
  char buffer[24];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value);
  out->append(buffer, result.ptr - buffer);
}

// Writes `value` as printf's "%.2f" does (the exact binary value rounded
// half to even) when it is below 2^63 / 100 in magnitude; false otherwise.
// Integer arithmetic on the significand keeps it exact and much faster than
// the general formatter.
bool AppendFixedTwoDecimals(double value, std::string* out) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  // |value| = significand * 2^(exponent - 53), significand < 2^53.
  const uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;
  uint64_t hundredths = 0;
  if (significand == 0) {
    hundredths = 0;
  } else if (shift <= 0) {
    // A whole number: exact as long as it stays far below 2^64.
    if (-shift > 10 || (significand << -shift) > (uint64_t{1} << 63) / 100)
      return false;
    hundredths = (significand << -shift) * 100;
  } else if (shift >= 64) {
    // Below 2^-11: rounds to zero.
    hundredths = 0;
  } else {
    // significand * 100 < 2^60: no overflow.
    const uint64_t scaled = significand * 100;
    hundredths = scaled >> shift;
    const uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (hundredths & 1)))
      ++hundredths;
    if (hundredths > (uint64_t{1} << 63))
      return false;
  }
  char buffer[32];
  char* end = buffer + sizeof(buffer);
  char* p = end;
  const uint64_t whole = hundredths / 100;
  const unsigned cents = static_cast<unsigned>(hundredths % 100);
  *--p = static_cast<char>('0' + cents % 10);
  *--p = static_cast<char>('0' + cents / 10);
  *--p = '.';
  uint64_t rest = whole;
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest);
  if (std::signbit(value))
    *--p = '-';
  out->append(p, end - p);
  return true;
}

}  // namespace

// static
bool JSONWriter::Write(const Value& node, std::string* json, size_t max_depth) {
  return WriteWithOptions(node, 0, json, max_depth);
}

// static
bool JSONWriter::WriteWithOptions(const Value& node,
                                  int options,
                                  std::string* json,
                                  size_t max_depth) {
  json->clear();
  json->reserve(1024);
  JSONWriter writer(options, json, max_depth);
  const bool result = writer.BuildJSONString(node, 0);
  if (options & OPTIONS_PRETTY_PRINT)
    json->append(kPrettyPrintLineEnding);
  return result;
}

JSONWriter::JSONWriter(int options, std::string* json, size_t max_depth)
    : omit_binary_values_(!!(options & OPTIONS_OMIT_BINARY_VALUES)),
      omit_double_type_preservation_(
          !!(options & OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION)),
      pretty_print_(!!(options & OPTIONS_PRETTY_PRINT)),
      json_string_(json),
      max_depth_(max_depth) {
  CHECK(max_depth <= internal::kAbsoluteMaxDepth);
}

bool JSONWriter::BuildJSONString(const Value& node, size_t depth) {
  struct DepthScope {
    explicit DepthScope(size_t* d) : depth(d) { ++*depth; }
    ~DepthScope() { --*depth; }
    size_t* depth;
  } depth_scope(&stack_depth_);
  if (stack_depth_ >= max_depth_)
    return false;

  std::string* const out = json_string_;
  switch (node.type()) {
    case Value::Type::NONE:
      out->append("null", 4);
      return true;

    case Value::Type::BOOLEAN:
      if (node.GetBool())
        out->append("true", 4);
      else
        out->append("false", 5);
      return true;

    case Value::Type::INTEGER:
      AppendInteger(node.GetInt(), out);
      return true;

    case Value::Type::UINT32:
      AppendInteger(node.GetUint32(), out);
      return true;

    case Value::Type::INT64:
      AppendInteger(node.GetInt64(), out);
      return true;

    case Value::Type::UINT64:
      AppendInteger(node.GetUint64(), out);
      return true;

    case Value::Type::FLOAT:
      LOG(ERROR) << "Not supported float type. Please use double instead";
      return false;

    case Value::Type::DOUBLE:
      AppendDouble(node.GetDouble());
      return true;

    case Value::Type::STRING:
      // A replaced character still leaves a usable string.
      EscapeJSONString(node.GetString(), true, out);
      return true;

    case Value::Type::BINARY:
      return omit_binary_values_;

    case Value::Type::DICTIONARY: {
      out->push_back('{');
      if (pretty_print_)
        out->append(kPrettyPrintLineEnding);
      bool result = true;
      bool first = true;
      for (const auto& item : node.DictItems()) {
        if (omit_binary_values_ && item.second.is_blob())
          continue;
        if (!first) {
          out->push_back(',');
          if (pretty_print_)
            out->append(kPrettyPrintLineEnding);
        }
        if (pretty_print_)
          IndentLine(depth + 1);
        EscapeJSONString(item.first, true, out);
        out->push_back(':');
        if (pretty_print_)
          out->push_back(' ');
        if (!BuildJSONString(item.second, depth + 1))
          result = false;
        first = false;
      }
      if (pretty_print_) {
        out->append(kPrettyPrintLineEnding);
        IndentLine(depth);
      }
      out->push_back('}');
      return result;
    }

    case Value::Type::LIST: {
      out->push_back('[');
      if (pretty_print_)
        out->push_back(' ');
      bool result = true;
      bool first = true;
      for (const Value& item : node.GetList()) {
        if (omit_binary_values_ && item.is_blob())
          continue;
        if (!first) {
          out->push_back(',');
          if (pretty_print_)
            out->push_back(' ');
        }
        if (!BuildJSONString(item, depth))
          result = false;
        first = false;
      }
      if (pretty_print_)
        out->push_back(' ');
      out->push_back(']');
      return result;
    }
  }
  return false;
}

void JSONWriter::AppendDouble(double value) {
  std::string* const out = json_string_;
  if (omit_double_type_preservation_ && std::trunc(value) == value &&
      value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
    AppendInteger(static_cast<int64_t>(value), out);
    return;
  }
  // Fixed notation with two decimals, as a stream with std::fixed and
  // precision 2 writes it. Such text always has a '.' and a leading digit.
  if (AppendFixedTwoDecimals(value, out))
    return;
  // The largest double takes 309 digits.
  char buffer[400];
  const std::to_chars_result result = std::to_chars(
      buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
  const size_t size = result.ec == std::errc() ? result.ptr - buffer : 0;
  const std::string_view text(buffer, size);
  if (!text.empty() && text[0] == '.') {
    out->push_back('0');
  } else if (text.size() >= 2 && text[0] == '-' && text[1] == '.') {
    out->append("-0", 2);
    out->append(text.substr(1));
    return;
  }
  out->append(text);
  if (text.find_first_of(".eE") == std::string_view::npos)
    out->append(".0", 2);
}

void JSONWriter::IndentLine(size_t depth) {
  for (size_t i = 0; i < depth; ++i)
    json_string_->append(kIndentLevel, kIndentLevelSize);
}

}  // namespace mav_base
