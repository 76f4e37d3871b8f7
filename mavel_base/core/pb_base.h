// PbBase: one message of the engine's schema-less field codec, held as a
// tree. Each field number ("tag") maps to the values stored under it, in
// insertion order; nested messages are child trees. PbEncoder fills and
// serialises a tree, PbDecoder reads one from the wire. Counted with a plain
// (non-atomic) count and changed by reads (lazy decoding), so a tree is used
// on one thread at a time.
//
// Design note (speed): every signal message is built or read through this
// tree, so a tree costs a few arena blocks, not one allocation per nested
// message. A tree's strings, short value lists, grown item lists and the
// nested messages it creates itself live in one shared PbArena (a message
// placed there holds a reference to it, so it may outlive its parent);
// an arena's first block is one of a few chunks each thread keeps for the
// next trees, so most trees take no allocation of their own for it. A new
// field stored above the others is one new item filled in place; new tags
// below 64 stored out of order are appended and put in order once, when
// the list is next read (the presence bits say a tag is new, and answer
// reads of absent fields). Setters keep the flat wire size up as they
// store, so a parent takes a leaf's size from them; sizing and destruction
// skip the walk over items in messages that never held a nested one, and
// an item with one value (most) is written and freed without the walk over
// its list. Encode relies on the sizes BytesSize counted, checking each
// nested message against the size its parent counted as it writes (one
// walk, not a check walk and a write walk); a nested message changed since
// is found there and the tree sized again. A root may live in its own arena
// (PbEncoder::NewTree), messages built side by side share one
// (PbEncoder::NewInArena), and the two-field wrappers around a built request
// are written as PbEnvelope, with no tree of their own. The wire bytes are
// exactly protobuf's. Guarded by bench/sig_msg_bench.cc (against
// protoc-generated classes) and bench/pb_bench.cc, in instructions
// (MAV_BENCH_ITERATIONS and callgrind; see bench/common/fixed_iterations.h).
#ifndef MAVEL_BASE_CORE_PB_BASE_H_
#define MAVEL_BASE_CORE_PB_BASE_H_

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"

namespace mavel {
namespace pb {

class PbBase;

// The kind of a stored value, by the numbers of protobuf's field types.
enum FieldType : int32_t {
  kTypeDouble = 1,
  kTypeFloat = 2,
  kTypeInt64 = 3,
  kTypeUInt64 = 4,
  kTypeInt32 = 5,
  kTypeFixed64 = 6,
  kTypeFixed32 = 7,
  kTypeBool = 8,
  kTypeString = 9,
  kTypeGroup = 10,
  kTypeMessage = 11,
  kTypeBytes = 12,
  kTypeUInt32 = 13,
};

namespace internal {

enum ValueKind : uint8_t {
  kNumber = 0,
  kString = 1,
  kMessage = 2,
};

// One stored value; `kind` says which member is live.
struct Value {
  union {
    uint64_t number;
    // Bytes in the tree's arena.
    const char* data;
    // Holds one reference.
    PbBase* message;
  };
  uint32_t size;
  // An enum, not a plain byte: stores of a byte type may alias anything and
  // would make the hot loops reload what they hold in registers.
  ValueKind kind;
};

// The bytes a tree's strings point into: the wire bytes of a decoded tree
// and the copies its setters make. Shared by the encoders that SetMessage
// creates and by the nested decoders, so that a tree costs one block, not
// one per message. Append-only: a string never moves. Counted inline with a
// plain count (every nested message takes two references), on the tree's
// thread.
class PbArena {
 public:
  void AddRef() {
    if (++refs_ == 0)
      CountWrapped();
  }
  void Release() {
    if (refs_ == 0)
      CountWrapped();
    if (--refs_ == 0)
      Destroy();
  }

  // The first block follows the arena in one allocation.
  static scoped_refptr<PbArena> Create(size_t first_block);

  PbArena(const PbArena&) = delete;
  PbArena& operator=(const PbArena&) = delete;

