#include "mavel_base/core/pb_encoder.h"

#include <limits.h>
#include <string.h>

#include <bit>
#include <utility>

#include "base/logging.h"
#include "google/protobuf/io/coded_stream.h"

namespace mavel {
namespace pb {

namespace {

using google::protobuf::io::CodedOutputStream;
using internal::kMessage;
using internal::kNumber;
using internal::kString;
using internal::Value;

enum WireType : uint32_t {
  kWireVarint = 0,
  kWireFixed64 = 1,
  kWireLengthDelimited = 2,
  kWireFixed32 = 5,
};

uint32_t KeyOf(int32_t tag, WireType wire_type) {
  return (static_cast<uint32_t>(tag) << 3) | wire_type;
}

// Every nested message of an encoder is an encoder (SetMessage accepts
// nothing else).
PbEncoder* AsEncoder(PbBase* message) {
  return static_cast<PbEncoder*>(message);
}

}  // namespace

PbEncoder::PbEncoder() = default;
PbEncoder::~PbEncoder() = default;

scoped_refptr<PbEncoder> PbEncoder::NewTree() {
  scoped_refptr<internal::PbArena> tree_arena = NewEncoderArena();
  PbEncoder* root = new (tree_arena.get()) PbEncoder();
  root->arena_ = std::move(tree_arena);
  return scoped_refptr<PbEncoder>(root);
}

scoped_refptr<PbEncoder> PbEncoder::NewInArena() {
  internal::PbArena* tree_arena = arena();
  PbEncoder* message = new (tree_arena) PbEncoder();
  message->arena_ = tree_arena;
  return scoped_refptr<PbEncoder>(message);
}

scoped_refptr<PbBase> PbEncoder::SetMessage(int32_t tag) {
  internal::PbArena* tree_arena = arena();
  PbEncoder* message = new (tree_arena) PbEncoder();
  message->arena_ = tree_arena;
  // The item takes one reference, the caller the other.
  if (tag > max_tag_ && fields_.HasRoom()) {
    // As PbBase::StoreNumber does.
    max_tag_ = tag;
    size_valid_ = false;
    may_hold_messages_ = true;
    message->AddRef();
    fields_.AppendUnchecked()->InitWithMessage(tag, message);
    MarkPresent(tag);
  } else {
    ItemForStore(tag, kTypeMessage)->AddMessage(message, this);
  }
  return scoped_refptr<PbBase>(message);
}

void PbEncoder::SetMessage(int32_t tag, scoped_refptr<PbEncoder> encoder) {
  CHECK(encoder);
  CHECK(encoder.get() != this);
  ItemForStore(tag, kTypeMessage)->AddMessage(encoder.get(), this);
}

uint32_t PbEncoder::BytesSize() {
  if (!SizesValid())
    ComputeSize();
  return cached_size_;
}

bool PbEncoder::Encode(uint8_t* buffer, size_t length) {
  // The nested sizes are checked as they are written rather than in a walk
  // of their own first: a tree sized just before (the usual producer) is
  // walked once.
  if (!size_valid_)
    ComputeSize();
  for (int attempt = 0;; ++attempt) {
    const size_t size = cached_size_;
    if (size == 0)
      return true;
    if (!buffer || length < size)
      return false;
    bool stale = false;
    uint8_t* end = WriteToArray(buffer, &stale);
    if (!stale) {
      DCHECK_EQ(static_cast<size_t>(end - buffer), size);
      return true;
    }
    // A nested message changed, or was sized again alone, after this one
    // was sized: size the whole tree again and write it again.
    CHECK_EQ(attempt, 0);
    ComputeSize();
  }
}

bool PbEncoder::SizesValid() const {
  if (!size_valid_)
    return false;
  if (!may_hold_messages_)
    return true;
  for (const FieldItem& item : fields_) {
    if (item.type_ != kTypeMessage)
      continue;
    bool valid = true;
    item.ForEach(kMessage, [&valid](const Value& v) {
      const PbEncoder* nested = AsEncoder(v.message);
      valid = valid && nested->cached_size_ == v.size && nested->SizesValid();
    });
    if (!valid)
      return false;
  }
  return true;
}

// Both passes switch once per item and loop over its values inside the
// case: one jump per field instead of one per value.

template <typename F>
void PbEncoder::ForEachWritten(const FieldItem& item,
                               internal::ValueKind kind,
                               F f) {
  const uint32_t count = item.size_;
  if (count == 1) {
    // Most items: one value, in place.
    if (item.first_kind_ == kind)
      f(item.one_);
    return;
  }
  const Value* values = item.values();
  if (!item.mixed_) {
    if (item.first_kind_ != kind)
      return;
    for (uint32_t i = 0; i < count; ++i)
      f(values[i]);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i].kind == kind)
      f(values[i]);
  }
}

