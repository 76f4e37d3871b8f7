// Value: the in-memory tree of JSON-like data. A tagged value that holds
// nothing, a boolean, a number of one of six kinds, a string, a byte blob, a
// dictionary of named values or a list of values. The JSON reader produces
// it and the JSON writer consumes it; modules build and query it directly.
//
// A Value owns its whole subtree. It is movable, not copyable (Clone() makes
// a deep copy). It has no locking: one sequence uses a tree at a time.
//
// READING DATA FROM OUTSIDE: the typed accessors (GetBool, GetInt,
// GetString, GetList ...) CHECK the type and end the process when it is
// wrong, and so do every Find.../Set.../RemoveKey/FindPath/DictItems call on
// a Value that is not a dictionary. Code that reads parsed JSON, settings or
// any other data it did not build itself must test is_dict() on the
// container first, then use the Find...Key forms (which report a missing key
// or a member of another type as absent) or test the member's type (is_int(),
// is_string() ...) before a typed accessor. The loose getters GetAs...() and
// the DictionaryValue/ListValue getters never end the process.
//
// DictionaryValue and ListValue are the same object seen through an older
// interface with dotted paths and out-parameters.
#ifndef BASE_VALUES_H_
#define BASE_VALUES_H_

#include <stddef.h>
#include <stdint.h>

#include <cmath>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/containers/span.h"
#include "base/optional.h"
#include "base/strings/string_piece.h"
#include "base/value_iterators.h"

namespace mav_base {

class DictionaryValue;
class ListValue;
class Value;

namespace internal {

class JSONParser;

// The storage of a dictionary: a flat map, a vector of (key, owned value)
// pairs kept sorted by byte-wise key comparison with unique keys. Lookups are
// binary searches; the value pointers stay put when other entries come and
// go.
class ValueDictStorage {
 public:
  using key_type = std::string;
  using value_type = std::pair<std::string, std::unique_ptr<Value>>;
  using container_type = detail::DictStorageItems;
  using iterator = container_type::iterator;
  using const_iterator = container_type::const_iterator;

  ValueDictStorage();
  // Sorts `items` stably by key and, of every run of equal keys, keeps the
  // first.
  explicit ValueDictStorage(container_type&& items);
  // Takes `items` as they stand: the caller has checked that the keys are
  // in strictly ascending order.
  enum SortedUnique { kSortedUnique };
  ValueDictStorage(SortedUnique, container_type&& items)
      : items_(std::move(items)) {}
  ValueDictStorage(ValueDictStorage&& other) noexcept = default;
  ValueDictStorage& operator=(ValueDictStorage&& other) noexcept;
  ValueDictStorage(const ValueDictStorage&) = delete;
  ValueDictStorage& operator=(const ValueDictStorage&) = delete;
  ~ValueDictStorage();

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(size_t n) { items_.reserve(n); }

  iterator find(StringPiece key);
  const_iterator find(StringPiece key) const;
  // The first entry whose key is not less than `key`.
  iterator lower_bound(StringPiece key);
  const_iterator lower_bound(StringPiece key) const;

  // Replaces the value of an existing key (freeing the old subtree) or
  // inserts the pair at its sorted position. The bool says "inserted".
  std::pair<iterator, bool> insert_or_assign(StringPiece key,
                                             std::unique_ptr<Value> value);
  iterator erase(const_iterator position);
  size_t erase(StringPiece key);

  container_type& items() { return items_; }
  const container_type& items() const { return items_; }

 private:
  container_type items_;
};

}  // namespace internal

class Value {
 public:
  using BlobStorage = std::vector<uint8_t>;
  using DictStorage = internal::ValueDictStorage;
  using ListStorage = std::vector<Value>;

  // One byte; the numbers are part of the interface.
  enum class Type : unsigned char {
    NONE = 0,
    BOOLEAN = 1,
    INTEGER = 2,
    UINT32 = 3,
    INT64 = 4,
    UINT64 = 5,
    FLOAT = 6,
    DOUBLE = 7,
    STRING = 8,
    BINARY = 9,
    DICTIONARY = 10,
    LIST = 11,
  };

  // Views a list as a ListValue; CHECKs that it is one.
  static const ListValue& AsListValue(const Value& val);
  static ListValue& AsListValue(Value& val);

