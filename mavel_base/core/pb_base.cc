#include "mavel_base/core/pb_base.h"

#include <string.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

#include "base/logging.h"

namespace mavel {
namespace pb {

namespace internal {

namespace {

// The least an encoder tree's first block holds: a few short strings and
// small repeated lists across its messages (it is a whole kept chunk).
constexpr size_t kFirstEncoderBlock = 2048;
// Strings this big get a block of their own.
constexpr size_t kOwnBlock = 1024;
constexpr size_t kMaxBlock = 16 * 1024;
// Arenas whose first block fits kMaxChunk (with the arena) come from, and
// go back to, a few kept per thread.
constexpr size_t kMinChunk = 4096;
constexpr size_t kMaxChunk = 32 * 1024;
constexpr int kCachedChunks = 4;

// Every message built or read takes an arena and gives it back soon after:
// each thread keeps a few arenas' memory for the next ones, so that most
// trees cost no allocation of this size (a large block comes from the
// allocator's slow path). Chunks are powers of two from kMinChunk to
// kMaxChunk. Plain data, never destroyed, so that an arena released while
// the thread's other objects go away still finds it; the reaper below gives
// the memory back at thread exit.
struct ChunkCache {
  void* chunks[kCachedChunks];
  size_t sizes[kCachedChunks];
  int count;
  bool closed;
};
thread_local constinit ChunkCache t_chunk_cache = {};

struct ChunkCacheReaper {
  ~ChunkCacheReaper() {
    ChunkCache& cache = t_chunk_cache;
    cache.closed = true;
    while (cache.count > 0) {
      --cache.count;
      void* chunk = cache.chunks[cache.count];
      ASAN_UNPOISON_MEMORY_REGION(chunk, cache.sizes[cache.count]);
      ::operator delete(chunk);
    }
  }
};

// A chunk of `size` bytes (a power of two in range), kept or new.
void* TakeChunk(size_t size) {
  ChunkCache& cache = t_chunk_cache;
  int best = -1;
  for (int i = 0; i < cache.count; ++i) {
    if (cache.sizes[i] == size) {
      best = i;
      break;
    }
  }
  if (best < 0)
    return ::operator new(size);
  void* chunk = cache.chunks[best];
  --cache.count;
  cache.chunks[best] = cache.chunks[cache.count];
  cache.sizes[best] = cache.sizes[cache.count];
  ASAN_UNPOISON_MEMORY_REGION(chunk, size);
  return chunk;
}

void GiveBackChunk(void* chunk, size_t size) {
  ChunkCache& cache = t_chunk_cache;
  if (cache.closed || cache.count == kCachedChunks) {
    ::operator delete(chunk);
    return;
  }
  // Registers the reaper with the thread's first kept chunk.
  static thread_local ChunkCacheReaper reaper;
  (void)reaper;
  // A use of the arena after it is gone still shows under ASan.
  ASAN_POISON_MEMORY_REGION(chunk, size);
  cache.chunks[cache.count] = chunk;
  cache.sizes[cache.count] = size;
  ++cache.count;
}

}  // namespace

scoped_refptr<PbArena> PbArena::Create(size_t first_block) {
  const size_t wanted = sizeof(PbArena) + first_block;
  if (wanted <= kMaxChunk) {
    // The whole chunk is the first block.
    const size_t size = std::max(kMinChunk, std::bit_ceil(wanted));
    void* memory = TakeChunk(size);
    char* first = static_cast<char*>(memory) + sizeof(PbArena);
    PbArena* arena = new (memory) PbArena(first, size - sizeof(PbArena));
    arena->chunk_size_ = size;
    return scoped_refptr<PbArena>(arena);
  }
  void* memory = ::operator new(wanted);
  char* first = static_cast<char*>(memory) + sizeof(PbArena);
  return scoped_refptr<PbArena>(new (memory) PbArena(first, first_block));
}

void PbArena::Destroy() {
  const size_t chunk_size = chunk_size_;
  if (!chunk_size) {
    delete this;
    return;
  }
  this->~PbArena();
  GiveBackChunk(this, chunk_size);
}

void PbArena::CountWrapped() {
  LOG(FATAL) << "the codec's arena count wrapped";
  __builtin_unreachable();
}

PbArena::~PbArena() {
  while (blocks_) {
    Block* next = blocks_->next;
    ::operator delete(blocks_);
    blocks_ = next;
  }
}

char* PbArena::AllocateInNewBlock(size_t length) {
  if (length >= kOwnBlock)
    return NewBlock(length);
  const size_t size = std::max(next_block_, length);
  next_block_ = std::min(kMaxBlock, next_block_ * 2);
  char* at = NewBlock(size);
  cursor_ = at + length;
  end_ = at + size;
  return at;
}

void PbArena::Rewind(const Mark& mark) {
  while (blocks_ && blocks_ != mark.blocks) {
    Block* next = blocks_->next;
    ::operator delete(blocks_);
    blocks_ = next;
  }
  cursor_ = mark.cursor;
  end_ = mark.end;
  next_block_ = mark.next_block;
}

char* PbArena::NewBlock(size_t size) {
  void* memory = ::operator new(sizeof(Block) + size);
  Block* block = static_cast<Block*>(memory);
  block->next = blocks_;
  blocks_ = block;
  return static_cast<char*>(memory) + sizeof(Block);
}

}  // namespace internal

using internal::kMessage;
using internal::kNumber;
using internal::kString;
using internal::Value;
using internal::ValueKind;

namespace {

// Lists up to this many values come from the tree's arena; longer ones from
// the heap, so that a long repeated field's old lists are given back.
constexpr uint32_t kMaxArenaList = 64;
// The same for a message's list of items.
constexpr uint32_t kMaxArenaItems = 64;

}  // namespace

void FieldItem::FreeValues() {
  ForEach(kMessage, [](const Value& v) { v.message->Release(); });
  if (size_ > 1)
    FreeList();
}

Value* FieldItem::NewSlotInList(ValueKind kind, PbBase* owner) {
  mixed_ |= kind != first_kind_;
  uint32_t capacity = 0;
  if (size_ == 1)
    capacity = 4;
  else if (size_ >= 4 && (size_ & (size_ - 1)) == 0)
    capacity = size_ * 2;
  if (capacity) {
    CHECK_LT(size_, 0x80000000u);
    Value* list;
    bool in_arena = capacity <= kMaxArenaList;
    if (in_arena) {
      list = static_cast<Value*>(
          owner->arena()->AllocateAligned(capacity * sizeof(Value)));
    } else {
      list = new Value[capacity];
      owner->has_heap_lists_ = true;
    }
    memcpy(static_cast<void*>(list), values(), size_ * sizeof(Value));
    if (size_ > 1)
      FreeList();
    heap_ = list;
    list_in_arena_ = in_arena;
  }
  return &heap_[size_++];
}

void FieldItem::StringTooLong(size_t size) {
  LOG(FATAL) << "a string of " << size << " bytes does not fit the wire format";
  __builtin_unreachable();
}

void FieldItem::AddMessage(PbBase* message, PbBase* owner) {
  message->AddRef();
  owner->may_hold_messages_ = true;
  Value* v = NewSlot(kMessage, owner);
  v->message = message;
  v->size = 0;
  v->kind = kMessage;
}

void FieldItem::TakeValues(FieldItem* other, PbBase* owner) {
  const Value* v = other->values();
  for (uint32_t i = 0; i < other->size_; ++i)
    *NewSlot(v[i].kind, owner) = v[i];
  if (other->size_ > 1)
    other->FreeList();
  other->size_ = 0;
  type_ = other->type_;
}

size_t FieldItem::CountMixed(ValueKind kind) const {
  size_t count = 0;
  const Value* v = values();
  for (uint32_t i = 0; i < size_; ++i)
    count += v[i].kind == kind;
  return count;
}

const Value* FieldItem::AtMixed(ValueKind kind, size_t index) const {
  const Value* v = values();
  for (uint32_t i = 0; i < size_; ++i) {
    if (v[i].kind == kind && index-- == 0)
      return &v[i];
  }
  return nullptr;
}

FieldList::~FieldList() {
  if (items_ != inline_ && !items_in_arena_)
    delete[] items_;
}

FieldItem* FieldList::Insert(size_t index, int32_t tag, PbBase* owner) {
  if (size_ == capacity_) {
    CHECK_LT(capacity_, 0x40000000u);
    // Out of the room in place: straight to room for 32, then doubling.
    const uint32_t capacity = std::max(capacity_ * 2, 32u);
    const bool in_arena = capacity <= kMaxArenaItems;
    FieldItem* items;
    if (in_arena) {
      items = static_cast<FieldItem*>(
          owner->arena()->AllocateAligned(capacity * sizeof(FieldItem)));
    } else {
      items = new FieldItem[capacity];
    }
    memcpy(static_cast<void*>(items), items_, size_ * sizeof(FieldItem));
    if (items_ != inline_ && !items_in_arena_)
      delete[] items_;
    items_ = items;
    capacity_ = capacity;
    items_in_arena_ = in_arena;
  }
  if (index < size_) {
    memmove(static_cast<void*>(items_ + index + 1), items_ + index,
            (size_ - index) * sizeof(FieldItem));
  }
  ++size_;
  items_[index].Init(tag);
  return &items_[index];
}

namespace {

// The word before a message: its arena, or null. Sixteen bytes keep a heap
// message aligned as operator new aligns.
constexpr size_t kPlacementHeader = 16;
static_assert(alignof(PbBase) <= alignof(uint64_t),
              "arena blocks align for 64-bit values");

internal::PbArena*& PlacementOf(void* message) {
  return *reinterpret_cast<internal::PbArena**>(static_cast<char*>(message) -
                                                kPlacementHeader);
}

}  // namespace

void* PbBase::operator new(size_t size) {
  char* memory = static_cast<char*>(::operator new(size + kPlacementHeader));
  void* message = memory + kPlacementHeader;
  PlacementOf(message) = nullptr;
  return message;
}

void* PbBase::operator new(size_t size, internal::PbArena* arena) {
  char* memory =
      static_cast<char*>(arena->AllocateAligned(size + kPlacementHeader));
  void* message = memory + kPlacementHeader;
  arena->AddRef();
  PlacementOf(message) = arena;
  return message;
}

void PbBase::operator delete(void* p) {
  if (!p)
    return;
  if (internal::PbArena* arena = PlacementOf(p)) {
    // The memory goes with the arena; this gives up the message's hold.
    arena->Release();
    return;
  }
  ::operator delete(static_cast<char*>(p) - kPlacementHeader);
}

void PbBase::operator delete(void* p, internal::PbArena* arena) {
  arena->Release();
}

PbBase::~PbBase() {
  // Most messages hold neither: their items have nothing to let go of.
  if (may_hold_messages_ || has_heap_lists_) {
    for (FieldItem& item : fields_)
      item.Free();
  }
}

bool PbBase::Has(int32_t tag) const {
  if (tag >= 0 && tag < 64)
    return presence_mask_ & (uint64_t{1} << tag);
  return FindItem(tag) != nullptr;
}

bool PbBase::GetBool(int32_t tag) const {
  return GetVarints(tag) != 0;
}

std::string PbBase::GetString(int32_t tag) const {
  return GetRepeatString(tag, 0);
}

int PbBase::GetRepeatUInt32Count(int32_t tag) const {
  const FieldItem* item = FindItem(tag);
  return item ? static_cast<int>(item->Count(kNumber)) : 0;
}

uint32_t PbBase::GetRepeatUInt32(int32_t tag, int index) const {
  const FieldItem* item = FindItem(tag);
  const Value* v = item && index >= 0
                       ? item->At(kNumber, static_cast<size_t>(index))
                       : nullptr;
  return v ? static_cast<uint32_t>(v->number) : 0;
}

int PbBase::GetRepeatStringCount(int32_t tag) const {
  const FieldItem* item = FindItem(tag);
  return item ? static_cast<int>(item->Count(kString)) : 0;
}

std::string PbBase::GetRepeatString(int32_t tag, int index) const {
  const FieldItem* item = FindItem(tag);
  const Value* v = item && index >= 0
                       ? item->At(kString, static_cast<size_t>(index))
                       : nullptr;
  return v ? std::string(v->data, v->size) : std::string();
}

scoped_refptr<PbBase> PbBase::GetMessage(int32_t tag) {
  return GetRepeatMessage(tag, 0);
}

int PbBase::GetRepeatMessageCount(int32_t tag) {
  const FieldItem* item = FindItem(tag);
  return item ? static_cast<int>(item->Count(kMessage)) : 0;
}

scoped_refptr<PbBase> PbBase::GetRepeatMessage(int32_t tag, int index) const {
  const FieldItem* item = FindItem(tag);
  const Value* v = item && index >= 0
                       ? item->At(kMessage, static_cast<size_t>(index))
                       : nullptr;
  return v ? scoped_refptr<PbBase>(v->message) : nullptr;
}

void PbBase::SetVarints(int32_t tag, int64_t value, int32_t type) {
  StoreNumber(tag, type, static_cast<uint64_t>(value));
}


scoped_refptr<PbBase> PbBase::SetMessage(int32_t tag) {
  return nullptr;
}

bool PbBase::Decode(const uint8_t* bytes, size_t length) {
  return false;
}

uint32_t PbBase::BytesSize() {
  return 0;
}

bool PbBase::Encode(uint8_t* buffer, size_t length) {
  return false;
}

std::vector<int32_t> PbBase::GetTags() const {
  EnsureSorted();
  std::vector<int32_t> tags;
  tags.reserve(fields_.size());
  for (const FieldItem& item : fields_)
    tags.push_back(item.tag_);
  return tags;
}

const FieldItem* PbBase::GetFieldItem(int32_t tag) const {
  return FindItem(tag);
}

const FieldItem* PbBase::SearchItem(int32_t tag) const {
  if (fields_.back().tag_ == tag)
    return &fields_.back();
  const FieldItem* it = std::lower_bound(
      fields_.begin(), fields_.end(), tag,
      [](const FieldItem& item, int32_t t) { return item.tag_ < t; });
  if (it == fields_.end() || it->tag_ != tag)
    return nullptr;
  return it;
}

FieldItem* PbBase::InsertItem(int32_t tag) {
  // A new tag below 64 goes at the end for now: tags are unique in the list,
  // and the presence bits say whether it is new.
  if (tag >= 0 && tag < 64 && !(presence_mask_ & (uint64_t{1} << tag))) {
    unsorted_ = true;
    return fields_.Append(tag, this);
  }
  EnsureSorted();
  FieldItem* it = std::lower_bound(
      fields_.begin(), fields_.end(), tag,
      [](const FieldItem& item, int32_t t) { return item.tag_ < t; });
  if (it != fields_.end() && it->tag_ == tag)
    return it;
  return fields_.Insert(it - fields_.begin(), tag, this);
}

void PbBase::SortItems() {
  FieldItem* items = fields_.begin();
  const size_t size = fields_.size();
  unsorted_ = false;
  if (max_tag_ < 64) {
    // The bits in ascending order rank the tags below 64; when there are as
    // many as items, every item is one of them (none is negative) and its
    // rank is its place.
    uint8_t rank[64];
    size_t count = 0;
    for (uint64_t bits = presence_mask_; bits; bits &= bits - 1)
      rank[__builtin_ctzll(bits)] = static_cast<uint8_t>(count++);
    if (count == size) {
      FieldItem sorted[64];
      for (size_t i = 0; i < size; ++i) {
        DCHECK(items[i].tag_ >= 0 && items[i].tag_ < 64);
        memcpy(static_cast<void*>(&sorted[rank[items[i].tag_]]), &items[i],
               sizeof(FieldItem));
      }
      memcpy(static_cast<void*>(items), sorted, size * sizeof(FieldItem));
      return;
    }
  }
  // Insertion sort: at most the 64 items below 64 are out of place.
  for (size_t i = 1; i < size; ++i) {
    if (items[i - 1].tag_ <= items[i].tag_)
      continue;
    FieldItem moved;
    memcpy(static_cast<void*>(&moved), &items[i], sizeof(FieldItem));
    size_t j = i;
    for (; j > 0 && items[j - 1].tag_ > moved.tag_; --j)
      memcpy(static_cast<void*>(&items[j]), &items[j - 1], sizeof(FieldItem));
    memcpy(static_cast<void*>(&items[j]), &moved, sizeof(FieldItem));
  }
}

internal::PbArena* PbBase::CreateArena() {
  arena_ = internal::PbArena::Create(internal::kFirstEncoderBlock);
  return arena_.get();
}

scoped_refptr<internal::PbArena> PbBase::NewEncoderArena() {
  return internal::PbArena::Create(internal::kFirstEncoderBlock);
}

}  // namespace pb
}  // namespace mavel