size_t PbEncoder::ComputeSize() {
  EnsureSorted();
  if (flat_size_stale_) {
    // A type changed under values already stored: count them all again.
    size_t flat = 0;
    for (const FieldItem& item : fields_) {
      const int32_t type = item.type_;
      if (type == kTypeString || type == kTypeBytes) {
        ForEachWritten(item, kString, [&](const Value& v) {
          flat += internal::StringSize(item.tag_, v.size);
        });
      } else if (type != kTypeMessage) {
        ForEachWritten(item, kNumber, [&](const Value& v) {
          flat += internal::NumberSize(item.tag_, type, v.number);
        });
      }
    }
    flat_size_ = flat;
    flat_size_stale_ = false;
  }
  size_t total = flat_size_;
  for (const FieldItem& item : fields_) {
    if (!may_hold_messages_)
      break;
    if (item.type_ != kTypeMessage)
      continue;
    const size_t key =
        CodedOutputStream::VarintSize32(KeyOf(item.tag_, kWireVarint));
    // Each value keeps the size its message had here, for Encode to check.
    ForEachWritten(item, kMessage, [&](const Value& v) {
      PbEncoder* nested = AsEncoder(v.message);
      size_t n;
      if (!nested->may_hold_messages_ && !nested->flat_size_stale_ &&
          !nested->unsorted_) {
        // A leaf in order, most nested messages: its size is what its
        // setters counted.
        n = nested->flat_size_;
        nested->cached_size_ = static_cast<uint32_t>(n);
        nested->size_valid_ = true;
      } else {
        n = nested->ComputeSize();
      }
      const_cast<Value&>(v).size = static_cast<uint32_t>(n);
      total += key + CodedOutputStream::VarintSize64(n) + n;
    });
  }
  // The wire format's lengths are 32-bit and protobuf stops at 2 GB; a
  // producer that builds more has a bug.
  CHECK_LE(total, static_cast<size_t>(INT_MAX));
  cached_size_ = static_cast<uint32_t>(total);
  size_valid_ = true;
  return total;
}

