// JSONParser: the single-pass JSON parser behind JSONReader. It reads the
// caller's buffer in place (no token buffer), builds the Value tree as it
// goes and stops at the first error, recording its code, line and column.
//
// Lines count from 1; a column is counted from the last line break itself,
// so on the lines after the first the first character is column 2.
//
// Owned by a JSONReader or by the caller's stack; one parse at a time on
// one sequence. The input must outlive Parse() only. The stacks that hold
// the items of open containers are kept per thread between parses (up to
// 256 KiB), so that parsing many documents does not regrow them each time.
#ifndef BASE_JSON_JSON_PARSER_H_
#define BASE_JSON_JSON_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json_common.h"
#include "base/json/json_reader.h"
#include "base/optional.h"
#include "base/strings/string_piece.h"
#include "base/values.h"

namespace mav_base {
namespace internal {

class JSONParser {
 public:
  // `options` is a set of JSONParserOptions bits. `max_depth` above
  // kAbsoluteMaxDepth is a FATAL CHECK.
  explicit JSONParser(int options, int max_depth = kAbsoluteMaxDepth);
  JSONParser(const JSONParser&) = delete;
  JSONParser& operator=(const JSONParser&) = delete;
  ~JSONParser();

  // Empty on any error. A double that does not fit fails with no error code.
  Optional<Value> Parse(StringPiece input);

  JSONReader::JsonParseError error_code() const { return error_code_; }
  int error_line() const { return error_line_; }
  int error_column() const { return error_column_; }
  // "Line: L, column: C, <text>", or the text alone without a position.
  std::string GetErrorMessage() const;

 private:
  // A string as read: a view into the input while no byte had to change,
  // else a rebuilt copy.
  struct StringResult {
    StringPiece view;
    std::string owned;
    bool is_owned = false;
  };

  // The byte at the read index after blanks and comments, or kEndOfInput.
  int NextToken();
  void EatWhitespaceAndComments();
  bool EatComment();

  // Each reads one value into `out`, which is null on entry. `depth` is the
  // nesting of the container being read, or of the one holding the value.
  bool ParseValue(int token, Value* out, int depth);
  // A null `out` means the slot on top of list_stack_: the items of the
  // container go on the same stack while they are read, which may move it.
  bool ParseDictionary(Value* out, int depth);
  bool ParseList(Value* out, int depth);
  bool ParseString(Value* out);
  bool ConsumeStringRaw(StringResult* out);
  bool ConsumeEscape(std::string* dest);
  bool DecodeUTF16(uint32_t* code_point);
  bool ParseNumber(Value* out);
  bool ParseLiteral(int token, Value* out);

  // Records the error at the current line; the column is the read index
  // minus the last line break plus `column_adjust`.
  void ReportError(JSONReader::JsonParseError code, int column_adjust);

  const int options_;
  const int max_depth_;

  const char* input_ = nullptr;
  int32_t length_ = 0;
  int32_t index_ = 0;
  int line_number_ = 0;
  int32_t index_last_line_ = 0;

  JSONReader::JsonParseError error_code_ = JSONReader::JSON_NO_ERROR;
  int error_line_ = 0;
  int error_column_ = 0;

  // An entry of an open dictionary. The key is a view into the input, or
  // the index of a rebuilt key in owned_keys_.
  struct PendingEntry {
    const char* key_data;
    size_t key_size;
    ptrdiff_t owned_key;  // -1 for a view
    std::unique_ptr<Value> value;
  };

  struct Scratch {
    std::vector<Value> list_stack;
    std::vector<PendingEntry> dict_stack;
    std::vector<std::string> owned_keys;
  };

  // The empty stacks of the last parse on this thread, kept so that the
  // next parse need not grow them again; null while the thread ends.
  static Scratch* ThreadScratch();
  void SwapScratch(Scratch* other);

  // Items of the open containers, shared by all nesting levels so that each
  // finished container is built once in storage of its exact size. Taken
  // from ThreadScratch() for the length of a Parse().
  std::vector<Value> list_stack_;
  std::vector<PendingEntry> dict_stack_;
  std::vector<std::string> owned_keys_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_JSON_JSON_PARSER_H_