  // `length` bytes that stay put while the arena lives.
  char* Allocate(size_t length) {
    if (static_cast<size_t>(end_ - cursor_) >= length) {
      char* at = cursor_;
      cursor_ += length;
      return at;
    }
    return AllocateInNewBlock(length);
  }
  // The same, aligned for pointers and 64-bit values.
  void* AllocateAligned(size_t length) {
    const size_t pad = (0 - reinterpret_cast<uintptr_t>(cursor_)) &
                       (alignof(uint64_t) - 1);
    if (static_cast<size_t>(end_ - cursor_) >= pad + length) {
      char* at = cursor_ + pad;
      cursor_ = at + length;
      return at;
    }
    // New blocks start aligned (they follow a pointer-sized header).
    return AllocateInNewBlock(length);
  }
  const char* Copy(const void* data, size_t length) {
    if (!length)
      return nullptr;
    char* at = Allocate(length);
    memcpy(at, data, length);
    return at;
  }

  // Where the arena stands, to give back what a failed parse took.
  struct Mark {
    char* cursor;
    char* end;
    void* blocks;
    size_t next_block;
  };
  Mark GetMark() const { return {cursor_, end_, blocks_, next_block_}; }
  // Frees everything allocated since `mark`; nothing may point there.
  void Rewind(const Mark& mark);

  static void operator delete(void* p) { ::operator delete(p); }

 private:
  struct Block {
    Block* next;
  };

  PbArena(char* first, size_t size) : cursor_(first), end_(first + size) {}
  ~PbArena();

  char* AllocateInNewBlock(size_t length);
  char* NewBlock(size_t size);
  void Destroy();
  [[noreturn]] static void CountWrapped();

  uint32_t refs_ = 0;
  char* cursor_;
  char* end_;
  // Blocks after the first, newest first.
  Block* blocks_ = nullptr;
  size_t next_block_ = 1024;
  // The size of the chunk the arena and its first block share, one of those
  // kept per thread; 0 for memory of its own.
  size_t chunk_size_ = 0;
};

// Wire sizes of one value with its key, as the encoder writes it: 0 for a
// number its type does not write. Inline so that a setter's constant type
// folds the switch away.
inline size_t VarintSize(uint64_t value) {
  const int highest_bit = 63 - __builtin_clzll(value | 1);
  return static_cast<size_t>((highest_bit * 9 + 73) / 64);
}

inline size_t KeySize(int32_t tag) {
  return VarintSize(static_cast<uint64_t>(static_cast<uint32_t>(tag)) << 3);
}

inline size_t NumberSize(int32_t tag, int32_t type, uint64_t value) {
  size_t size;
  switch (type) {
    case kTypeDouble:
    case kTypeFixed64:
      size = 8;
      break;
    case kTypeFloat:
    case kTypeFixed32:
      size = 4;
      break;
    case kTypeBool:
      size = 1;
      break;
    case kTypeInt64:
    case kTypeUInt64:
      size = VarintSize(value);
      break;
    case kTypeInt32:
      size = static_cast<int32_t>(value) < 0
                 ? 10
                 : VarintSize(static_cast<uint32_t>(value));
      break;
    case kTypeUInt32:
      size = VarintSize(static_cast<uint32_t>(value));
      break;
    default:
      // Groups, unknown kinds, and numbers under a string or message type
      // are not written.
      return 0;
  }
  return KeySize(tag) + size;
}

inline size_t StringSize(int32_t tag, size_t length) {
  return KeySize(tag) + VarintSize(length) + length;
}

}  // namespace internal

// The values under one field number: numbers (every integer, bool, fixed and
// floating kind), byte strings and nested messages, each kind in the order
// stored. `type` is the kind of the last value stored and decides how the
// whole item is written. Owned by its message, which frees it.
class FieldItem {
 public:
  int32_t tag() const { return tag_; }
  int32_t type() const { return type_; }
  // Past the end: 0, empty, null.
  size_t varint_count() const { return Count(internal::kNumber); }
  uint64_t varint(size_t index) const {
    const internal::Value* v = At(internal::kNumber, index);
    return v ? v->number : 0;
  }
  size_t string_count() const { return Count(internal::kString); }
  std::string_view string(size_t index) const {
    const internal::Value* v = At(internal::kString, index);
    return v ? std::string_view(v->data, v->size) : std::string_view();
  }
  size_t message_count() const { return Count(internal::kMessage); }
  PbBase* message(size_t index) const {
    const internal::Value* v = At(internal::kMessage, index);
    return v ? v->message : nullptr;
  }
  // Calls `f` with each string in order, as ForEachMessage does.
  template <typename F>
  void ForEachString(F f) const {
    ForEach(internal::kString, [&f](const internal::Value& v) {
      f(std::string_view(v.data, v.size));
    });
  }
  // Calls `f` with each nested message in order: one pass, where reading
  // them by index walks a mixed item once per index.
  template <typename F>
  void ForEachMessage(F f) const {
    ForEach(internal::kMessage,
            [&f](const internal::Value& v) { f(v.message); });
  }