uint8_t* PbEncoder::WriteToArray(uint8_t* out, bool* stale) const {
  // Everything read from the items goes into locals first: stores through
  // `p` may alias anything, and would otherwise reload them byte by byte.
  uint8_t* p = out;
  const FieldItem* const end = fields_.end();
  for (const FieldItem* it = fields_.begin(); it != end; ++it) {
    const uint32_t count = it->size_;
    if (!count)
      continue;
    const int32_t tag = it->tag_;
    // Every value of `kind` the item holds: its key, then the payload that
    // `write(value, p)` puts after it.
    auto write_each = [&](internal::ValueKind kind, WireType wire_type,
                          auto write) {
      const uint32_t key = KeyOf(tag, wire_type);
      ForEachWritten(*it, kind, [&](const Value& v) {
        p = CodedOutputStream::WriteTagToArray(key, p);
        p = write(v, p);
      });
    };
    switch (it->type_) {
      case kTypeDouble:
        write_each(kNumber, kWireFixed64, [](const Value& v, uint8_t* out) {
          return CodedOutputStream::WriteLittleEndian64ToArray(
              std::bit_cast<uint64_t>(static_cast<double>(v.number)), out);
        });
        break;
      case kTypeFloat:
        write_each(kNumber, kWireFixed32, [](const Value& v, uint8_t* out) {
          return CodedOutputStream::WriteLittleEndian32ToArray(
              std::bit_cast<uint32_t>(static_cast<float>(v.number)), out);
        });
        break;
      case kTypeFixed64:
        write_each(kNumber, kWireFixed64, [](const Value& v, uint8_t* out) {
          return CodedOutputStream::WriteLittleEndian64ToArray(v.number, out);
        });
        break;
      case kTypeFixed32:
        write_each(kNumber, kWireFixed32, [](const Value& v, uint8_t* out) {
          return CodedOutputStream::WriteLittleEndian32ToArray(
              static_cast<uint32_t>(v.number), out);
        });
        break;
      case kTypeBool:
        write_each(kNumber, kWireVarint, [](const Value& v, uint8_t* out) {
          *out++ = v.number != 0 ? 1 : 0;
          return out;
        });
        break;
      case kTypeInt32:
        write_each(kNumber, kWireVarint, [](const Value& v, uint8_t* out) {
          return CodedOutputStream::WriteVarint32SignExtendedToArray(
              static_cast<int32_t>(v.number), out);
        });
        break;
      case kTypeUInt32:
        write_each(kNumber, kWireVarint, [](const Value& v, uint8_t* out) {
          return CodedOutputStream::WriteVarint32ToArray(
              static_cast<uint32_t>(v.number), out);
        });
        break;
      case kTypeInt64:
      case kTypeUInt64:
        write_each(kNumber, kWireVarint, [](const Value& v, uint8_t* out) {
          return CodedOutputStream::WriteVarint64ToArray(v.number, out);
        });
        break;
      case kTypeString:
      case kTypeBytes:
        write_each(kString, kWireLengthDelimited,
                   [](const Value& v, uint8_t* out) {
                     const uint32_t size = v.size;
                     out = CodedOutputStream::WriteVarint32ToArray(size, out);
                     if (size) {
                       memcpy(out, v.data, size);
                       out += size;
                     }
                     return out;
                   });
        break;
      case kTypeMessage:
        // Straight into this buffer, with the sizes this message was sized
        // with. A nested message whose size is no longer the one counted
        // here is not written: the caller sizes the tree again.
        write_each(
            kMessage, kWireLengthDelimited,
            [stale](const Value& v, uint8_t* out) {
              const PbEncoder* nested = AsEncoder(v.message);
              if (!nested->size_valid_ || nested->cached_size_ != v.size) {
                *stale = true;
                return out;
              }
              out = CodedOutputStream::WriteVarint32ToArray(
                  nested->cached_size_, out);
              return nested->WriteToArray(out, stale);
            });
        break;
      default:
        // Groups and unknown kinds are not written.
        break;
    }
  }
  return p;
}

PbEnvelope::PbEnvelope(int32_t number_tag,
                       int32_t number,
                       int32_t message_tag,
                       PbEncoder* message)
    : number_tag_(number_tag),
      number_(number),
      message_tag_(message_tag),
      message_(message) {
  // Fields are written in ascending tag order.
  CHECK_LT(number_tag, message_tag);
}

uint32_t PbEnvelope::BytesSize() {
  message_size_ = message_ ? message_->BytesSize() : 0;
  const size_t total =
      internal::NumberSize(number_tag_, kTypeInt32,
                           static_cast<uint64_t>(int64_t{number_})) +
      internal::StringSize(message_tag_, message_size_);
  CHECK_LE(total, static_cast<size_t>(INT_MAX));
  size_ = static_cast<uint32_t>(total);
  sized_ = true;
  return size_;
}

bool PbEnvelope::Encode(uint8_t* buffer, size_t length) {
  if (!sized_)
    BytesSize();
  if (!buffer || length < size_)
    return false;
  uint8_t* p = CodedOutputStream::WriteTagToArray(
      KeyOf(number_tag_, kWireVarint), buffer);
  p = CodedOutputStream::WriteVarint32SignExtendedToArray(number_, p);
  p = CodedOutputStream::WriteTagToArray(
      KeyOf(message_tag_, kWireLengthDelimited), p);
  p = CodedOutputStream::WriteVarint32ToArray(message_size_, p);
  // Sized just before: the encoder writes without sizing again.
  if (message_size_ && !message_->Encode(p, message_size_))
    return false;
  DCHECK_EQ(static_cast<size_t>(p + message_size_ - buffer), size_);
  return true;
}

}  // namespace pb
}  // namespace mavel
