/*
 * Reads a JSON text by recursive descent, straight from the caller's bytes into a Value tree.
 * Parse() resets the state and borrows the thread's stacks; ParseValue() then picks a reader by
 * the first byte, and the container readers recurse for their contents. They share index_, which
 * only moves forward during a parse, and NextToken() skips blanks and comments without consuming
 * the byte it returns. Items of open containers pile up on shared stacks, where a container owns
 * the part above the height it found on entry. A failure returns false up the whole chain and may
 * leave the stacks half full until Parse() clears them.
 */
#include "base/json/json_parser.h"

#include <string.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <tuple>

#include "base/json/utf8_scan.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace mav_base {
namespace internal {

namespace {

constexpr int kEndOfInput = -1;
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// Stacks above this size are freed after the parse rather than kept for the
// thread's next one.
constexpr size_t kMaxKeptScratchBytes = 256 * 1024;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a run of hex digits and nothing else: escapes carry a fixed
// number of digits, where the number conversions would also take a sign,
// blanks or "0x".
bool HexDigitsValue(StringPiece digits, uint32_t* value) {
  uint32_t result = 0;
  for (char c : digits) {
    const char lower = static_cast<char>(c | 0x20);
    uint32_t digit;
    // Decimal digits are tested on the raw byte: setting bit 0x20 first would turn the control
    // byte 0x10 into '0'. For "4A" the result goes 4, then 4 << 4 | 10 = 74.
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (lower >= 'a' && lower <= 'f')
      digit = static_cast<uint32_t>(lower - 'a' + 10);
    else
      return false;
    result = result << 4 | digit;
  }
  *value = result;
  return true;
}

// Byte-wise key order; most keys differ in their first byte.
inline bool KeyLess(const char* a,
                    size_t a_size,
                    const char* b,
                    size_t b_size) {
  const size_t common = a_size < b_size ? a_size : b_size;
  if (common) {
    // Bytes compare as unsigned here because memcmp does the same below; a signed compare would
    // put bytes from 0x80 up before ASCII on this path only.
    if (a[0] != b[0])
      return static_cast<unsigned char>(a[0]) <
             static_cast<unsigned char>(b[0]);
    const int r = memcmp(a, b, common);
    if (r != 0)
      return r < 0;
  }
  // The common part is equal, so the shorter key sorts first: "ab" before "abc". Equal keys give
  // false in both directions, which the ascending test in ParseDictionary() uses to spot
  // neighbouring duplicates.
  return a_size < b_size;
}

inline bool KeyLess(const std::string& a, const std::string& b) {
  return KeyLess(a.data(), a.size(), b.data(), b.size());
}

// Sorts the pairs of a dictionary stably by key and, of every run of equal
// keys, keeps the last: the last occurrence of a key in the text wins.
void SortKeepingLast(Value::DictStorage::container_type* items) {
  using Item = Value::DictStorage::value_type;
  auto less = [](const Item& a, const Item& b) {
    return KeyLess(a.first, b.first);
  };
  // Short runs get an insertion sort in place. A pair moves left only past strictly greater keys,
  // so equal keys keep their text order, which the pass below relies on to find the last one.
  if (items->size() <= 16) {
    for (size_t i = 1; i < items->size(); ++i) {
      if (!less((*items)[i], (*items)[i - 1]))
        continue;
      Item moving = std::move((*items)[i]);
      size_t j = i;
      do {
        (*items)[j] = std::move((*items)[j - 1]);
        --j;
      } while (j > 0 && less(moving, (*items)[j - 1]));
      (*items)[j] = std::move(moving);
    }
  } else {
    std::stable_sort(items->begin(), items->end(), less);
  }
  // Compacts in place, writing at kept, which never passes i. For b:1, a:2, b:3 the sort gives
  // a:2, b:1, b:3; b:1 is skipped because its right neighbour has the same key, leaving a:2, b:3.
  size_t kept = 0;
  for (size_t i = 0; i < items->size(); ++i) {
    if (i + 1 < items->size() && (*items)[i].first == (*items)[i + 1].first)
      continue;
    // Until the first duplicate both indexes are equal, and moving a pair onto itself could leave
    // its key in an unspecified state.
    if (kept != i)
      (*items)[kept] = std::move((*items)[i]);
    ++kept;
  }
  items->resize(kept);
}

// A number with a fraction or an exponent, or an integer too large for
// 64 bits. An overflow gives no value; an underflow gives a signed zero,
// which is what the text rounds to.
bool ConvertDouble(const char* begin, const char* end, double* out) {
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(begin, end, value);
  // The conversion must use up the whole text; stopping early counts as a failure although a value
  // was produced.
  if (result.ec == std::errc() && result.ptr == end) {
    if (!std::isfinite(value))
      return false;
    *out = value;
    return true;
  }
  if (result.ec != std::errc::result_out_of_range)
    return false;
  // Tell underflow from overflow by the decimal exponent of the first
  // significant digit.
  const char* p = begin;
  const bool negative = *p == '-';
  if (negative)
    ++p;
  int64_t integer_digits = 0;
  int64_t leading_fraction_zeros = 0;
  bool seen_significant = false;
  for (; p < end && IsDigit(*p); ++p) {
    if (*p != '0')
      seen_significant = true;
    if (seen_significant)
      ++integer_digits;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && IsDigit(*p); ++p) {
      // Once a nonzero digit has been seen, later fraction digits cannot change the order of
      // magnitude.
      if (seen_significant)
        continue;
      if (*p != '0')
        seen_significant = true;
      else
        ++leading_fraction_zeros;
    }
  }
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p < end && (*p == '+' || *p == '-'))
      exponent_negative = *p++ == '-';
    for (; p < end && IsDigit(*p); ++p) {
      // Accumulation stops once the exponent has nine digits, so an endless run of digits cannot
      // overflow the integer; the sign of the magnitude is normally long settled by then.
      if (exponent < 100000000)
        exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative)
      exponent = -exponent;
  }
  // Counts where the first nonzero digit stands relative to the decimal point. "1e400" gives 1 +
  // 400 = 401, an overflow; "0.001e-400" gives -400 - 2 = -402, an underflow to zero; "-1e-400"
  // gives -399 and so -0.0.
  const int64_t magnitude = integer_digits > 0
                                ? integer_digits + exponent
                                : exponent - leading_fraction_zeros;
  if (magnitude > 0)
    return false;
  *out = negative ? -0.0 : 0.0;
  return true;
}

}  // namespace