 private:
  friend class PbBase;
  friend class PbEncoder;
  friend class PbDecoder;
  friend class FieldList;

  // A plain record, copied bit for bit when the list moves it.
  void Init(int32_t tag) {
    tag_ = tag;
    type_ = 0;
    size_ = 0;
    first_kind_ = internal::kNumber;
    mixed_ = false;
    list_in_arena_ = false;
  }
  void InitWithNumber(int32_t tag, int32_t type, uint64_t number) {
    tag_ = tag;
    type_ = type;
    size_ = 1;
    first_kind_ = internal::kNumber;
    mixed_ = false;
    list_in_arena_ = false;
    one_.number = number;
    one_.size = 0;
    one_.kind = internal::kNumber;
  }
  // Holds the reference the caller took.
  void InitWithMessage(int32_t tag, PbBase* message) {
    tag_ = tag;
    type_ = kTypeMessage;
    size_ = 1;
    first_kind_ = internal::kMessage;
    mixed_ = false;
    list_in_arena_ = false;
    one_.message = message;
    one_.size = 0;
    one_.kind = internal::kMessage;
  }
  void InitWithString(int32_t tag,
                      int32_t type,
                      const char* data,
                      size_t size) {
    tag_ = tag;
    type_ = type;
    size_ = 1;
    first_kind_ = internal::kString;
    mixed_ = false;
    list_in_arena_ = false;
    one_.data = data;
    one_.size = static_cast<uint32_t>(size);
    one_.kind = internal::kString;
  }
  void Free() {
    // Most items hold one plain value and nothing to let go of, or one
    // nested message.
    if (size_ == 1) {
      if (first_kind_ == internal::kMessage)
        ReleaseMessage(one_.message);
    } else if (size_ > 1) {
      FreeValues();
    }
    size_ = 0;
  }
  static void ReleaseMessage(PbBase* message);
  void FreeValues();

  // The place for one more value of `kind`, for the caller to fill in
  // place (a value built elsewhere and copied whole stalls on its
  // narrower stores).
  internal::Value* NewSlot(internal::ValueKind kind, PbBase* owner) {
    if (size_ == 0) {
      first_kind_ = kind;
      size_ = 1;
      return &one_;
    }
    return NewSlotInList(kind, owner);
  }
  internal::Value* NewSlotInList(internal::ValueKind kind, PbBase* owner);
  void AddNumber(uint64_t number, PbBase* owner) {
    internal::Value* v = NewSlot(internal::kNumber, owner);
    v->number = number;
    v->size = 0;
    v->kind = internal::kNumber;
  }
  void AddString(const char* data, size_t size, PbBase* owner) {
    // A string's length is a 32-bit varint on the wire.
    if (size > 0xFFFFFFFFu)
      StringTooLong(size);
    internal::Value* v = NewSlot(internal::kString, owner);
    v->data = data;
    v->size = static_cast<uint32_t>(size);
    v->kind = internal::kString;
  }
  [[noreturn]] static void StringTooLong(size_t size);
  // Takes a reference.
  void AddMessage(PbBase* message, PbBase* owner);
  // Moves the other item's values after this one's, with their references;
  // the type becomes the other's, whose values came later.
  void TakeValues(FieldItem* other, PbBase* owner);
  void FreeList() {
    if (!list_in_arena_)
      delete[] heap_;
  }

