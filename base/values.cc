/*
 * Implements a tagged union that holds JSON-like data: one type tag picks the live member, and
 * strings, blobs, dictionaries and lists are built and destroyed in place by hand. Dictionaries
 * are sorted vectors whose values sit in heap nodes of their own, while lists hold their elements
 * inline, so pointers into the two behave differently when they grow. Writes end in one sorted
 * insert, and dotted paths are resolved one dictionary at a time on top of the plain key lookup.
 * The typed getters fail a CHECK on the wrong kind, whereas the Find and GetAs forms report it to
 * the caller. DictionaryValue and ListValue add path and index access over the same storage.
 */
#include "base/values.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>

#include "base/logging.h"

namespace mav_base {

namespace {

// Indexed by the number of the type in operator<<, so the order must follow Value::Type. The
// assertion below catches a missing name but not two swapped ones.
const char* const kTypeNames[] = {
    "null",  "boolean", "integer", "uint32_t", "int64_t",    "uint64_t",
    "float", "double",  "string",  "binary",   "dictionary", "list",
};
static_assert(std::size(kTypeNames) ==
                  static_cast<size_t>(Value::Type::LIST) + 1,
              "a name for every type");

// Byte-wise comparison, as memcmp orders unsigned bytes.
int CompareKeys(const std::string& a, StringPiece b) {
  const size_t common = std::min(a.size(), b.size());
  // An empty key may have a null data pointer, which memcmp must not be given even for a length of
  // zero.
  if (common != 0) {
    const int r = memcmp(a.data(), b.data(), common);
    if (r != 0)
      return r;
  }
  // The common part is equal, so the shorter key comes first: "ab" against "abc" compares two
  // bytes and then gives -1.
  if (a.size() < b.size())
    return -1;
  return a.size() > b.size() ? 1 : 0;
}

// Sorting and lower_bound must agree on one order, so both go through CompareKeys. A different
// order in either would make find() miss entries that are present.
bool KeyLess(const internal::ValueDictStorage::value_type& a,
             const internal::ValueDictStorage::value_type& b) {
  return CompareKeys(a.first, b.first) < 0;
}

// Widening used by GetInt64/GetUint64 and their Find forms: the 32-bit kinds
// as signed 32-bit values, the 64-bit kinds as their bits.
bool AsInt64Bits(const Value& value, int64_t* out) {
  switch (value.type()) {
    case Value::Type::INTEGER:
      *out = value.GetInt();
      return true;
    // Goes through int32_t so that the sign bit is extended: 4294967295 comes out as -1.
    case Value::Type::UINT32:
      *out = static_cast<int32_t>(value.GetUint32());
      return true;
    case Value::Type::INT64:
      *out = value.GetInt64();
      return true;
    case Value::Type::UINT64:
      *out = static_cast<int64_t>(value.GetUint64());
      return true;
    // Booleans, floats, doubles and the non-numeric kinds are refused, and *out keeps its old
    // value.
    default:
      return false;
  }
}

// Splits off the part of a dotted path before the first '.'.
StringPiece NextPathPart(StringPiece* path) {
  // "a.b.c" returns "a" and leaves "b.c". Without a dot the whole text is returned and the path
  // becomes empty, which ends the loop in FindPath. Both pieces are views of the caller's
  // characters; nothing is copied.
  const size_t dot = path->find('.');
  StringPiece part = path->substr(0, dot);
  *path = dot == StringPiece::npos ? StringPiece() : path->substr(dot + 1);
  return part;
}

}  // namespace

// --- ValueDictStorage --------------------------------------------------------

namespace internal {

ValueDictStorage::ValueDictStorage() = default;

// Takes entries in any order and sets up what the lookups rely on: ascending keys, each present
// once. When a key is repeated the first entry wins, the opposite of insert_or_assign, where the
// later value replaces the earlier.
ValueDictStorage::ValueDictStorage(container_type&& items)
    : items_(std::move(items)) {
  // Small dictionaries are the rule; insertion sort is stable and needs no
  // buffer.
  if (items_.size() <= 16) {
    for (size_t i = 1; i < items_.size(); ++i) {
      if (!KeyLess(items_[i], items_[i - 1]))
        continue;
      // The entry is lifted out, larger ones shift right by one, and it drops into the gap. With
      // keys b, d, a and i = 2, d moves to slot 2, b to slot 1 and a lands in slot 0. The
      // comparison is strict, so equal keys never pass each other.
      value_type moving = std::move(items_[i]);
      size_t j = i;
      do {
        items_[j] = std::move(items_[j - 1]);
        --j;
      } while (j > 0 && KeyLess(moving, items_[j - 1]));
      items_[j] = std::move(moving);
    }
  } else {
    std::stable_sort(items_.begin(), items_.end(), KeyLess);
  }
  // Equal keys are neighbours after the sort, and unique keeps the first of each run. Input b=1,
  // a=2, b=3 sorts to a=2, b=1, b=3, and b=3 is dropped. This needs both sorts above to be stable.
  auto last = std::unique(items_.begin(), items_.end(),
                          [](const value_type& a, const value_type& b) {
                            return a.first == b.first;
                          });
  items_.erase(last, items_.end());
}

// Defaulted here and not in the class because freeing the entries needs Value to be a complete
// type, while Value itself has a storage as a member.
ValueDictStorage& ValueDictStorage::operator=(
    ValueDictStorage&& other) noexcept = default;
ValueDictStorage::~ValueDictStorage() = default;

// Gives the first entry whose key is not less than `key`, which is also the place to insert it.
// With keys a and c, "b" gives c and "d" gives end(), so a caller must still compare the key it
// gets.
ValueDictStorage::iterator ValueDictStorage::lower_bound(StringPiece key) {
  return std::lower_bound(items_.begin(), items_.end(), key,
                          [](const value_type& item, StringPiece k) {
                            return CompareKeys(item.first, k) < 0;
                          });
}

ValueDictStorage::const_iterator ValueDictStorage::lower_bound(
    StringPiece key) const {
  return std::lower_bound(items_.begin(), items_.end(), key,
                          [](const value_type& item, StringPiece k) {
                            return CompareKeys(item.first, k) < 0;
                          });
}

ValueDictStorage::iterator ValueDictStorage::find(StringPiece key) {
  auto it = lower_bound(key);
  return (it != items_.end() && CompareKeys(it->first, key) == 0)
             ? it
             : items_.end();
}

ValueDictStorage::const_iterator ValueDictStorage::find(StringPiece key) const {
  auto it = lower_bound(key);
  return (it != items_.end() && CompareKeys(it->first, key) == 0)
             ? it
             : items_.end();
}

std::pair<ValueDictStorage::iterator, bool> ValueDictStorage::insert_or_assign(
    StringPiece key,
    std::unique_ptr<Value> value) {
  auto it = lower_bound(key);
  if (it != items_.end() && CompareKeys(it->first, key) == 0) {
    // Frees the previous value, so pointers to it or into its subtree dangle from here on.
    it->second = std::move(value);
    return {it, false};
  }
  // Inserting at the lower bound keeps the order without sorting again. The iterator is taken anew
  // because the vector may have reallocated. Older iterators are lost, but the values stay at
  // their addresses, since only their owning pointers move.
  it = items_.emplace(it, key.as_string(), std::move(value));
  return {it, true};
}

ValueDictStorage::iterator ValueDictStorage::erase(const_iterator position) {
  return items_.erase(position);
}

// The count is 0 or 1, as keys are unique.
size_t ValueDictStorage::erase(StringPiece key) {
  auto it = find(key);
  if (it == items_.end())
    return 0;
  items_.erase(it);
  return 1;
}

}  // namespace internal

// --- Value: construction -----------------------------------------------------

// static
const ListValue& Value::AsListValue(const Value& val) {
  CHECK(val.is_list());
  return static_cast<const ListValue&>(val);
}

// static
ListValue& Value::AsListValue(Value& val) {
  CHECK(val.is_list());
  return static_cast<ListValue&>(val);
}

// Move assignment that copes with a source owned by the target, as in v =
// std::move(v.GetList()[0]). Freeing the list first would destroy the element before it was read.
Value& Value::MoveAssignSlow(Value&& that) noexcept {
  if (this == &that)
    return *this;
  // Relies on the order of the enumeration: the kinds numbered below STRING are the ones that own
  // no memory. A new owning kind placed before STRING would leak here.
  if (type_ < Type::STRING) {
    // Nothing to free, and `that` cannot live inside a scalar.
    InternalMoveConstructFrom(std::move(that));
    return *this;
  }
  // `that` may live inside our own subtree: take it out before freeing.
  Value taken(std::move(that));
  // Between these two calls the tag still names a member that is already destroyed. Nothing may
  // read this value or leave the function in between.
  InternalCleanup();
  InternalMoveConstructFrom(std::move(taken));
  return *this;
}

// Makes the empty or zero value of a kind. The initializer zeroes the 64-bit member, which already
// serves as null, false or 0 for the kinds that return at once.
Value::Value(Type type) : type_(type), int64_value_(0) {
  switch (type_) {
    case Type::NONE:
    case Type::BOOLEAN:
    case Type::INTEGER:
    case Type::UINT32:
    case Type::INT64:
    case Type::UINT64:
      return;
    case Type::FLOAT:
      float_value_ = 0.0f;
      return;
    case Type::DOUBLE:
      double_value_ = 0.0;
      return;
    case Type::STRING:
      // The union holds raw bytes at this point, so the string has to be constructed in place;
      // assigning to it would use an object that does not exist. The same goes for the three kinds
      // below.
      new (&string_value_) std::string();
      return;
    case Type::BINARY:
      new (&binary_value_) BlobStorage();
      return;
    case Type::DICTIONARY:
      new (&dict_) DictStorage();
      return;
    case Type::LIST:
      new (&list_) ListStorage();
      return;
  }
  // A number outside the enumeration: hold nothing.
  type_ = Type::NONE;
}

// A null pointer gives an empty string; std::string itself must not be built from null.
Value::Value(const char* in_string)
    : type_(Type::STRING),
      string_value_(in_string ? std::string(in_string) : std::string()) {}

Value::Value(std::string&& in_string) noexcept
    : type_(Type::STRING), string_value_(std::move(in_string)) {}

Value::Value(StringPiece in_string)
    : type_(Type::STRING), string_value_(in_string.data(), in_string.size()) {}

Value::Value(span<const uint8_t> in_blob)
    : type_(Type::BINARY),
      binary_value_(in_blob.data(), in_blob.data() + in_blob.size()) {}

Value::Value(const DictStorage& in_dict) : type_(Type::DICTIONARY), dict_() {
  // The source is sorted with unique keys: the clones keep its order.
  dict_.reserve(in_dict.size());
  for (const auto& item : in_dict)
    dict_.items().emplace_back(item.first,
                               std::make_unique<Value>(item.second->Clone()));
}

Value::Value(DictStorage&& in_dict) noexcept
    : type_(Type::DICTIONARY), dict_(std::move(in_dict)) {}

Value::Value(ListStorage&& in_list) noexcept
    : type_(Type::LIST), list_(std::move(in_list)) {}

// Copies deeply, since each element is cloned with all it contains. The source list is left as it
// was.
Value::Value(span<const Value> in_list) : type_(Type::LIST), list_() {
  list_.reserve(in_list.size());
  for (const Value& item : in_list)
    list_.push_back(item.Clone());
}

// Copies the whole tree: the dictionary and list constructors used here call Clone again for each
// child, so the recursion goes as deep as the nesting.
Value Value::Clone() const {
  switch (type_) {
    case Type::NONE:
      return Value();
    case Type::BOOLEAN:
      return Value(bool_value_);
    case Type::INTEGER:
      return Value(int_value_);
    case Type::UINT32:
      return Value(uint32_value_);
    case Type::INT64:
      // int64_t is long on some platforms and long long on others. The cast makes the choice of
      // constructor the same on both.
      return Value(static_cast<long long>(int64_value_));
    case Type::UINT64:
      return Value(static_cast<unsigned long long>(uint64_value_));
    // Built by kind and then filled, as SetFloatKey does, so that the copy keeps the FLOAT kind.
    case Type::FLOAT: {
      Value copy(Type::FLOAT);
      copy.float_value_ = float_value_;
      return copy;
    }
    case Type::DOUBLE:
      return Value(double_value_);
    case Type::STRING:
      return Value(StringPiece(string_value_));
    case Type::BINARY:
      return Value(span<const uint8_t>(binary_value_));
    case Type::DICTIONARY:
      return Value(dict_);
    case Type::LIST:
      return Value(span<const Value>(list_));
  }
  return Value();
}

// Builds the member in place without destroying anything, so this object must hold no live string,
// blob, dictionary or list when it is called. The source keeps its type: a moved list is still a
// list, now empty, and a moved scalar keeps its number.
void Value::InternalMoveConstructFrom(Value&& that) noexcept {
  type_ = that.type_;
  switch (type_) {
    case Type::STRING:
      new (&string_value_) std::string(std::move(that.string_value_));
      // A moved-from string is valid but its content is unspecified; clearing it makes the result
      // certain. The other owning kinds do the same.
      that.string_value_.clear();
      return;
    case Type::BINARY:
      new (&binary_value_) BlobStorage(std::move(that.binary_value_));
      that.binary_value_.clear();
      return;
    case Type::DICTIONARY:
      new (&dict_) DictStorage(std::move(that.dict_));
      that.dict_.clear();
      return;
    case Type::LIST:
      new (&list_) ListStorage(std::move(that.list_));
      that.list_.clear();
      return;
    default:
      // The widest integer carries the bits of each scalar kind, so none needs a case of its own.
      // A scalar larger than 64 bits would be cut short here.
      int64_value_ = that.int64_value_;
      return;
  }
}

// Destroys the live member but leaves the tag as it is. The caller must build a new member before
// the value is used again, or a later cleanup would destroy the same member twice.
void Value::InternalCleanup() noexcept {
  switch (type_) {
    case Type::STRING:
      string_value_.~basic_string();
      break;
    case Type::BINARY:
      binary_value_.~BlobStorage();
      break;
    case Type::DICTIONARY:
      dict_.~DictStorage();
      break;
    case Type::LIST:
      list_.~ListStorage();
      break;
    default:
      break;
  }
}

// --- Value: typed access -----------------------------------------------------

bool Value::GetBool() const {
  CHECK(is_bool());
  return bool_value_;
}

int Value::GetInt() const {
  CHECK(is_int());
  return int_value_;
}

uint32_t Value::GetUint32() const {
  // A signed integer is accepted too and read as its bits: -1 gives 4294967295. GetInt does not
  // accept the reverse.
  CHECK(is_int() || is_uint32());
  return uint32_value_;
}

float Value::GetFloat() const {
  CHECK(is_float());
  return float_value_;
}

int64_t Value::GetInt64() const {
  switch (type_) {
    case Type::INTEGER:
      return int_value_;
    case Type::UINT32:
      return static_cast<int32_t>(uint32_value_);
    case Type::INT64:
      return int64_value_;
    case Type::UINT64:
      // Values from 2^63 up come out negative; the bits are kept.
      return static_cast<int64_t>(uint64_value_);
    default:
      CHECK(false);
      return 0;
  }
}

uint64_t Value::GetUint64() const {
  switch (type_) {
    case Type::INTEGER:
      return static_cast<uint64_t>(static_cast<int64_t>(int_value_));
    case Type::UINT32:
      // The step through int32_t matters: 4294967295 becomes -1 and then 18446744073709551615.
      // Widening the unsigned value directly would leave it at 4294967295, at odds with GetInt64.
      return static_cast<uint64_t>(
          static_cast<int64_t>(static_cast<int32_t>(uint32_value_)));
    case Type::INT64:
      return static_cast<uint64_t>(int64_value_);
    case Type::UINT64:
      return uint64_value_;
    default:
      CHECK(false);
      return 0;
  }
}

double Value::GetDouble() const {
  if (is_double())
    return double_value_;
  // Every 32-bit integer fits a double exactly. The other numeric kinds, FLOAT and the 64-bit ones
  // included, fail the CHECK below.
  if (is_int())
    return int_value_;
  CHECK(false);
  return 0.0;
}

const std::string& Value::GetString() const {
  CHECK(is_string());
  return string_value_;
}

std::string& Value::GetString() {
  CHECK(is_string());
  return string_value_;
}

span<const uint8_t> Value::GetBlob() const {
  CHECK(is_blob());
  // A view of this value's own buffer, good only until the blob is changed, moved or destroyed.
  return span<const uint8_t>(binary_value_.data(), binary_value_.size());
}

span<const Value> Value::GetList() const {
  CHECK(is_list());
  return span<const Value>(list_.data(), list_.size());
}

Value::ListStorage& Value::GetList() {
  CHECK(is_list());
  return list_;
}

// --- Value: lists ------------------------------------------------------------

void Value::Append(int value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(long long value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

// long is a type of its own even where it is as wide as long long, so each has an exact overload
// and a call with either is not ambiguous.
void Value::Append(long value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(Value&& value) {
  CHECK(is_list());
  // Elements live inside the vector, so an append that reallocates moves them all and invalidates
  // pointers and spans taken earlier.
  list_.push_back(std::move(value));
}

// --- Value: dictionaries -----------------------------------------------------

Value::DictStorage& Value::dict_storage() {
  CHECK(is_dict());
  return dict_;
}

const Value::DictStorage& Value::dict_storage() const {
  CHECK(is_dict());
  return dict_;
}

Value* Value::FindKey(StringPiece key) {
  // The cast to const selects the other overload; without it this would call itself for ever.
  // Dropping const again is fine because the object was reached through a non-const pointer.
  return const_cast<Value*>(static_cast<const Value*>(this)->FindKey(key));
}

const Value* Value::FindKey(StringPiece key) const {
  CHECK(is_dict());
  auto it = dict_.find(key);
  // Null means the key is absent. A key that holds a NONE value still gives a pointer.
  return it == dict_.end() ? nullptr : it->second.get();
}

Value* Value::FindKeyOfType(StringPiece key, Type type) {
  return const_cast<Value*>(
      static_cast<const Value*>(this)->FindKeyOfType(key, type));
}

const Value* Value::FindKeyOfType(StringPiece key, Type type) const {
  const Value* result = FindKey(key);
  // An absent key and a value of another type look the same to the caller; use FindKey to tell
  // them apart.
  return (result && result->type() == type) ? result : nullptr;
}

Value* Value::FindDictKey(StringPiece key) {
  return FindKeyOfType(key, Type::DICTIONARY);
}

const Value* Value::FindDictKey(StringPiece key) const {
  return FindKeyOfType(key, Type::DICTIONARY);
}

Value* Value::FindListKey(StringPiece key) {
  return FindKeyOfType(key, Type::LIST);
}

const Value* Value::FindListKey(StringPiece key) const {
  return FindKeyOfType(key, Type::LIST);
}

const std::string* Value::FindStringKey(StringPiece key) const {
  const Value* result = FindKeyOfType(key, Type::STRING);
  return result ? &result->string_value_ : nullptr;
}

std::string* Value::FindStringKey(StringPiece key) {
  Value* result = FindKeyOfType(key, Type::STRING);
  return result ? &result->string_value_ : nullptr;
}

Optional<bool> Value::FindBoolKey(StringPiece key) const {
  const Value* result = FindKeyOfType(key, Type::BOOLEAN);
  return result ? Optional<bool>(result->bool_value_) : Optional<bool>();
}

Optional<int> Value::FindIntKey(StringPiece key) const {
  // Strict: only INTEGER matches. A UINT32 or INT64 entry gives an empty result here, though
  // FindInt64Key would return it.
  const Value* result = FindKeyOfType(key, Type::INTEGER);
  return result ? Optional<int>(result->int_value_) : Optional<int>();
}

Optional<int64_t> Value::FindInt64Key(StringPiece key) const {
  const Value* result = FindKey(key);
  int64_t bits = 0;
  // The kind is tested first because GetInt64 would fail a CHECK on, say, a string, where this
  // lookup just returns empty.
  if (!result || !AsInt64Bits(*result, &bits))
    return Optional<int64_t>();
  return Optional<int64_t>(bits);
}

Optional<uint64_t> Value::FindUint64Key(StringPiece key) const {
  const Value* result = FindKey(key);
  int64_t bits = 0;
  if (!result || !AsInt64Bits(*result, &bits))
    return Optional<uint64_t>();
  // A stored INTEGER of -1 comes back as 18446744073709551615, the same answer as GetUint64.
  return Optional<uint64_t>(static_cast<uint64_t>(bits));
}

Optional<double> Value::FindDoubleKey(StringPiece key) const {
  const Value* result = FindKey(key);
  if (result && (result->is_double() || result->is_int()))
    return Optional<double>(result->GetDouble());
  return Optional<double>();
}

Value* Value::SetKey(StringPiece key, Value&& value) {
  CHECK(is_dict());
  // The new node is made before the old one is freed, so `value` may come
  // from the subtree being replaced.
  auto node = std::make_unique<Value>(std::move(value));
  // Taken before ownership passes to the dictionary. The pointer stays good while other keys are
  // added or removed, and ends when this key is replaced or erased.
  Value* stored = node.get();
  dict_.insert_or_assign(key, std::move(node));
  return stored;
}

Value* Value::SetKey(const char* key, Value&& value) {
  return SetKey(StringPiece(key), std::move(value));
}

Value* Value::SetBoolKey(StringPiece key, bool value) {
  return SetKey(key, Value(value));
}

Value* Value::SetIntKey(StringPiece key, int value) {
  return SetKey(key, Value(value));
}

Value* Value::SetUint32Key(StringPiece key, uint32_t value) {
  return SetKey(key, Value(static_cast<unsigned int>(value)));
}

Value* Value::SetFloatKey(StringPiece key, float value) {
  Value stored(Type::FLOAT);
  // Value(Type::FLOAT) has made the float member the live one, so a plain assignment is enough.
  stored.float_value_ = value;
  return SetKey(key, std::move(stored));
}

Value* Value::SetInt64Key(StringPiece key, int64_t value) {
  return SetKey(key, Value(static_cast<long long>(value)));
}

Value* Value::SetUint64Key(StringPiece key, uint64_t value) {
  return SetKey(key, Value(static_cast<unsigned long long>(value)));
}

Value* Value::SetStringKey(StringPiece key, StringPiece value) {
  return SetKey(key, Value(value));
}

Value* Value::SetStringKey(StringPiece key, const char* value) {
  // Goes through the const char* constructor, so a null pointer stores an empty string.
  return SetKey(key, Value(value));
}

Value* Value::SetStringKey(StringPiece key, std::string&& value) {
  return SetKey(key, Value(std::move(value)));
}

bool Value::RemoveKey(StringPiece key) {
  CHECK(is_dict());
  // Frees the value with everything below it. The result is false when the key was not there.
  return dict_.erase(key) != 0;
}

Value* Value::FindPath(StringPiece path) {
  return const_cast<Value*>(static_cast<const Value*>(this)->FindPath(path));
}

// With {"a": {"b": 5}}, "a.b" steps to the inner dictionary and then to 5. An empty path returns
// this value itself. A key that contains a dot cannot be reached this way; FindKey finds it.
const Value* Value::FindPath(StringPiece path) const {
  CHECK(is_dict());
  const Value* current = this;
  while (!path.empty()) {
    const StringPiece part = NextPathPart(&path);
    // Tested here because FindKey fails a CHECK on anything but a dictionary. A path that runs
    // through a scalar, such as "a.b.c" above, is thus merely not found.
    if (!current->is_dict())
      return nullptr;
    current = current->FindKey(part);
    if (!current)
      return nullptr;
  }
  return current;
}

detail::dict_iterator_proxy Value::DictItems() {
  CHECK(is_dict());
  // The range only points at the storage: it must not outlive this value, and adding or removing
  // keys during a loop invalidates its iterators.
  return detail::dict_iterator_proxy(&dict_.items());
}

detail::const_dict_iterator_proxy Value::DictItems() const {
  CHECK(is_dict());
  return detail::const_dict_iterator_proxy(&dict_.items());
}

bool Value::DictEmpty() const {
  CHECK(is_dict());
  return dict_.empty();
}

// Merges dictionary into dictionary and otherwise lets the argument win. {"a": {"x": 1}, "b": 2}
// merged with {"a": {"y": 3}, "b": {"z": 4}} gives {"a": {"x": 1, "y": 3}, "b": {"z": 4}}. Lists
// are replaced, not joined.
void Value::MergeDictionary(const Value* dictionary) {
  CHECK(is_dict());
  CHECK(dictionary->is_dict());
  for (const auto& item : dictionary->dict_) {
    const Value& theirs = *item.second;
    if (theirs.is_dict()) {
      Value* ours = FindKey(item.first);
      if (ours && ours->is_dict()) {
        ours->MergeDictionary(&theirs);
        continue;
      }
    }
    // Reached when either side is not a dictionary or the key is new. The clone leaves the
    // argument independent of this tree.
    SetKey(item.first, theirs.Clone());
  }
}

// --- Value: loose getters ----------------------------------------------------

bool Value::GetAsBoolean(bool* out) const {
  // `out` may be null when only the type is of interest, and it is left untouched on a mismatch.
  // No conversion is tried: the integer 1 is not a boolean. The getters below follow the same
  // rule.
  if (out && is_bool())
    *out = bool_value_;
  return is_bool();
}

bool Value::GetAsInteger(int* out) const {
  if (out && is_int())
    *out = int_value_;
  return is_int();
}

bool Value::GetAsString(std::string* out) const {
  if (out && is_string())
    *out = string_value_;
  return is_string();
}

bool Value::GetAsDictionary(DictionaryValue** out) {
  // Hands out this object itself, not a copy; the caller does not own it.
  if (out && is_dict())
    *out = static_cast<DictionaryValue*>(this);
  return is_dict();
}

bool Value::GetAsDictionary(const DictionaryValue** out) const {
  if (out && is_dict())
    *out = static_cast<const DictionaryValue*>(this);
  return is_dict();
}

std::ostream& operator<<(std::ostream& out, Value::Type type) {
  const size_t index = static_cast<size_t>(type);
  // Guards the table against a number outside the enumeration. A negative one turns into a huge
  // index and is caught as well.
  if (index >= std::size(kTypeNames))
    return out << "Invalid Type (index = " << index << ")";
  return out << kTypeNames[index];
}

std::unique_ptr<Value> ToUniquePtrValue(Value val) {
  return std::make_unique<Value>(std::move(val));
}

// --- DictionaryValue ---------------------------------------------------------

DictionaryValue::DictionaryValue() : Value(Type::DICTIONARY) {}

DictionaryValue::DictionaryValue(const DictStorage& in_dict) : Value(in_dict) {}

DictionaryValue::DictionaryValue(DictStorage&& in_dict) noexcept
    : Value(std::move(in_dict)) {}

bool DictionaryValue::HasKey(StringPiece key) const {
  return FindKey(key) != nullptr;
}

void DictionaryValue::Clear() {
  dict_storage().clear();
}

Value* DictionaryValue::Set(StringPiece path, std::unique_ptr<Value> in_value) {
  // The storage must never hold a null node, because cloning and merging dereference each one
  // without a test.
  CHECK(in_value);
  Value* current = this;
  // Handles all parts but the last. For "a.b.c" it finds or creates "a", then "b" inside it, and
  // leaves "c" as the key for the final store.
  for (size_t dot = path.find('.'); dot != StringPiece::npos;
       dot = path.find('.')) {
    const StringPiece part = path.substr(0, dot);
    Value* child = current->FindKey(part);
    // A value of another kind that stands in the way is replaced by an empty dictionary and lost:
    // setting "a.b" over {"a": 5} gives {"a": {"b": ...}}.
    if (!child || !child->is_dict())
      child = current->SetKey(part, Value(Type::DICTIONARY));
    current = child;
    path = path.substr(dot + 1);
  }
  return static_cast<DictionaryValue*>(current)->SetWithoutPathExpansion(
      path, std::move(in_value));
}

// Dots have no meaning here: "a.b" becomes one key, which FindKey sees and FindPath does not. The
// caller's node is stored as it is, so the result is the address that was passed in.
Value* DictionaryValue::SetWithoutPathExpansion(
    StringPiece key,
    std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  Value* stored = in_value.get();
  dict_storage().insert_or_assign(key, std::move(in_value));
  return stored;
}

Value* DictionaryValue::SetString(StringPiece path, StringPiece in_value) {
  return Set(path, std::make_unique<Value>(in_value));
}

DictionaryValue* DictionaryValue::SetDictionary(
    StringPiece path,
    std::unique_ptr<DictionaryValue> in_value) {
  // The cast holds because Set returns the very object handed to it.
  return static_cast<DictionaryValue*>(Set(path, std::move(in_value)));
}

ListValue* DictionaryValue::SetList(StringPiece path,
                                    std::unique_ptr<ListValue> in_value) {
  return static_cast<ListValue*>(Set(path, std::move(in_value)));
}

bool DictionaryValue::Get(StringPiece path, const Value** out_value) const {
  const Value* value = FindPath(path);
  if (!value)
    return false;
  // `out_value` may be null to test for presence. The pointer given out still belongs to this
  // dictionary.
  if (out_value)
    *out_value = value;
  return true;
}

bool DictionaryValue::Get(StringPiece path, Value** out_value) {
  Value* value = FindPath(path);
  if (!value)
    return false;
  if (out_value)
    *out_value = value;
  return true;
}

bool DictionaryValue::GetBoolean(StringPiece path, bool* out_value) const {
  const Value* value;
  // `value` is uninitialized until Get succeeds; the short circuit keeps it from being read before
  // that.
  return Get(path, &value) && value->GetAsBoolean(out_value);
}

bool DictionaryValue::GetInteger(StringPiece path, int* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsInteger(out_value);
}

bool DictionaryValue::GetString(StringPiece path,
                                std::string* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetDictionary(StringPiece path,
                                    const DictionaryValue** out_value) const {
  const Value* value;
  if (!Get(path, &value) || !value->is_dict())
    return false;
  if (out_value)
    *out_value = static_cast<const DictionaryValue*>(value);
  return true;
}

bool DictionaryValue::GetDictionary(StringPiece path,
                                    DictionaryValue** out_value) {
  // Borrows the const version for the search. The result lies inside this non-const tree, so the
  // caller may modify it.
  return static_cast<const DictionaryValue*>(this)->GetDictionary(
      path, const_cast<const DictionaryValue**>(out_value));
}

bool DictionaryValue::GetList(StringPiece path,
                              const ListValue** out_value) const {
  const Value* value;
  if (!Get(path, &value) || !value->is_list())
    return false;
  if (out_value)
    *out_value = static_cast<const ListValue*>(value);
  return true;
}

bool DictionaryValue::GetList(StringPiece path, ListValue** out_value) {
  return static_cast<const DictionaryValue*>(this)->GetList(
      path, const_cast<const ListValue**>(out_value));
}

// --- ListValue ---------------------------------------------------------------

ListValue::ListValue() : Value(Type::LIST) {}

ListValue::ListValue(span<const Value> in_list) : Value(in_list) {}

void ListValue::Clear() {
  GetList().clear();
}

bool ListValue::GetDictionary(size_t index,
                              const DictionaryValue** out_value) const {
  span<const Value> list = GetList();
  // An index past the end is an ordinary false, not a failed CHECK. The bounds test has to come
  // first, before the element is touched.
  if (index >= list.size() || !list[index].is_dict())
    return false;
  // Points at the element inside the vector, so it is good only until the list grows, shrinks or
  // is cleared.
  if (out_value)
    *out_value = static_cast<const DictionaryValue*>(&list[index]);
  return true;
}

bool ListValue::GetDictionary(size_t index, DictionaryValue** out_value) {
  return static_cast<const ListValue*>(this)->GetDictionary(
      index, const_cast<const DictionaryValue**>(out_value));
}

Value::ListStorage::iterator ListValue::Erase(
    ListStorage::iterator position,
    std::unique_ptr<Value>* out_value) {
  // The element is moved out before erase destroys its slot; with a null `out_value` it is simply
  // dropped. `position` must refer to an element, not to the end. The returned iterator is the one
  // after the removed element.
  if (out_value)
    *out_value = std::make_unique<Value>(std::move(*position));
  return GetList().erase(position);
}

void ListValue::Append(std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  // Only the content moves into the list; the emptied node is freed on return. A raw pointer the
  // caller kept to it then dangles, unlike with DictionaryValue::Set, which keeps the node.
  Append(std::move(*in_value));
}

void ListValue::AppendString(StringPiece in_value) {
  Append(Value(in_value));
}

ValueSerializer::~ValueSerializer() = default;
ValueDeserializer::~ValueDeserializer() = default;

}  // namespace mav_base
