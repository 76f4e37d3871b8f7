/*
 * Splits text either at any byte of a set or at whole occurrences of a delimiter, and passes each
 * piece through one helper that trims and filters it. The key-value functions build on this: they
 * cut the input into trimmed, non-empty pieces, then divide each at its key-value delimiter and
 * copy key and value into strings. The intermediate pieces only view the input, which must stay
 * unchanged until the call returns.
 */
#include "base/strings/string_split.h"

#include "base/strings/string_util.h"

namespace mav_base {

namespace {

template <typename Out>
void AddPiece(StringPiece piece,
              WhitespaceHandling whitespace,
              SplitResult result_type,
              std::vector<Out>* result) {
  // Trimming comes first so that a piece of nothing but whitespace counts as empty below. Building
  // from pointer and length suits both outputs: a std::string copies the bytes, a StringPiece only
  // points at them.
  if (whitespace == TRIM_WHITESPACE)
    piece = TrimWhitespaceASCII(piece, TRIM_ALL);
  if (result_type == SPLIT_WANT_ALL || !piece.empty())
    result->emplace_back(piece.data(), piece.size());
}

template <typename Out>
std::vector<Out> SplitByBytes(StringPiece input,
                              StringPiece separators,
                              WhitespaceHandling whitespace,
                              SplitResult result_type) {
  std::vector<Out> result;
  // Without this return the loop would add one empty piece under SPLIT_WANT_ALL.
  if (input.empty())
    return result;

  size_t start = 0;
  while (start != StringPiece::npos) {
    const size_t end = input.find_first_of(separators, start);
    StringPiece piece;
    if (end == StringPiece::npos) {
      piece = input.substr(start);
      start = StringPiece::npos;
    } else {
      piece = input.substr(start, end - start);
      // A separator at the very end makes start equal to the size; the next search finds nothing
      // and an empty last piece follows, so "a," gives "a" and "" under SPLIT_WANT_ALL.
      start = end + 1;
    }
    AddPiece(piece, whitespace, result_type, &result);
  }
  return result;
}

// One pair from "key<delim>value"; false when the key or the value is
// missing.
bool AppendKeyValuePair(StringPiece piece,
                        char key_value_delimiter,
                        StringPairs* key_value_pairs) {
  // The pair is added before any check, so a malformed piece still takes a slot and the pairs line
  // up with the pieces.
  key_value_pairs->emplace_back();
  std::pair<std::string, std::string>& pair = key_value_pairs->back();

  const size_t end_key_pos = piece.find(key_value_delimiter);
  if (end_key_pos == StringPiece::npos)
    return false;
  pair.first = piece.substr(0, end_key_pos).as_string();

  const StringPiece remains = piece.substr(end_key_pos);
  // Skips the whole run of delimiters: "k==v" gives the value "v", while "k=a=b" gives "a=b". For
  // "k=" nothing remains, so the result is false with the key already stored. "=v" succeeds with
  // an empty key.
  const size_t begin_value_pos =
      remains.find_first_not_of(StringPiece(&key_value_delimiter, 1));
  if (begin_value_pos == StringPiece::npos)
    return false;
  pair.second = remains.substr(begin_value_pos).as_string();
  return true;
}

bool AppendKeyValuePairs(const std::vector<StringPiece>& pairs,
                         char key_value_delimiter,
                         StringPairs* key_value_pairs) {
  bool success = true;
  for (const StringPiece& piece : pairs) {
    if (!AppendKeyValuePair(piece, key_value_delimiter, key_value_pairs))
      success = false;
  }
  return success;
}

}  // namespace

std::vector<std::string> SplitString(StringPiece input,
                                     StringPiece separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type) {
  return SplitByBytes<std::string>(input, separators, whitespace, result_type);
}

std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          StringPiece separators,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type) {
  return SplitByBytes<StringPiece>(input, separators, whitespace, result_type);
}

std::vector<StringPiece> SplitStringPieceUsingSubstr(
    StringPiece input,
    StringPiece delimiter,
    WhitespaceHandling whitespace,
    SplitResult result_type) {
  std::vector<StringPiece> result;
  if (delimiter.empty()) {
    // An empty delimiter matches everywhere without advancing.
    AddPiece(input, whitespace, result_type, &result);
    return result;
  }

  size_t begin_index = 0;
  while (true) {
    const size_t end_index = input.find(delimiter, begin_index);
    if (end_index == StringPiece::npos) {
      AddPiece(input.substr(begin_index), whitespace, result_type, &result);
      return result;
    }
    AddPiece(input.substr(begin_index, end_index - begin_index), whitespace,
             result_type, &result);
    // Matches never overlap, since the search resumes after the whole delimiter: "aaa" split at
    // "aa" gives "" and "a".
    begin_index = end_index + delimiter.size();
  }
}

bool SplitStringIntoKeyValuePairs(StringPiece input,
                                  char key_value_delimiter,
                                  char key_value_pair_delimiter,
                                  StringPairs* key_value_pairs) {
  // input must not view strings held in *key_value_pairs, because they are destroyed here before
  // it is read. Trimming applies to the whole piece only: " k = v " split at '=' gives the key "k
  // " and the value " v".
  key_value_pairs->clear();
  const std::vector<StringPiece> pairs =
      SplitStringPiece(input, StringPiece(&key_value_pair_delimiter, 1),
                       TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
  key_value_pairs->reserve(pairs.size());
  return AppendKeyValuePairs(pairs, key_value_delimiter, key_value_pairs);
}

bool SplitStringIntoKeyValuePairsUsingSubstr(
    StringPiece input,
    char key_value_delimiter,
    StringPiece key_value_pair_delimiter,
    StringPairs* key_value_pairs) {
  key_value_pairs->clear();
  const std::vector<StringPiece> pairs = SplitStringPieceUsingSubstr(
      input, key_value_pair_delimiter, TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
  key_value_pairs->reserve(pairs.size());
  return AppendKeyValuePairs(pairs, key_value_delimiter, key_value_pairs);
}

}  // namespace mav_base