  Value() noexcept : type_(Type::NONE), int64_value_(0) {}
  // Scalars are copied inline: trees are moved a lot while being built.
  Value(Value&& that) noexcept {
    if (that.type_ < Type::STRING) {
      type_ = that.type_;
      int64_value_ = that.int64_value_;
    } else {
      InternalMoveConstructFrom(std::move(that));
    }
  }
  Value& operator=(Value&& that) noexcept {
    if (type_ < Type::STRING && that.type_ < Type::STRING) {
      type_ = that.type_;
      int64_value_ = that.int64_value_;
      return *this;
    }
    return MoveAssignSlow(std::move(that));
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() {
    if (type_ >= Type::STRING)
      InternalCleanup();
  }

  // The type's empty or zero payload.
  explicit Value(Type type);
  // The scalar constructors are inline: the reader makes one per number.
  explicit Value(bool in_bool) noexcept
      : type_(Type::BOOLEAN), int64_value_(0) {
    bool_value_ = in_bool;
  }
  explicit Value(int in_int) noexcept : type_(Type::INTEGER), int64_value_(0) {
    int_value_ = in_int;
  }
  explicit Value(unsigned int in_uint32) noexcept
      : type_(Type::UINT32), int64_value_(0) {
    uint32_value_ = in_uint32;
  }
  explicit Value(long long in_int64) noexcept
      : type_(Type::INT64), int64_value_(in_int64) {}
  explicit Value(unsigned long long in_uint64) noexcept
      : type_(Type::UINT64), uint64_value_(in_uint64) {}
  // int64_t and uint64_t are long and unsigned long here; without these a
  // Value(int64_t) would be ambiguous.
  explicit Value(long in_int64) noexcept
      : type_(Type::INT64), int64_value_(in_int64) {}
  explicit Value(unsigned long in_uint64) noexcept
      : type_(Type::UINT64), uint64_value_(in_uint64) {}
  // NaN and the infinities are stored as 0.0.
  explicit Value(double in_double) noexcept
      : type_(Type::DOUBLE),
        double_value_(std::isfinite(in_double) ? in_double : 0.0) {}
  // A null pointer gives the empty string.
  explicit Value(const char* in_string);
  explicit Value(std::string&& in_string) noexcept;
  explicit Value(StringPiece in_string);
  // A binary value holding a copy of the bytes.
  explicit Value(span<const uint8_t> in_blob);
  // A dictionary with every entry cloned.
  explicit Value(const DictStorage& in_dict);
  explicit Value(DictStorage&& in_dict) noexcept;
  explicit Value(ListStorage&& in_list) noexcept;
  // A list of clones.
  explicit Value(span<const Value> in_list);

  // A deep copy.
  Value Clone() const;

  Type type() const { return type_; }

  bool is_none() const { return type_ == Type::NONE; }
  bool is_bool() const { return type_ == Type::BOOLEAN; }
  bool is_int() const { return type_ == Type::INTEGER; }
  bool is_uint32() const { return type_ == Type::UINT32; }
  bool is_int64() const { return type_ == Type::INT64; }
  bool is_uint64() const { return type_ == Type::UINT64; }
  bool is_float() const { return type_ == Type::FLOAT; }
  bool is_double() const { return type_ == Type::DOUBLE; }
  bool is_string() const { return type_ == Type::STRING; }
  bool is_blob() const { return type_ == Type::BINARY; }
  bool is_dict() const { return type_ == Type::DICTIONARY; }
  bool is_list() const { return type_ == Type::LIST; }

  // Typed access. A wrong type is a FATAL CHECK: see the note at the top.
  bool GetBool() const;
  int GetInt() const;
  // An integer or uint32, the 32 bits read as unsigned.
  uint32_t GetUint32() const;
  float GetFloat() const;
  // An integer or uint32 widened as signed 32-bit; int64 and uint64 as
  // their 64 bits.
  int64_t GetInt64() const;
  // The same bits as GetInt64().
  uint64_t GetUint64() const;
  // A double, or an integer converted.
  double GetDouble() const;
  const std::string& GetString() const;
  std::string& GetString();
  span<const uint8_t> GetBlob() const;
  span<const Value> GetList() const;
  ListStorage& GetList();

  // Lists (CHECK is_list()).
  void Append(int value);
  void Append(long long value);
  void Append(long value);
  void Append(Value&& value);

  // Dictionaries (CHECK is_dict() on each); keys are exact, no path.
  Value* FindKey(StringPiece key);
  const Value* FindKey(StringPiece key) const;
  // Null also when the stored value has another type.
  Value* FindKeyOfType(StringPiece key, Type type);
  const Value* FindKeyOfType(StringPiece key, Type type) const;
  Value* FindDictKey(StringPiece key);
  const Value* FindDictKey(StringPiece key) const;
  Value* FindListKey(StringPiece key);
  const Value* FindListKey(StringPiece key) const;
  const std::string* FindStringKey(StringPiece key) const;
  std::string* FindStringKey(StringPiece key);
  // Boolean only.
  Optional<bool> FindBoolKey(StringPiece key) const;
  // Integer only.
  Optional<int> FindIntKey(StringPiece key) const;
  // An integer or uint32 widened as signed 32-bit; int64 and uint64 as
  // their bits.
  Optional<int64_t> FindInt64Key(StringPiece key) const;
  Optional<uint64_t> FindUint64Key(StringPiece key) const;
  // A double, or an integer converted.
  Optional<double> FindDoubleKey(StringPiece key) const;

  // Inserts or replaces; returns the stored value.
  Value* SetKey(StringPiece key, Value&& value);
  Value* SetKey(const char* key, Value&& value);
  Value* SetBoolKey(StringPiece key, bool value);
  Value* SetIntKey(StringPiece key, int value);
  Value* SetUint32Key(StringPiece key, uint32_t value);
  Value* SetFloatKey(StringPiece key, float value);
  Value* SetInt64Key(StringPiece key, int64_t value);
  Value* SetUint64Key(StringPiece key, uint64_t value);
  Value* SetStringKey(StringPiece key, StringPiece value);
  Value* SetStringKey(StringPiece key, const char* value);
  Value* SetStringKey(StringPiece key, std::string&& value);

  // Whether an entry was removed.
  bool RemoveKey(StringPiece key);

  // Looks up a dotted path: each part between dots names an entry of the
  // current value, which must be a dictionary (a non-dictionary on the way
  // gives null). An empty path gives this value; a final '.' is ignored; two
  // dots in a row look up the empty key. This value must be a dictionary.
  Value* FindPath(StringPiece path);
  const Value* FindPath(StringPiece path) const;

  // (key, value) pairs in ascending byte-wise key order.
  detail::dict_iterator_proxy DictItems();
  detail::const_dict_iterator_proxy DictItems() const;
  bool DictEmpty() const;

  // For each entry of `dictionary` in key order: where both sides hold a
  // dictionary under the key they are merged recursively; otherwise a clone
  // of the entry replaces or adds ours.
  void MergeDictionary(const Value* dictionary);

  // Loose getters: whether the type matches, filling `out` when given.
  bool GetAsBoolean(bool* out) const;
  bool GetAsInteger(int* out) const;
  bool GetAsString(std::string* out) const;
  bool GetAsDictionary(DictionaryValue** out);
  bool GetAsDictionary(const DictionaryValue** out) const;

 protected:
  DictStorage& dict_storage();
  const DictStorage& dict_storage() const;

 private:
  // The JSON parser fills null values in place through the Emplace...
  // helpers below, sparing a temporary and a move per value.
  friend class internal::JSONParser;

  // Each turns a null value into the named kind. The type is set once the
  // payload is built, so a throwing allocation leaves a null value.
  void EmplaceString(const char* data, size_t size) {
    new (&string_value_) std::string(data, size);
    type_ = Type::STRING;
  }
  void EmplaceString(std::string&& text) noexcept {
    new (&string_value_) std::string(std::move(text));
    type_ = Type::STRING;
  }
  // Moves [first, last) into a list of exactly that size.
  void EmplaceList(Value* first, Value* last) {
    new (&list_) ListStorage(std::make_move_iterator(first),
                             std::make_move_iterator(last));
    type_ = Type::LIST;
  }
  // `items` are sorted by key, keys unique.
  void EmplaceSortedDict(DictStorage::container_type&& items) noexcept {
    new (&dict_) DictStorage(DictStorage::kSortedUnique, std::move(items));
    type_ = Type::DICTIONARY;
  }

  void InternalMoveConstructFrom(Value&& that) noexcept;
  Value& MoveAssignSlow(Value&& that) noexcept;
  void InternalCleanup() noexcept;

  // Every scalar lives in the 64-bit member's bytes, which constructors of
  // the narrower kinds zero first, so copying it copies any scalar.

  Type type_ = Type::NONE;
  union {
    bool bool_value_;
    int int_value_;
    uint32_t uint32_value_;
    int64_t int64_value_;
    uint64_t uint64_value_;
    float float_value_;
    double double_value_;
    std::string string_value_;
    BlobStorage binary_value_;
    DictStorage dict_;
    ListStorage list_;
  };
};

// Prints the type's name; a number outside the enumeration prints as
// "Invalid Type (index = N)".
std::ostream& operator<<(std::ostream& out, Value::Type type);

// Moves a value onto the heap.
std::unique_ptr<Value> ToUniquePtrValue(Value val);

// A dictionary Value with the dotted-path interface. Owned like any Value;
// one sequence at a time.
class DictionaryValue : public Value {
 public:
  DictionaryValue();
  explicit DictionaryValue(const DictStorage& in_dict);
  explicit DictionaryValue(DictStorage&& in_dict) noexcept;

