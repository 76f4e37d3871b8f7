#include "mavel_base/core/pb_decoder.h"

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <utility>

namespace mavel {
namespace pb {

namespace {

using internal::kMessage;
using internal::kString;
using internal::Value;

enum WireType : uint32_t {
  kWireVarint = 0,
  kWireFixed64 = 1,
  kWireLengthDelimited = 2,
  kWireStartGroup = 3,
  kWireEndGroup = 4,
  kWireFixed32 = 5,
};

// The wire readers below take what protobuf's own readers take: a number
// of at most ten bytes whose bits past 64 are dropped (past 32 for keys and
// lengths), and no byte past the end. They read straight from memory, the
// one-byte case inline: decoding is most of what a reader of a received
// message costs (guarded by bench/sig_msg_bench.cc and bench/pb_bench.cc).

// Null when the number runs past `end` or past ten bytes.
inline const uint8_t* ReadVarint(const uint8_t* p,
                                 const uint8_t* end,
                                 uint64_t* value) {
  if (p < end && *p < 0x80) {
    *value = *p;
    return p + 1;
  }
  if (end - p >= 10) {
    // All ten bytes are there: no end check per byte. Each byte adds its
    // seven bits; its continuation bit, counted in the sum, is taken out
    // with the next byte's (b - 1) << shift.
    uint64_t result = p[0];
    for (int i = 1; i < 10; ++i) {
      const uint64_t b = p[i];
      result += (b - 1) << (7 * i);
      if (b < 0x80) {
        *value = result;
        return p + i + 1;
      }
    }
    return nullptr;
  }
  uint64_t result = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (p == end)
      return nullptr;
    const uint8_t b = *p++;
    result |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      *value = result;
      return p;
    }
  }
  return nullptr;
}

// Folds to one load on a little-endian machine.
template <typename T>
T LoadLittleEndian(const uint8_t* p) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(p[i]) << (8 * i);
  return value;
}

// Room in the first block, after the wire bytes, for the nested decoders
// that readers ask for: a nested message takes ten to twenty times its wire
// bytes as a decoder, and one block for all of them is one allocation
// instead of one per growth step. Bounded, so that a large message without
// nested ones costs little more than its bytes.
size_t NestedRoom(size_t length) {
  constexpr size_t kMinRoom = 1024;
  constexpr size_t kMaxRoom = 16 * 1024;
  return std::clamp(length * 16, kMinRoom, kMaxRoom);
}

}  // namespace

PbDecoder::PbDecoder() = default;
PbDecoder::~PbDecoder() = default;

scoped_refptr<PbBase> PbDecoder::GetMessage(int32_t tag) {
  FieldItem* item = FindItem(tag);
  if (!item || item->type_ != kTypeMessage)
    return nullptr;
  if (const Value* kept = item->At(kMessage, 0))
    return scoped_refptr<PbBase>(kept->message);
  const Value* bytes = item->At(kString, 0);
  if (!bytes)
    return nullptr;
  scoped_refptr<PbDecoder> message = DecodeNested(bytes->data, bytes->size);
  if (message)
    item->AddMessage(message.get(), this);
  return message;
}

int PbDecoder::GetRepeatMessageCount(int32_t tag) {
  FieldItem* item = FindItem(tag);
  if (!item)
    return 0;
  if (item->Count(kMessage) == 0) {
    // By index: adding a message may move the values. Messages go after
    // the values there are, so while the item held strings alone they stay
    // at the front and need no walk past the messages added before them.
    const size_t strings = item->Count(kString);
    const bool strings_only = strings == item->size_;
    for (size_t i = 0; i < strings; ++i) {
      const Value bytes =
          strings_only ? item->values()[i] : *item->At(kString, i);
      if (scoped_refptr<PbDecoder> message =
              DecodeNested(bytes.data, bytes.size))
        item->AddMessage(message.get(), this);
    }
  }
  return static_cast<int>(item->Count(kMessage));
}

bool PbDecoder::Decode(const uint8_t* bytes, size_t length) {
  if (!bytes || length == 0 || length > static_cast<size_t>(INT_MAX))
    return false;
  if (!arena_)
    arena_ = internal::PbArena::Create(length + NestedRoom(length));
  char* copy = arena_->Allocate(length);
  memcpy(copy, bytes, length);
  return DecodeInArena(copy, length);
}

