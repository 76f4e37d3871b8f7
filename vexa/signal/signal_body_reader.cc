#include "vexa/signal/signal_body_reader.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "mavel_base/core/pb_decoder.h"

namespace vexa {

namespace {

const std::vector<scoped_refptr<mavel::pb::PbBase>>& NoMessages() {
  static const std::vector<scoped_refptr<mavel::pb::PbBase>> kNone;
  return kNone;
}

}  // namespace

SignalBodyReader::~SignalBodyReader() = default;

bool SignalBodyReader::Init(const mavel::CopyOnWriteBuffer& body) {
  return Init(body.cdata(), body.size());
}

bool SignalBodyReader::Init(const uint8_t* data, size_t size) {
  cache_.clear();
  // Most readers look up a few nested fields.
  cache_.reserve(8);
  payload_ = nullptr;
  root_ = nullptr;
  auto decoder = mav_base::MakeRefCounted<mavel::pb::PbDecoder>();
  if (!data || !decoder->Decode(data, size))
    return false;
  root_ = std::move(decoder);
  if (body_tag_ == kBare) {
    payload_ = root_;
    return true;
  }
  payload_ = Message(root_.get(), body_tag_);
  return !!payload_;
}

// The codec decodes nested values in the tree's own arena and keeps them;
// it counts an empty value as undecodable, though an empty value is an
// empty message (all fields absent). A field holding one is decoded here,
// value by value, so that its entries keep their order.
SignalBodyReader::Entry& SignalBodyReader::Lookup(mavel::pb::PbBase* parent,
                                                  int32_t tag,
                                                  bool repeated) {
  for (Entry& e : cache_) {
    if (e.parent == parent && e.tag == tag && e.repeated == repeated)
      return e;
  }
  Entry entry{parent, tag, repeated, nullptr, {}};
  const mavel::pb::FieldItem* item = parent->GetFieldItem(tag);
  const size_t strings = item ? item->string_count() : 0;
  const size_t wanted = repeated ? strings : std::min<size_t>(strings, 1);
  bool any_empty = false;
  if (wanted == 1) {
    any_empty = item->string(0).empty();
  } else if (wanted) {
    // One pass: by index, a list of mixed values is walked per entry.
    item->ForEachString(
        [&any_empty](std::string_view bytes) { any_empty |= bytes.empty(); });
  }
  if (!any_empty) {
    if (!repeated) {
      if (wanted)
        entry.message = parent->GetMessage(tag);
    } else if (wanted) {
      const int count = parent->GetRepeatMessageCount(tag);
      entry.messages.reserve(static_cast<size_t>(count));
      parent->GetFieldItem(tag)->ForEachMessage(
          [&entry](mavel::pb::PbBase* m) { entry.messages.emplace_back(m); });
    }
  } else {
    // Decoded here whole; the decoders live in this cache only.
    auto decode = [](std::string_view bytes) {
      auto message = mav_base::MakeRefCounted<mavel::pb::PbDecoder>();
      if (!bytes.empty() &&
          !message->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                           bytes.size())) {
        message = nullptr;
      }
      return message;
    };
    if (!repeated) {
      entry.message = decode(item->string(0));
    } else {
      entry.messages.reserve(wanted);
      for (size_t i = 0; i < wanted; ++i) {
        if (scoped_refptr<mavel::pb::PbDecoder> m = decode(item->string(i)))
          entry.messages.push_back(std::move(m));
      }
    }
  }
  cache_.push_back(std::move(entry));
  return cache_.back();
}

mavel::pb::PbBase* SignalBodyReader::Message(mavel::pb::PbBase* parent,
                                             int32_t tag) {
  if (!parent)
    return nullptr;
  return Lookup(parent, tag, false).message.get();
}

const std::vector<scoped_refptr<mavel::pb::PbBase>>& SignalBodyReader::Messages(
    mavel::pb::PbBase* parent,
    int32_t tag) {
  if (!parent)
    return NoMessages();
  return Lookup(parent, tag, true).messages;
}

}  // namespace vexa
