#include "mavel_base/core/pb_decoder.h"

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "google/protobuf/io/coded_stream.h"

namespace mavel {
namespace pb {

namespace {

using google::protobuf::io::CodedInputStream;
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
  scoped_refptr<PbDecoder> message = DecodeNested(*bytes);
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
      if (scoped_refptr<PbDecoder> message = DecodeNested(bytes))
        item->AddMessage(message.get(), this);
    }
  }
  return static_cast<int>(item->Count(kMessage));
}

bool PbDecoder::Decode(const uint8_t* bytes, size_t length) {
  if (!bytes || length == 0 || length > static_cast<size_t>(INT_MAX))
    return false;
  char* copy;
  if (!arena_) {
    arena_ = internal::PbArena::Create(length);
    copy = arena_->Allocate(length);
  } else {
    copy = arena_->Allocate(length);
  }
  memcpy(copy, bytes, length);
  return DecodeInArena(copy, length);
}

bool PbDecoder::DecodeInArena(const char* bytes, size_t length) {
  if (!bytes || length == 0 || length > static_cast<size_t>(INT_MAX))
    return false;
  size_valid_ = false;
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes),
                      static_cast<int>(length));
  // Tags out of order start a new run of their tag; the runs are sorted and
  // merged once at the end instead of shifting items on every field, so
  // that hostile input cannot make decoding quadratic.
  bool out_of_order = false;
  bool ok = true;
  for (;;) {
    // Keys of up to two bytes (tags below 2048) are read inline.
    const uint32_t key = in.ReadTagWithCutoffNoLastTag(16383).first;
    const uint32_t wire_type = key & 7;
    if (key == 0 || wire_type == kWireEndGroup)
      break;
    const int32_t tag = static_cast<int32_t>(key >> 3);
    if (tag == 0 || wire_type == kWireStartGroup || wire_type > kWireFixed32) {
      ok = false;
      break;
    }
    FieldItem* item;
    if (!fields_.empty() && fields_.back().tag_ == tag) {
      item = &fields_.back();
    } else {
      out_of_order |= !fields_.empty() && fields_.back().tag_ > tag;
      item = fields_.Append(tag);
    }
    if (wire_type == kWireVarint) {
      uint64_t value;
      if (!(ok = in.ReadVarint64(&value)))
        break;
      item->type_ = kTypeUInt64;
      item->AddNumber(value, this);
    } else if (wire_type == kWireFixed64) {
      uint64_t value;
      if (!(ok = in.ReadLittleEndian64(&value)))
        break;
      item->type_ = kTypeFixed64;
      item->AddNumber(value, this);
    } else if (wire_type == kWireLengthDelimited) {
      uint32_t size;
      if (!(ok = in.ReadVarint32(&size)))
        break;
      const size_t at = static_cast<size_t>(in.CurrentPosition());
      if (!(ok = size <= length - at && in.Skip(static_cast<int>(size))))
        break;
      item->type_ = kTypeMessage;
      item->AddString(bytes + at, size, this);
    } else {
      uint32_t value;
      if (!(ok = in.ReadLittleEndian32(&value)))
        break;
      item->type_ = kTypeUInt32;
      item->AddNumber(value, this);
    }
    MarkPresent(tag);
  }
  // A value that failed to read may have left its new item empty.
  if (!fields_.empty() && fields_.back().size_ == 0) {
    fields_.back().Free();
    fields_.Truncate(fields_.size() - 1);
  }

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
  }
  return ok;
}

scoped_refptr<PbDecoder> PbDecoder::DecodeNested(const Value& bytes) const {
  // Every string of the tree lives in its arena: the wire bytes, or the
  // copies its setters made.
  // No bytes never parse (and need not have an arena behind them).
  if (!bytes.size)
    return nullptr;
  scoped_refptr<PbDecoder> message = mav_base::MakeRefCounted<PbDecoder>();
  message->arena_ = arena_;
  const internal::PbArena::Mark mark = arena_->GetMark();
  if (message->DecodeInArena(bytes.data, bytes.size))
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