  const internal::Value* values() const { return size_ > 1 ? heap_ : &one_; }
  size_t Count(internal::ValueKind kind) const {
    if (!mixed_)
      return size_ && first_kind_ == kind ? size_ : 0;
    return CountMixed(kind);
  }
  size_t CountMixed(internal::ValueKind kind) const;
  // Null past the end.
  const internal::Value* At(internal::ValueKind kind, size_t index) const {
    if (!mixed_) {
      return index < size_ && first_kind_ == kind ? &values()[index] : nullptr;
    }
    return AtMixed(kind, index);
  }
  const internal::Value* AtMixed(internal::ValueKind kind, size_t index) const;

  // Calls `f` with each value of `kind`, in order.
  template <typename F>
  void ForEach(internal::ValueKind kind, F f) const {
    if (!mixed_ && (size_ == 0 || first_kind_ != kind))
      return;
    const internal::Value* v = values();
    for (uint32_t i = 0; i < size_; ++i) {
      if (!mixed_ || v[i].kind == kind)
        f(v[i]);
    }
  }

  int32_t tag_;
  int32_t type_;
  uint32_t size_;
  internal::ValueKind first_kind_;
  // Values of more than one kind.
  bool mixed_;
  // The list of two or more values lives in the tree's arena (small lists,
  // not freed one by one) rather than on the heap.
  bool list_in_arena_;
  // One value in place; more in a list with room for a power of two (at
  // least four) of them.
  union {
    internal::Value one_;
    internal::Value* heap_;
  };
};

// A message's items, ascending by tag (see PbBase::EnsureSorted), with room
// for a few in place. The message frees the items' values (PbBase's
// destructor).
class FieldList {
 public:
  FieldList() : items_(inline_) {}
  FieldList(const FieldList&) = delete;
  FieldList& operator=(const FieldList&) = delete;
  ~FieldList();

  FieldItem* begin() { return items_; }
  FieldItem* end() { return items_ + size_; }
  const FieldItem* begin() const { return items_; }
  const FieldItem* end() const { return items_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  FieldItem& back() { return items_[size_ - 1]; }
  const FieldItem& back() const { return items_[size_ - 1]; }
  FieldItem& operator[](size_t i) { return items_[i]; }

  // A new empty item at `index`, or at the end. Past the room in place, a
  // short list grows in `owner`'s arena.
  FieldItem* Insert(size_t index, int32_t tag, PbBase* owner);
  bool HasRoom() const { return size_ < capacity_; }
  // An item past the end, left for the caller to initialise; needs room.
  FieldItem* AppendUnchecked() { return &items_[size_++]; }
  FieldItem* Append(int32_t tag, PbBase* owner) {
    if (size_ == capacity_)
      return Insert(size_, tag, owner);
    FieldItem* item = &items_[size_++];
    item->Init(tag);
    return item;
  }
  // Forgets the items from `size` on without freeing them (their values
  // moved elsewhere).
  void Truncate(size_t size) { size_ = static_cast<uint32_t>(size); }

 private:
  static constexpr uint32_t kInlineItems = 8;

  uint32_t size_ = 0;
  uint32_t capacity_ = kInlineItems;
  // Items past the room in place live in the arena (not freed here).
  bool items_in_arena_ = false;
  FieldItem* items_;
  FieldItem inline_[kInlineItems];
};

class PbBase : public mav_base::RefCounted<PbBase> {
 public:
  PbBase(const PbBase&) = delete;
  PbBase& operator=(const PbBase&) = delete;

  // Where a message's memory comes from: the heap, or (for the nested
  // messages a tree creates) the tree's arena. A word before each message
  // names the arena (null for the heap) and holds a reference to it, so that
  // the memory stays until the message itself is gone, however long a
  // caller keeps it.
  static void* operator new(size_t size);
  static void* operator new(size_t size, internal::PbArena* arena);
  static void operator delete(void* p);
  // Pairs the arena form, for a constructor that throws.
  static void operator delete(void* p, internal::PbArena* arena);