JSONParser::JSONParser(int options, int max_depth)
    : options_(options), max_depth_(max_depth) {
  // The limit also bounds the recursion of the container readers, and so the call stack they use.
  // A limit of 1 or less refuses every container but still lets a bare scalar through.
  CHECK(max_depth <= kAbsoluteMaxDepth);
}

JSONParser::~JSONParser() = default;

Optional<Value> JSONParser::Parse(StringPiece input) {
  // One parser may serve many calls, so the position and the last error are reset before anything
  // can fail.
  input_ = nullptr;
  length_ = 0;
  index_ = 0;
  line_number_ = 1;
  index_last_line_ = 0;
  error_code_ = JSONReader::JSON_NO_ERROR;
  error_line_ = 0;
  error_column_ = 0;

  // Offsets and lengths are int32_t, so a longer input could not be indexed. It is refused before
  // input_ is set.
  if (input.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    ReportError(JSONReader::JSON_TOO_LARGE, 0);
    return Optional<Value>();
  }
  input_ = input.data();
  length_ = static_cast<int32_t>(input.size());

  // The UTF-8 byte order mark is stepped over; otherwise its first byte would reach ParseValue()
  // as an unexpected token.
  if (length_ >= 3 && memcmp(input_, "\xEF\xBB\xBF", 3) == 0)
    index_ = 3;

  // The swap leaves the parser's empty vectors in the thread's slot for the length of the parse.
  // With a null slot the parser just grows its own vectors.
  Scratch* const kept = ThreadScratch();
  if (kept)
    SwapScratch(kept);
  Value root;
  const bool parsed = ParseValue(NextToken(), &root, 0);
  // A failed parse leaves values and key pointers into the caller's input behind. They must go
  // before the stacks return to the thread's slot, which outlives that input; clear() drops them
  // and keeps the capacity.
  list_stack_.clear();
  dict_stack_.clear();
  owned_keys_.clear();
  const size_t scratch_bytes = list_stack_.capacity() * sizeof(Value) +
                               dict_stack_.capacity() * sizeof(PendingEntry) +
                               owned_keys_.capacity() * sizeof(std::string);
  // When the stacks have grown too large, the slot keeps the empty vectors it got from the first
  // swap.
  if (kept && scratch_bytes <= kMaxKeptScratchBytes)
    SwapScratch(kept);
  // What was not handed back is freed now, not when the parser goes.
  std::vector<Value>().swap(list_stack_);
  // Swapping with a temporary releases the memory, which clear() alone would not do.
  std::vector<PendingEntry>().swap(dict_stack_);
  std::vector<std::string>().swap(owned_keys_);
  if (!parsed)
    return Optional<Value>();
  // Only blanks and comments may follow the root, so "1 ]" style leftovers fail even though a
  // complete value was read.
  if (NextToken() != kEndOfInput) {
    ReportError(JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT, 1);
    return Optional<Value>();
  }
  return Optional<Value>(std::move(root));
}