  // An exact key, no path.
  bool HasKey(StringPiece key) const;
  void Clear();

  // Every part of `path` before the last must name a dictionary; where one
  // does not (missing, or another type) a new empty dictionary is stored
  // there, replacing what was there. The last part is set as it stands.
  // Returns the stored value.
  Value* Set(StringPiece path, std::unique_ptr<Value> in_value);
  Value* SetWithoutPathExpansion(StringPiece key,
                                 std::unique_ptr<Value> in_value);
  Value* SetString(StringPiece path, StringPiece in_value);
  DictionaryValue* SetDictionary(StringPiece path,
                                 std::unique_ptr<DictionaryValue> in_value);
  ListValue* SetList(StringPiece path, std::unique_ptr<ListValue> in_value);

  // FindPath() reporting success.
  bool Get(StringPiece path, const Value** out_value) const;
  bool Get(StringPiece path, Value** out_value);
  // The loose getters applied to Get().
  bool GetBoolean(StringPiece path, bool* out_value) const;
  bool GetInteger(StringPiece path, int* out_value) const;
  bool GetString(StringPiece path, std::string* out_value) const;
  // Also false when the value found has another type.
  bool GetDictionary(StringPiece path, const DictionaryValue** out_value) const;
  bool GetDictionary(StringPiece path, DictionaryValue** out_value);
  bool GetList(StringPiece path, const ListValue** out_value) const;
  bool GetList(StringPiece path, ListValue** out_value);
};

// A list Value with the out-parameter interface. Owned like any Value; one
// sequence at a time.
class ListValue : public Value {
 public:
  ListValue();
  // A list of clones.
  explicit ListValue(span<const Value> in_list);

  void Clear();

  // False when the index is out of range or the item is not a dictionary.
  bool GetDictionary(size_t index, const DictionaryValue** out_value) const;
  bool GetDictionary(size_t index, DictionaryValue** out_value);

  // When `out_value` is given the erased item is handed out on the heap.
  // Returns the position after the erased item.
  ListStorage::iterator Erase(ListStorage::iterator position,
                              std::unique_ptr<Value>* out_value);

  using Value::Append;
  void Append(std::unique_ptr<Value> in_value);
  void AppendString(StringPiece in_value);
};

// Writes a Value somewhere (the JSON string serialiser).
class ValueSerializer {
 public:
  virtual ~ValueSerializer();
  virtual bool Serialize(const Value& root) = 0;
};

// Makes a Value from something (the JSON string deserialiser). On failure
// returns null and, where given, fills the error code and message.
class ValueDeserializer {
 public:
  virtual ~ValueDeserializer();
  virtual std::unique_ptr<Value> Deserialize(int* error_code,
                                             std::string* error_message) = 0;
};

}  // namespace mav_base

#endif  // BASE_VALUES_H_