  // Absent fields read as 0, an empty string or null. Values of a kind the
  // field does not hold, and indexes past the end, read the same way:
  // readers ask for what received bytes may not contain.
  bool Has(int32_t tag) const;
  int64_t GetVarints(int32_t tag) const;
  bool GetBool(int32_t tag) const;
  std::string GetString(int32_t tag) const;
  int GetRepeatUInt32Count(int32_t tag) const;
  uint32_t GetRepeatUInt32(int32_t tag, int index) const;
  int GetRepeatStringCount(int32_t tag) const;
  std::string GetRepeatString(int32_t tag, int index) const;
  virtual scoped_refptr<PbBase> GetMessage(int32_t tag);
  virtual int GetRepeatMessageCount(int32_t tag);
  // Reads the nested messages as they stand: for a decoded tree, only after
  // GetRepeatMessageCount(tag).
  scoped_refptr<PbBase> GetRepeatMessage(int32_t tag, int index) const;

  // Each store appends; a repeated field is several stores under one tag.
  void SetVarints(int32_t tag, int64_t value, int32_t type);
  void SetInt32(int32_t tag, int32_t value);
  void SetUInt32(int32_t tag, uint32_t value);
  void SetInt64(int32_t tag, int64_t value);
  void SetUInt64(int32_t tag, uint64_t value);
  void SetBool(int32_t tag, bool value);
  void SetString(int32_t tag, const std::string& value);
  void SetBytes(int32_t tag, const void* data, size_t length);
  // A new empty nested message to fill; null here, see PbEncoder.
  virtual scoped_refptr<PbBase> SetMessage(int32_t tag);

  // Declared here to keep the engine's order of the virtual operations.
 protected:
  friend class mav_base::RefCounted<PbBase>;
  virtual ~PbBase();

 public:
  // False here; see PbDecoder.
  virtual bool Decode(const uint8_t* bytes, size_t length);
  // 0 here; see PbEncoder.
  virtual uint32_t BytesSize();
  virtual bool Encode(uint8_t* buffer, size_t length);

  // The tags that hold values, ascending, and the values under one (null
  // when absent), for tools that print a whole tree.
  std::vector<int32_t> GetTags() const;
  const FieldItem* GetFieldItem(int32_t tag) const;

 protected:
  // Items and the item list grow in the message's arena.
  friend class FieldItem;
  friend class FieldList;

  PbBase() = default;

  FieldItem* FindItem(int32_t tag) {
    return const_cast<FieldItem*>(std::as_const(*this).FindItem(tag));
  }
  const FieldItem* FindItem(int32_t tag) const {
    // Readers ask for absent fields often; below 64 the bits answer that.
    if (tag >= 0 && tag < 64 && !(presence_mask_ & (uint64_t{1} << tag)))
      return nullptr;
    EnsureSorted();
    const size_t size = fields_.size();
    if (size == 0)
      return nullptr;
    // Tags mostly run densely from the first one: try its place first.
    const FieldItem* items = fields_.begin();
    const uint32_t guess =
        static_cast<uint32_t>(tag) - static_cast<uint32_t>(items[0].tag_);
    if (guess < size && items[guess].tag_ == tag)
      return &items[guess];
    return SearchItem(tag);
  }
  const FieldItem* SearchItem(int32_t tag) const;
  // The item a new value of `type` goes into, created when the tag is new.
  // Valid until the next store.
  FieldItem* ItemForStore(int32_t tag, int32_t type) {
    size_valid_ = false;
    FieldItem* item;
    if (tag > max_tag_) {
      max_tag_ = tag;
      item = fields_.Append(tag, this);
    } else if (fields_.back().tag_ == tag) {
      item = &fields_.back();
    } else {
      item = InsertItem(tag);
    }
    // A new type changes how the values already there are written.
    flat_size_stale_ |= item->size_ && item->type_ != type;
    may_hold_messages_ |= type == kTypeMessage;
    item->type_ = type;
    MarkPresent(tag);
    return item;
  }
  // A tag below the highest one, before MarkPresent(tag).
  FieldItem* InsertItem(int32_t tag);
  // Items stored out of order are appended and put in order once, when the
  // list is next read (at most 64 of them: tags from 64 on are inserted in
  // place), rather than shifting the list on every such store.
  void EnsureSorted() const {
    if (unsorted_)
      const_cast<PbBase*>(this)->SortItems();
  }
  void SortItems();
  void MarkPresent(int32_t tag) {
    if (tag >= 0 && tag < 64)
      presence_mask_ |= uint64_t{1} << tag;
  }
  internal::PbArena* arena() { return arena_ ? arena_.get() : CreateArena(); }
  internal::PbArena* CreateArena();
  // A new arena sized for an encoder tree.
  static scoped_refptr<internal::PbArena> NewEncoderArena();
  void StoreBytes(int32_t tag, int32_t type, const void* data, size_t length);
  // A number stored by a typed setter, whose constant type folds the sizing.
  void StoreNumber(int32_t tag, int32_t type, uint64_t value) {
    flat_size_ += internal::NumberSize(tag, type, value);
    if (tag > max_tag_ && fields_.HasRoom()) {
      // The usual store, a new tag above the others: one new item holding
      // the value, with nothing to look up or check.
      max_tag_ = tag;
      size_valid_ = false;
      FieldItem* item = fields_.AppendUnchecked();
      item->InitWithNumber(tag, type, value);
      MarkPresent(tag);
      return;
    }
    ItemForStore(tag, type)->AddNumber(value, this);
  }