// static
JSONParser::Scratch* JSONParser::ThreadScratch() {
  // Plain pointers stay usable while the thread's other thread-locals are
  // destroyed, so a parse run from one of their destructors finds null
  // here and simply keeps nothing.
  thread_local Scratch* kept = nullptr;
  // Set once the owner has been destroyed. Without it a later parse on the ending thread would
  // allocate a Scratch that nothing deletes.
  thread_local bool gone = false;
  struct Owner {
    ~Owner() {
      delete kept;
      kept = nullptr;
      gone = true;
    }
  };
  // The first use on a thread constructs the owner, whose destructor frees the stacks at thread
  // exit. Later calls find kept set and skip this block.
  if (!kept && !gone) {
    thread_local Owner owner;
    kept = new Scratch;
  }
  return kept;
}

// Exchanges buffers without copying elements, so the same call both borrows the stacks and gives
// them back.
void JSONParser::SwapScratch(Scratch* other) {
  list_stack_.swap(other->list_stack);
  dict_stack_.swap(other->dict_stack);
  owned_keys_.swap(other->owned_keys);
}

std::string JSONParser::GetErrorMessage() const {
  const std::string text = JSONReader::ErrorCodeToString(error_code_);
  if (error_line_ || error_column_) {
    return StringPrintf("Line: %i, column: %i, %s", error_line_, error_column_,
                        text.c_str());
  }
  return text;
}

inline int JSONParser::NextToken() {
  if (index_ < length_) {
    const unsigned char c = static_cast<unsigned char>(input_[index_]);
    // Fast path for the usual case of a token right at the index. Other control bytes fall through
    // to the slow path, which leaves them in place to be returned and refused by the caller.
    if (c > ' ' && c != '/')
      return c;
  }
  EatWhitespaceAndComments();
  return index_ < length_ ? static_cast<unsigned char>(input_[index_])
                          : kEndOfInput;
}

void JSONParser::EatWhitespaceAndComments() {
  while (index_ < length_) {
    const char c = input_[index_];
    switch (c) {
      case '\r':
      case '\n':
        // Both bytes of a CR LF pair move this mark, so it ends on the LF and columns count from
        // there, while the line number rises only once.
        index_last_line_ = index_;
        // CR LF is one line break.
        if (!(c == '\n' && index_ > 0 && input_[index_ - 1] == '\r'))
          ++line_number_;
        ++index_;
        break;
      case ' ':
      case '\t':
        ++index_;
        break;
      case '/':
        if (!EatComment())
          return;
        break;
      default:
        return;
    }
  }
}

bool JSONParser::EatComment() {
  // A lone slash at the very end stays unread and comes back from NextToken() as a token that no
  // caller accepts.
  if (length_ - index_ < 2)
    return false;
  const char kind = input_[index_ + 1];
  index_ += 2;
  if (kind == '/') {
    // Stops before the line break, so that the loop in EatWhitespaceAndComments() sees it and
    // counts the line.
    while (index_ < length_ && input_[index_] != '\n' &&
           input_[index_] != '\r') {
      ++index_;
    }
    return true;
  }
  if (kind == '*') {
    const StringPiece rest(input_ + index_, length_ - index_);
    const size_t close = rest.find(StringPiece("*/", 2));
    index_ = close == StringPiece::npos
                 ? length_
                 : index_ + static_cast<int32_t>(close) + 2;
    return true;
  }
  // Any other pair is dropped, and skipping ends.
  return false;
}

