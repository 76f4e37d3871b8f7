/*
 * Compares, trims, checks and rewrites byte strings, folding case for ASCII letters only. Prefix
 * and suffix tests cut a view of the wanted length and hand it to the shared comparisons, and both
 * ways of trimming rest on the view's set searches. Replacement chooses its method by the lengths
 * of pattern and replacement, and works in the string's own buffer whenever the result fits there.
 * A trimmed view returned to the caller points into the input, which must outlive it.
 */
#include "base/strings/string_util.h"

#include <stdint.h>
#include <string.h>

#include <limits>

#include "base/logging.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace mav_base {

// The set is turned into a view by strlen, so the terminator is not part of it and a zero byte
// could not be added.
const char kWhitespaceASCII[] = "\x09\x0B\x0C\x20\x0A\x0D";

const std::string& EmptyString() {
  // Allocated on first use and never deleted, so the reference stays valid even while static
  // objects are being destroyed at exit.
  static const std::string* empty = new std::string();
  return *empty;
}

std::string ToLowerASCII(StringPiece str) {
  std::string ret;
  ret.reserve(str.size());
  for (char c : str)
    ret.push_back(ToLowerASCII(c));
  return ret;
}

int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b) {
  size_t i = 0;
  while (i < a.length() && i < b.length()) {
    // Bytes compare as signed, so those from 0x80 up sort before all ASCII: 0xE9 is -23 and
    // precedes 'a', which is 97. The view's own compare() uses memcmp and places them after ASCII,
    // so the two orders must not be mixed in one sorted container.
    const signed char lower_a = static_cast<signed char>(ToLowerASCII(a[i]));
    const signed char lower_b = static_cast<signed char>(ToLowerASCII(b[i]));
    if (lower_a < lower_b)
      return -1;
    if (lower_a > lower_b)
      return 1;
    ++i;
  }
  if (a.length() == b.length())
    return 0;
  return a.length() < b.length() ? -1 : 1;
}

bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b) {
  return a.length() == b.length() && CompareCaseInsensitiveASCII(a, b) == 0;
}

bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii) {
  if (str.length() != lowercase_ascii.length())
    return false;
  for (size_t i = 0; i < str.length(); ++i) {
    // Only str is folded. An upper-case letter in lowercase_ascii can therefore never match, not
    // even itself.
    if (ToLowerASCII(str[i]) != lowercase_ascii[i])
      return false;
  }
  return true;
}

bool StartsWith(StringPiece str,
                StringPiece search_for,
                CompareCase case_sensitivity) {
  if (search_for.size() > str.size())
    return false;
  const StringPiece source = str.substr(0, search_for.size());
  switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
      return source == search_for;
    case CompareCase::INSENSITIVE_ASCII:
      return EqualsCaseInsensitiveASCII(source, search_for);
  }
  return false;
}

bool EndsWith(StringPiece str,
              StringPiece search_for,
              CompareCase case_sensitivity) {
  // Also keeps the subtraction below from wrapping. An empty search_for passes and matches any
  // str, as in StartsWith.
  if (search_for.size() > str.size())
    return false;
  const StringPiece source =
      str.substr(str.size() - search_for.size(), search_for.size());
  switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
      return source == search_for;
    case CompareCase::INSENSITIVE_ASCII:
      return EqualsCaseInsensitiveASCII(source, search_for);
  }
  return false;
}

StringPiece TrimString(StringPiece input,
                       StringPiece trim_chars,
                       TrimPositions positions) {
  const size_t begin =
      (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  if (begin == StringPiece::npos)
    return StringPiece();
  // If every byte is trimmed and only the trailing side was asked for, the search gives npos and
  // adding 1 wraps to 0, which leaves an empty view.
  const size_t end = (positions & TRIM_TRAILING)
                         ? input.find_last_not_of(trim_chars) + 1
                         : input.size();
  return input.substr(begin, end - begin);
}

StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions) {
  return TrimString(input, StringPiece(kWhitespaceASCII), positions);
}