  // Before the items, which it outlives: their small lists live in it.
  scoped_refptr<internal::PbArena> arena_;
  FieldList fields_;
  uint64_t presence_mask_ = 0;

  // Kept by encoders between BytesSize and Encode; every store clears it.
  bool size_valid_ = false;
  uint32_t cached_size_ = 0;
  // What every value but the nested messages takes on the wire, kept up by
  // the setters so that sizing need not visit them; stale once a store
  // changed an item's type.
  size_t flat_size_ = 0;
  bool flat_size_stale_ = false;
  // Some item has held nested messages (sticky): sizing and destruction walk
  // the items for them only then, and most messages of a tree are leaves.
  bool may_hold_messages_ = false;
  // Some item's list has lived on the heap (sticky); see FieldItem.
  bool has_heap_lists_ = false;
  // Items are not in tag order; see EnsureSorted.
  bool unsorted_ = false;
  // The highest tag in the list (the lowest int32 while it is empty).
  int32_t max_tag_ = INT32_MIN;
};

inline void FieldItem::ReleaseMessage(PbBase* message) {
  message->Release();
}

// The typed setters are inline: producers pass constant tags, and the key's
// size and the presence bit then fold away at the call.
inline void PbBase::SetInt32(int32_t tag, int32_t value) {
  // Sign-extended, as a 64-bit value.
  StoreNumber(tag, kTypeInt32, static_cast<uint64_t>(int64_t{value}));
}

inline void PbBase::SetUInt32(int32_t tag, uint32_t value) {
  StoreNumber(tag, kTypeUInt32, value);
}

inline void PbBase::SetInt64(int32_t tag, int64_t value) {
  StoreNumber(tag, kTypeInt64, static_cast<uint64_t>(value));
}

inline void PbBase::SetUInt64(int32_t tag, uint64_t value) {
  StoreNumber(tag, kTypeUInt64, value);
}

inline void PbBase::SetBool(int32_t tag, bool value) {
  StoreNumber(tag, kTypeBool, value ? 1 : 0);
}

inline void PbBase::StoreBytes(int32_t tag,
                               int32_t type,
                               const void* data,
                               size_t length) {
  const char* copy = length ? arena()->Copy(data, length) : nullptr;
  if (tag > max_tag_ && fields_.HasRoom() && length <= 0xFFFFFFFFu) {
    // As in StoreNumber.
    max_tag_ = tag;
    size_valid_ = false;
    fields_.AppendUnchecked()->InitWithString(tag, type, copy, length);
    MarkPresent(tag);
  } else {
    ItemForStore(tag, type)->AddString(copy, length, this);
  }
  flat_size_ += internal::StringSize(tag, length);
}

inline void PbBase::SetString(int32_t tag, const std::string& value) {
  StoreBytes(tag, kTypeString, value.data(), value.size());
}

inline void PbBase::SetBytes(int32_t tag, const void* data, size_t length) {
  StoreBytes(tag, kTypeBytes, data, length);
}

inline int64_t PbBase::GetVarints(int32_t tag) const {
  const FieldItem* item = FindItem(tag);
  const internal::Value* v = item ? item->At(internal::kNumber, 0) : nullptr;
  return v ? static_cast<int64_t>(v->number) : 0;
}

}  // namespace pb
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PB_BASE_H_