// `out` must not be null here. If it points into list_stack_, the token must not open a container:
// reading one can grow that stack and leave the pointer dangling. ParseList() therefore calls the
// container readers itself.
bool JSONParser::ParseValue(int token, Value* out, int depth) {
  switch (token) {
    case '{':
      return ParseDictionary(out, depth + 1);
    case '[':
      return ParseList(out, depth + 1);
    case '"':
      return ParseString(out);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return ParseNumber(out);
    case 't':
    case 'f':
    case 'n':
      return ParseLiteral(token, out);
    default:
      ReportError(JSONReader::JSON_UNEXPECTED_TOKEN, 1);
      return false;
  }
}

bool JSONParser::ParseDictionary(Value* out, int depth) {
  ++index_;  // '{'
  // The root container has depth 1 and the depth must stay below the limit. With a limit of 3,
  // "[[]]" passes and the third bracket of "[[[" fails.
  if (depth >= max_depth_) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, 0);
    return false;
  }

  // Entries above these two marks belong to this dictionary. Nested ones push above them and trim
  // back to their own marks before returning.
  const size_t base = dict_stack_.size();
  const size_t owned_base = owned_keys_.size();
  int token = NextToken();
  while (token != '}') {
    if (token != '"') {
      ReportError(JSONReader::JSON_UNQUOTED_DICTIONARY_KEY, 1);
      return false;
    }
    StringResult key;
    if (!ConsumeStringRaw(&key))
      return false;
    if (NextToken() != ':') {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return false;
    }
    ++index_;
    // The value is read straight into its final place on the heap.
    auto value = std::make_unique<Value>();
    if (!ParseValue(NextToken(), value.get(), depth))
      return false;
    // The rebuilt key is referred to by index, since growing owned_keys_ can move the strings and
    // would break a pointer.
    if (key.is_owned) {
      owned_keys_.push_back(std::move(key.owned));
      dict_stack_.push_back({nullptr, 0,
                             static_cast<ptrdiff_t>(owned_keys_.size() - 1),
                             std::move(value)});
    } else {
      dict_stack_.push_back(
          {key.view.data(), key.view.size(), -1, std::move(value)});
    }

    token = NextToken();
    if (token == ',') {
      ++index_;
      // With trailing commas allowed, a '}' here simply ends the loop. A second comma goes round
      // again and fails as an unquoted key.
      token = NextToken();
      if (token == '}' && !(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        ReportError(JSONReader::JSON_TRAILING_COMMA, 1);
        return false;
      }
    } else if (token != '}') {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return false;
    }
  }
  ++index_;  // '}'

  // The keys are made here, straight into storage of the exact size. Text
  // with keys in strictly ascending order (so no duplicates) is stored as it
  // stands; otherwise the pairs are sorted and the last of duplicate keys
  // wins.
  Value::DictStorage::container_type items;
  items.reserve(dict_stack_.size() - base);
  bool ascending = true;
  for (size_t i = base; i < dict_stack_.size(); ++i) {
    PendingEntry& entry = dict_stack_[i];
    if (entry.owned_key < 0) {
      // Each key is compared only with the one before it. An equal key clears the flag too, so
      // duplicates reach SortKeepingLast(). Once it is cleared no more comparisons are made.
      if (ascending && !items.empty() &&
          !KeyLess(items.back().first.data(), items.back().first.size(),
                   entry.key_data, entry.key_size)) {
        ascending = false;
      }
      items.emplace_back(std::piecewise_construct,
                         std::forward_as_tuple(entry.key_data, entry.key_size),
                         std::forward_as_tuple(std::move(entry.value)));
    } else {
      std::string& key = owned_keys_[entry.owned_key];
      // Must come before the key is moved into the new pair below.
      if (ascending && !items.empty() && !KeyLess(items.back().first, key))
        ascending = false;
      items.emplace_back(std::move(key), std::move(entry.value));
    }
  }
  // Trimmed only after the pairs are built, because rebuilt keys are moved out of these entries.
  // The capacity stays for the next dictionary.
  dict_stack_.resize(base);
  owned_keys_.resize(owned_base);
  if (!ascending)
    SortKeepingLast(&items);
  // Values inside this dictionary have trimmed list_stack_ back by now, so the slot that the
  // enclosing list pushed is on top again. It is looked up only here because the stack may have
  // moved since.
  Value* const target = out ? out : &list_stack_.back();
  target->EmplaceSortedDict(std::move(items));
  return true;
}