bool PbDecoder::DecodeInArena(const char* bytes, size_t length) {
  if (!bytes || length == 0 || length > static_cast<size_t>(INT_MAX))
    return false;
  size_valid_ = false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t* const end = p + length;
  // Tags out of order start a new run of their tag; the runs are sorted and
  // merged once at the end instead of shifting items on every field, so
  // that hostile input cannot make decoding quadratic.
  // Values stored before may have left the items out of order too.
  bool out_of_order = unsorted_;
  bool ok = true;
  // The last item's tag, kept here: the stores into items may alias it.
  int32_t last_tag = fields_.empty() ? INT32_MIN : fields_.back().tag_;
  for (;;) {
    // The end, and a key that does not read, end the message as a zero key
    // does.
    uint32_t key = 0;
    if (p < end) {
      uint64_t key64;
      if (const uint8_t* next = ReadVarint(p, end, &key64)) {
        key = static_cast<uint32_t>(key64);
        p = next;
      }
    }
    const uint32_t wire_type = key & 7;
    const int32_t tag = static_cast<int32_t>(key >> 3);
    // One test for the usual key: a value's wire type (0, 1, 2 or 5) under a
    // tag other than 0.
    constexpr uint32_t kValueWireTypes = (1u << kWireVarint) |
                                         (1u << kWireFixed64) |
                                         (1u << kWireLengthDelimited) |
                                         (1u << kWireFixed32);
    if (!((kValueWireTypes >> wire_type) & 1) || tag == 0) {
      // A zero key and an end group end the message; a start group, wire
      // types 6 and 7 and tag 0 are errors.
      if (key != 0 && wire_type != kWireEndGroup)
        ok = false;
      break;
    }
    // The value first, then where it goes: most values start a new item,
    // filled in place.
    int32_t type;
    uint64_t number = 0;
    const char* data = nullptr;
    uint32_t size = 0;
    if (wire_type == kWireVarint) {
      const uint8_t* next = ReadVarint(p, end, &number);
      if (!(ok = next != nullptr))
        break;
      p = next;
      type = kTypeUInt64;
    } else if (wire_type == kWireFixed64) {
      if (!(ok = end - p >= 8))
        break;
      number = LoadLittleEndian<uint64_t>(p);
      p += 8;
      type = kTypeFixed64;
    } else if (wire_type == kWireLengthDelimited) {
      uint64_t size64;
      const uint8_t* next = ReadVarint(p, end, &size64);
      if (!(ok = next != nullptr))
        break;
      p = next;
      size = static_cast<uint32_t>(size64);
      if (!(ok = size <= static_cast<size_t>(end - p)))
        break;
      data = reinterpret_cast<const char*>(p);
      p += size;
      type = kTypeMessage;
    } else {
      if (!(ok = end - p >= 4))
        break;
      number = LoadLittleEndian<uint32_t>(p);
      p += 4;
      type = kTypeUInt32;
    }
    const bool is_string = wire_type == kWireLengthDelimited;
    if (tag == last_tag) {
      FieldItem* item = &fields_.back();
      item->type_ = type;
      if (is_string)
        item->AddString(data, size, this);
      else
        item->AddNumber(number, this);
    } else {
      out_of_order |= tag < last_tag;
      last_tag = tag;
      if (fields_.HasRoom()) {
        FieldItem* item = fields_.AppendUnchecked();
        if (is_string)
          item->InitWithString(tag, type, data, size);
        else
          item->InitWithNumber(tag, type, number);
      } else {
        FieldItem* item = fields_.Append(tag, this);
        item->type_ = type;
        if (is_string)
          item->AddString(data, size, this);
        else
          item->AddNumber(number, this);
      }
    }
    MarkPresent(tag);
  }
  // An item is made only for a value that read whole: none is empty.
  if (out_of_order) {
    std::stable_sort(
        fields_.begin(), fields_.end(),
        [](const FieldItem& a, const FieldItem& b) { return a.tag_ < b.tag_; });
    size_t kept = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (kept && fields_[kept - 1].tag_ == fields_[i].tag_)
        fields_[kept - 1].TakeValues(&fields_[i], this);
      else
        fields_[kept++] = fields_[i];
    }
    fields_.Truncate(kept);
    unsorted_ = false;
  }
  max_tag_ = fields_.empty() ? INT32_MIN : fields_.back().tag_;
  return ok;
}

scoped_refptr<PbDecoder> PbDecoder::Create(const uint8_t* bytes,
                                           size_t length) {
  if (!bytes || length == 0 || length > static_cast<size_t>(INT_MAX))
    return nullptr;
  // The decoder (with the word before it, and alignment) comes first.
  constexpr size_t kDecoderRoom = sizeof(PbDecoder) + 32;
  scoped_refptr<internal::PbArena> arena =
      internal::PbArena::Create(kDecoderRoom + length + NestedRoom(length));
  scoped_refptr<PbDecoder> message(new (arena.get()) PbDecoder());
  char* copy = arena->Allocate(length);
  memcpy(copy, bytes, length);
  message->arena_ = std::move(arena);
  if (!message->DecodeInArena(copy, length))
    return nullptr;
  return message;
}

scoped_refptr<PbDecoder> PbDecoder::ParseValue(std::string_view bytes) const {
  if (!bytes.empty())
    return DecodeNested(bytes.data(), bytes.size());
  // Empty strings stored by a setter take no arena.
  if (!arena_)
    return mav_base::MakeRefCounted<PbDecoder>();
  scoped_refptr<PbDecoder> message(new (arena_.get()) PbDecoder());
  message->arena_ = arena_;
  return message;
}

scoped_refptr<PbDecoder> PbDecoder::DecodeNested(const char* data,
                                                 size_t size) const {
  // Every string of the tree lives in its arena: the wire bytes, or the
  // copies its setters made.
  // No bytes never parse (and need not have an arena behind them).
  if (!size)
    return nullptr;
  // The mark comes first: a failed attempt gives back the decoder too.
  const internal::PbArena::Mark mark = arena_->GetMark();
  scoped_refptr<PbDecoder> message(new (arena_.get()) PbDecoder());
  message->arena_ = arena_;
  if (message->DecodeInArena(data, size))
    return message;
  // The next call tries again; what this attempt took from the arena goes
  // back, so that retries on a bad field do not pile up. The attempt's
  // decoder reads its lists as it goes, so it goes first.
  message = nullptr;
  arena_->Rewind(mark);
  return nullptr;
}

}  // namespace pb
}  // namespace mavel