TrimPositions TrimWhitespaceASCII(StringPiece input,
                                  TrimPositions positions,
                                  std::string* output) {
  const StringPiece trim_chars(kWhitespaceASCII);
  // Wraps to npos for an empty input; the empty() branch below returns before any of these indices
  // is used to reach a byte.
  const size_t last_char = input.length() - 1;
  const size_t first_good_char =
      (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  const size_t last_good_char = (positions & TRIM_TRAILING)
                                    ? input.find_last_not_of(trim_chars)
                                    : last_char;

  if (input.empty()) {
    output->clear();
    return TRIM_NONE;
  }
  if (first_good_char == StringPiece::npos ||
      last_good_char == StringPiece::npos) {
    // Nothing but whitespace.
    output->clear();
    return positions;
  }

  // assign() copes with `input` viewing *output itself.
  output->assign(input.data() + first_good_char,
                 last_good_char - first_good_char + 1);
  // Reports the sides that really lost bytes, not those asked for: "ab " with both sides requested
  // gives first_good_char 0, last_good_char 1 and last_char 2, so TRIM_TRAILING alone.
  return static_cast<TrimPositions>(
      (first_good_char == 0 ? TRIM_NONE : TRIM_LEADING) |
      (last_good_char == last_char ? TRIM_NONE : TRIM_TRAILING));
}

bool IsStringASCII(StringPiece str) {
  constexpr uint64_t kNonAsciiMask = UINT64_C(0x8080808080808080);
  constexpr size_t kWordSize = sizeof(uint64_t);
  constexpr size_t kBlockWords = 16;  // 128 bytes tested at once

  const char* p = str.data();
  const char* const end = p + str.size();

  // Bytes up to the first 8-byte boundary.
  while (p != end && (reinterpret_cast<uintptr_t>(p) & (kWordSize - 1)) != 0) {
    if (static_cast<unsigned char>(*p) & 0x80)
      return false;
    ++p;
  }

  // Words are loaded with memcpy, which avoids reading char storage through a uint64_t pointer. A
  // byte is ASCII when its top bit is clear, so OR-ing 16 words keeps any set bit for a single
  // test. From an aligned start, 300 bytes go as two blocks of 128, five words and four single
  // bytes.
  uint64_t word;
  while (static_cast<size_t>(end - p) >= kWordSize * kBlockWords) {
    uint64_t all = 0;
    for (size_t i = 0; i < kBlockWords; ++i) {
      memcpy(&word, p + i * kWordSize, kWordSize);
      all |= word;
    }
    if (all & kNonAsciiMask)
      return false;
    p += kWordSize * kBlockWords;
  }

  while (static_cast<size_t>(end - p) >= kWordSize) {
    memcpy(&word, p, kWordSize);
    if (word & kNonAsciiMask)
      return false;
    p += kWordSize;
  }

  while (p != end) {
    if (static_cast<unsigned char>(*p) & 0x80)
      return false;
    ++p;
  }
  return true;
}

bool IsStringUTF8(StringPiece str) {
  const char* const src = str.data();
  const size_t length = str.size();
  size_t pos = 0;
  while (pos < length) {
    // Read from each character's own start so that texts longer than the
    // reader's 32-bit length still work.
    const size_t remaining = length - pos;
    const int32_t src_len =
        remaining > static_cast<size_t>(std::numeric_limits<int32_t>::max())
            ? std::numeric_limits<int32_t>::max()
            : static_cast<int32_t>(remaining);
    int32_t char_index = 0;
    uint32_t code_point;
    if (!ReadUnicodeCharacter(src + pos, src_len, &char_index, &code_point) ||
        !IsValidCharacter(code_point)) {
      return false;
    }
    // char_index counts from pos and is taken as the index of the character's last byte, hence the
    // + 1: a three-byte character leaves it at 2 and pos moves by 3.
    pos += static_cast<size_t>(char_index) + 1;
  }
  return true;
}

namespace {

// Where a piece views memory inside *str, replacing in place would change
// it under our feet.
bool Overlaps(const std::string& str, StringPiece piece) {
  if (piece.empty())
    return false;
  const char* begin = str.data();
  // Uses capacity() rather than size(), because growing in place also writes to the reserve behind
  // the text.
  const char* end = begin + str.capacity();
  return !(piece.data() + piece.size() <= begin || piece.data() >= end);
}

}  // namespace

void ReplaceSubstringsAfterOffset(std::string* str,
                                  size_t start_offset,
                                  StringPiece find_this,
                                  StringPiece replace_with) {
  if (find_this.empty())
    return;

  std::string find_copy;
  std::string replace_copy;
  if (Overlaps(*str, find_this)) {
    find_copy = find_this.as_string();
    find_this = find_copy;
  }
  if (Overlaps(*str, replace_with)) {
    replace_copy = replace_with.as_string();
    replace_with = replace_copy;
  }

  const size_t find_length = find_this.length();
  const size_t replace_length = replace_with.length();
  // Builds a new view of *str at each call, so it sees the current buffer and length even after
  // the resize in the growing case.
  const auto find_from = [&](size_t pos) {
    return StringPiece(*str).find(find_this, pos);
  };

  size_t first_match = find_from(start_offset);
  if (first_match == std::string::npos)
    return;

  if (find_length == replace_length) {
    // Overwrite in place.
    for (size_t pos = first_match; pos != std::string::npos;
         pos = find_from(pos + replace_length)) {
      // The search resumes after the replacement, so inserted text is never matched again, not
      // even together with the bytes that follow it.
      memcpy(&(*str)[pos], replace_with.data(), replace_length);
    }
    return;
  }

  if (find_length > replace_length) {
    // Shrinking: compact in one forward pass. The write position never
    // passes the read position, so the text still to be searched is intact.
    char* const buffer = &(*str)[0];
    const size_t str_length = str->length();
    size_t write_offset = first_match;
    size_t match = first_match;
    // With "XX" replaced by "-" in "aXXbXXc", '-' goes to index 1, 'b' moves from 3 to 2, '-' goes
    // to 3 and 'c' moves from 6 to 4. The string is then cut to 5 bytes, "a-b-c".
    do {
      if (replace_length) {
        memcpy(buffer + write_offset, replace_with.data(), replace_length);
        write_offset += replace_length;
      }
      const size_t read_offset = match + find_length;
      match = find_from(read_offset);
      const size_t length =
          (match == std::string::npos ? str_length : match) - read_offset;
      if (length) {
        // Source and destination may overlap when the kept text is longer than the gap, which
        // memcpy does not allow.
        memmove(buffer + write_offset, buffer + read_offset, length);
        write_offset += length;
      }
    } while (match != std::string::npos);
    str->resize(write_offset);
    return;
  }

  // Growing: count the matches to know the final length.
  const size_t str_length = str->length();
  const size_t expansion = replace_length - find_length;
  size_t final_length = str_length;
  for (size_t match = first_match; match != std::string::npos;
       match = find_from(match + find_length)) {
    // Replacing "." by "--" in "a.b.c" has an expansion of 1 and two matches, so the length goes
    // from 5 to 7.
    final_length += expansion;
  }

  if (str->capacity() < final_length) {
    // Too small: build the result in a new string, one reallocation.
    std::string result;
    // *str stays unchanged while its matches are copied across, so offsets into it hold until the
    // swap.
    result.reserve(final_length);
    size_t pos = 0;
    for (size_t match = first_match;; match = find_from(pos)) {
      if (match == std::string::npos) {
        result.append(*str, pos, std::string::npos);
        break;
      }
      result.append(*str, pos, match - pos);
      result.append(replace_with.data(), replace_length);
      pos = match + find_length;
    }
    str->swap(result);
    return;
  }

  // Enough room: move the tail right once, then rebuild from the front. The
  // moved text is searched where it now lies; the write position stays
  // behind the read position until the two meet at the end.
  const size_t shift = final_length - str_length;
  // final_length is within the capacity, so the text stays in its buffer. The pointer is taken
  // after the resize, and nothing later in this branch changes the length.
  str->resize(final_length);
  char* const buffer = &(*str)[0];
  memmove(buffer + first_match + shift, buffer + first_match,
          str_length - first_match);

  // The gap between the two offsets starts at shift and narrows by one expansion per match, so a
  // replacement may cover the pattern just found but no text behind it. In "a.b.c" with "--",
  // write and read are 1 and 3 at the first match, 4 and 5 at the second, and both 6 afterwards.
  size_t write_offset = first_match;
  size_t read_offset = first_match + shift;
  while (true) {
    // read_offset is at a match.
    memcpy(buffer + write_offset, replace_with.data(), replace_length);
    write_offset += replace_length;
    read_offset += find_length;
    size_t match = find_from(read_offset);
    const size_t length =
        (match == std::string::npos ? final_length : match) - read_offset;
    if (length && write_offset != read_offset)
      memmove(buffer + write_offset, buffer + read_offset, length);
    write_offset += length;
    if (match == std::string::npos)
      break;
    read_offset = match;
  }
  DCHECK_EQ(write_offset, final_length);
}

char* WriteInto(std::string* str, size_t length_with_null) {
  // length_with_null counts the terminator, so 0 is refused, and 5 gives a string of 4 bytes. The
  // caller may fill those 4 bytes through the returned pointer, which must not be used once the
  // string is resized or reassigned. Bytes added by resize() start as zero, while earlier content
  // within the new length is kept.
  CHECK(length_with_null > 0);
  str->reserve(length_with_null);
  str->resize(length_with_null - 1);
  return &(*str)[0];
}

}  // namespace mav_base