bool JSONParser::ParseList(Value* out, int depth) {
  ++index_;  // '['
  if (depth >= max_depth_) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, 0);
    return false;
  }

  const size_t base = list_stack_.size();
  int token = NextToken();
  while (token != ']') {
    // The slot is pushed before its item is read, so a nested container finds it on top of the
    // stack.
    list_stack_.emplace_back();
    bool parsed;
    // Containers get a null `out` and find their slot again when they finish. A scalar never
    // touches the stack, so a direct pointer to the slot is good for that long.
    if (token == '{')
      parsed = ParseDictionary(nullptr, depth + 1);
    else if (token == '[')
      parsed = ParseList(nullptr, depth + 1);
    else
      parsed = ParseValue(token, &list_stack_.back(), depth);
    if (!parsed)
      return false;

    token = NextToken();
    if (token == ',') {
      ++index_;
      token = NextToken();
      if (token == ']' && !(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        ReportError(JSONReader::JSON_TRAILING_COMMA, 1);
        return false;
      }
    } else if (token != ']') {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return false;
    }
  }
  ++index_;  // ']'

  // Our slot, when we have one, sits just below our items.
  Value* const items = list_stack_.data() + base;
  // A given `out` is the root or a heap value of a dictionary, never a slot on this stack, so
  // growth cannot have moved it.
  Value* const target = out ? out : items - 1;
  target->EmplaceList(items, list_stack_.data() + list_stack_.size());
  // Drops our items once they are handed over. With a null `out` this leaves the filled slot on
  // top for the enclosing list.
  list_stack_.resize(base);
  return true;
}

bool JSONParser::ParseString(Value* out) {
  StringResult result;
  if (!ConsumeStringRaw(&result))
    return false;
  if (result.is_owned)
    out->EmplaceString(std::move(result.owned));
  else
    out->EmplaceString(result.view.data(), result.view.size());
  return true;
}

bool JSONParser::ConsumeStringRaw(StringResult* out) {
  if (index_ >= length_ || input_[index_] != '"') {
    ReportError(JSONReader::JSON_UNEXPECTED_TOKEN, 1);
    return false;
  }
  const char* const begin = input_;
  const char* const end = input_ + length_;
  const char* p = begin + index_ + 1;
  // Start of the bytes not yet copied out. Valid UTF-8 stays in the run:
  // only escapes and replacements force a copy.
  const char* run = p;

  for (;;) {
    p = SkipPlainStringBytes(p, end);
    // The input ended inside the string. The index goes to the end first, so the error is placed
    // there and not at the opening quote.
    if (p == end) {
      index_ = length_;
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return false;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      // Once a copy exists, the bytes since the last escape or replacement still have to be added.
      // Otherwise the run covers the whole string and is returned as a view.
      if (out->is_owned)
        out->owned.append(run, p - run);
      else
        out->view = StringPiece(run, p - run);
      index_ = static_cast<int32_t>(p + 1 - begin);
      return true;
    }
    if (c == '\\') {
      // The first escape turns the view into a copy. For a\tb the copy gets "a" here, then the tab
      // from ConsumeEscape(), and "b" at the closing quote.
      if (!out->is_owned) {
        out->is_owned = true;
        out->owned.assign(run, p - run);
      } else {
        out->owned.append(run, p - run);
      }
      index_ = static_cast<int32_t>(p - begin);
      if (!ConsumeEscape(&out->owned))
        return false;
      // ConsumeEscape() works on index_, so the local pointer is stored before the call and
      // reloaded after it. The new run starts past the escape, whose raw bytes must not be copied.
      p = begin + index_;
      run = p;
      continue;
    }
    const int valid_length = ValidMultiByteLength(p, end);
    if (valid_length) {
      p += valid_length;
      continue;
    }
    // Undecodable or invalid: learn how many bytes it takes.
    int32_t last = static_cast<int32_t>(p - begin);
    uint32_t code_point = 0;
    // Leaves `last` on the final byte of the bad sequence, so the scan resumes at last + 1 and the
    // whole sequence becomes one replacement character.
    ReadUnicodeCharacter(begin, length_, &last, &code_point);
    if (!(options_ & JSON_REPLACE_INVALID_CHARACTERS)) {
      index_ = last;
      ReportError(JSONReader::JSON_UNSUPPORTED_ENCODING, 1);
      return false;
    }
    if (!out->is_owned) {
      out->is_owned = true;
      out->owned.assign(run, p - run);
    } else {
      out->owned.append(run, p - run);
    }
    out->owned.append(kReplacementCharacter, 3);
    p = begin + last + 1;
    run = p;
  }
}

bool JSONParser::ConsumeEscape(std::string* dest) {
  // index_ is on the backslash.
  if (length_ - index_ < 2) {
    ReportError(JSONReader::JSON_INVALID_ESCAPE, 0);
    return false;
  }
  const char kind = input_[index_ + 1];
  index_ += 2;
  switch (kind) {
    case 'x': {
      if (length_ - index_ < 2) {
        ReportError(JSONReader::JSON_INVALID_ESCAPE, -2);
        return false;
      }
      const StringPiece digits(input_ + index_, 2);
      index_ += 2;
      uint32_t code_point = 0;
      // The two digits name a code point, not a raw byte, so \x41 gives "A" and larger values go
      // through WriteUnicodeCharacter() for encoding.
      if (!HexDigitsValue(digits, &code_point) ||
          !IsValidCharacter(code_point)) {
        ReportError(JSONReader::JSON_INVALID_ESCAPE, -2);
        return false;
      }
      WriteUnicodeCharacter(code_point, dest);
      return true;
    }
    case 'u': {
      uint32_t code_point = 0;
      if (!DecodeUTF16(&code_point)) {
        ReportError(JSONReader::JSON_INVALID_ESCAPE, 0);
        return false;
      }
      WriteUnicodeCharacter(code_point, dest);
      return true;
    }
    case '"':
    case '/':
    case '\\':
      dest->push_back(kind);
      return true;
    case 'b':
      dest->push_back('\b');
      return true;
    case 'f':
      dest->push_back('\f');
      return true;
    case 'n':
      dest->push_back('\n');
      return true;
    case 'r':
      dest->push_back('\r');
      return true;
    case 't':
      dest->push_back('\t');
      return true;
    case 'v':
      dest->push_back('\v');
      return true;
    default:
      // An unknown letter after the backslash is an error; it is not taken literally.
      ReportError(JSONReader::JSON_INVALID_ESCAPE, 0);
      return false;
  }
}

bool JSONParser::DecodeUTF16(uint32_t* code_point) {
  // index_ is just past "\u".
  if (length_ - index_ < 4)
    return false;
  uint32_t unit = 0;
  const StringPiece high_digits(input_ + index_, 4);
  index_ += 4;
  if (!HexDigitsValue(high_digits, &unit))
    return false;

  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate must be followed at once by an escaped low one.
    if (length_ - index_ < 6)
      return false;
    // The length check above covers all six bytes of the second escape, so its prefix and digits
    // can be read without further checks.
    const char* next = input_ + index_;
    index_ += 6;
    if (next[0] != '\\' || next[1] != 'u')
      return false;
    uint32_t low = 0;
    if (!HexDigitsValue(StringPiece(next + 2, 4), &low) || low < 0xDC00 ||
        low > 0xDFFF) {
      return false;
    }
    // The constant is (0xD800 << 10) + 0xDC00 - 0x10000, removing both surrogate bases and adding
    // the supplementary offset in one step. For D83D DE00: 0x360F400 + 0xDE00 - 0x35FDC00 =
    // 0x1F600.
    const uint32_t combined = (unit << 10) + low - 0x35FDC00u;
    if (!IsValidCharacter(combined))
      return false;
    *code_point = combined;
    return true;
  }
  // A low surrogate with no high one before it fails whatever the options say; replacement applies
  // only to the refused units below.
  if (unit >= 0xDC00 && unit <= 0xDFFF)
    return false;
  if (!IsValidCharacter(unit)) {
    if (!(options_ & JSON_REPLACE_INVALID_CHARACTERS))
      return false;
    *code_point = 0xFFFD;
    return true;
  }
  *code_point = unit;
  return true;
}

bool JSONParser::ParseNumber(Value* out) {
  const char* const begin = input_;
  const char* const end = input_ + length_;
  const char* const start = begin + index_;
  const char* p = start;

  const bool negative = *p == '-';
  if (negative)
    ++p;

  const char* const integer_start = p;
  uint64_t magnitude = 0;
  bool overflow = false;
  // Nineteen digits always fit in 64 bits; only longer runs need checks.
  const char* const unchecked_end = end - p > 19 ? p + 19 : end;
  for (; p < unchecked_end && IsDigit(*p); ++p)
    magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
  for (; p < end && IsDigit(*p); ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // The division tests the next step without overflowing. With 1844674407370955161 read so far,
    // a final 5 still fits and a 6 does not. Once set, the flag stays, and the remaining digits
    // are only skipped.
    if (overflow ||
        magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      overflow = true;
    else
      magnitude = magnitude * 10 + digit;
  }
  // Refuses a missing integer part, as in "-" or "-.5", and a leading zero, as in "01". A single
  // zero passes.
  if (p == integer_start || (*integer_start == '0' && p - integer_start > 1)) {
    index_ = static_cast<int32_t>(p - begin);
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
    return false;
  }

  bool integral = true;
  if (p < end && *p == '.') {
    const char* const fraction_start = ++p;
    while (p < end && IsDigit(*p))
      ++p;
    // At least one digit must follow the point, so "1." fails; the exponent below has the same
    // rule.
    if (p == fraction_start) {
      index_ = static_cast<int32_t>(p - begin);
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return false;
    }
    integral = false;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-'))
      ++p;
    const char* const exponent_start = p;
    while (p < end && IsDigit(*p))
      ++p;
    if (p == exponent_start) {
      index_ = static_cast<int32_t>(p - begin);
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
      return false;
    }
    integral = false;
  }
  index_ = static_cast<int32_t>(p - begin);

  // What follows a number must end it. Looking ahead leaves the read index
  // and the line count exactly where the caller's own next look would, so
  // nothing needs undoing.
  const int next = NextToken();
  // Catches text such as "12abc" or "1 2" here, with the error at the offending byte. The number
  // itself still ends at p, as index_ may now be past blanks.
  if (next != ',' && next != '}' && next != ']' && next != kEndOfInput) {
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
    return false;
  }

  // The first of int, uint32, int64, uint64 that holds the text, else a
  // double.
  if (integral && !overflow) {
    if (!negative) {
      // 2147483647 becomes an int, 2147483648 an unsigned int and 4294967296 a long long.
      if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int>::max()))
        *out = Value(static_cast<int>(magnitude));
      else if (magnitude <= std::numeric_limits<uint32_t>::max())
        *out = Value(static_cast<unsigned int>(magnitude));
      else if (magnitude <=
               static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        *out = Value(static_cast<long long>(magnitude));
      else
        *out = Value(static_cast<unsigned long long>(magnitude));
      return true;
    }
    // The bound is the size of the lowest int. Widening before negating matters, since 2147483648
    // itself does not fit an int. "-0" comes out as integer 0, while "-0.0" takes the double path
    // and keeps its sign.
    if (magnitude <= 2147483648ULL) {
      *out = Value(static_cast<int>(-static_cast<int64_t>(magnitude)));
      return true;
    }
    if (magnitude <= 9223372036854775808ULL) {
      // Negating in unsigned arithmetic covers the most negative value.
      *out = Value(static_cast<long long>(0 - magnitude));
      return true;
    }
  }
  double value = 0.0;
  // The text runs from the sign to p, already checked against the number syntax, so the conversion
  // sees no blanks or trailing bytes.
  if (!ConvertDouble(start, p, &value))
    return false;
  *out = Value(value);
  return true;
}

bool JSONParser::ParseLiteral(int token, Value* out) {
  const StringPiece rest(input_ + index_, length_ - index_);
  switch (token) {
    case 't':
      // The size is checked first because the input need not be zero-terminated. Only the word
      // itself is matched: in "truex" the 'x' is left for the caller's next look, which refuses
      // it.
      if (rest.size() >= 4 && memcmp(rest.data(), "true", 4) == 0) {
        index_ += 4;
        *out = Value(true);
        return true;
      }
      break;
    case 'f':
      if (rest.size() >= 5 && memcmp(rest.data(), "false", 5) == 0) {
        index_ += 5;
        *out = Value(false);
        return true;
      }
      break;
    default:
      if (rest.size() >= 4 && memcmp(rest.data(), "null", 4) == 0) {
        index_ += 4;
        *out = Value();
        return true;
      }
      break;
  }
  // The index is still on the first letter, so the error marks the start of the word.
  ReportError(JSONReader::JSON_SYNTAX_ERROR, 1);
  return false;
}

void JSONParser::ReportError(JSONReader::JsonParseError code,
                             int column_adjust) {
  // The column uses index_ as it stands, so functions scanning with a local pointer must store it
  // back first.
  error_code_ = code;
  error_line_ = line_number_;
  error_column_ = index_ - index_last_line_ + column_adjust;
}

}  // namespace internal
}  // namespace mav_base
