#include "vexa/signal/signal_body_reader.h"

#include <string_view>
#include <utility>

#include "mavel_base/core/pb_decoder.h"

namespace vexa {

namespace {

using mavel::pb::FieldItem;
using mavel::pb::PbBase;
using mavel::pb::PbDecoder;

const SignalBodyReader::MessageList& NoMessages() {
  static const SignalBodyReader::MessageList kNone;
  return kNone;
}

}  // namespace

SignalBodyReader::~SignalBodyReader() = default;

bool SignalBodyReader::Init(const mavel::CopyOnWriteBuffer& body) {
  return Init(body.cdata(), body.size());
}

bool SignalBodyReader::Init(const uint8_t* data, size_t size) {
  if (cache_.capacity()) {
    // A reader read again: its lookups' memory is given back whole.
    cache_ = std::pmr::vector<Entry>(&memory_);
    memory_.release();
  }
  // Most readers look up a few nested fields.
  cache_.reserve(8);
  payload_ = nullptr;
  root_ = PbDecoder::Create(data, size);
  if (!root_)
    return false;
  if (body_tag_ == kBare) {
    payload_ = root_;
    return true;
  }
  payload_ = Message(root_.get(), body_tag_);
  return !!payload_;
}

SignalBodyReader::Entry& SignalBodyReader::Lookup(PbBase* parent,
                                                  int32_t tag,
                                                  bool repeated) {
  for (Entry& e : cache_) {
    if (e.parent == parent && e.tag == tag && e.repeated == repeated)
      return e;
  }
  // The payload and every message kept here are decoders of the body's
  // tree.
  const PbDecoder* decoder = static_cast<const PbDecoder*>(parent);
  Entry& entry = cache_.emplace_back(parent, tag, repeated, &memory_);
  const FieldItem* item = parent->GetFieldItem(tag);
  const size_t strings = item ? item->string_count() : 0;
  if (!strings)
    return entry;
  // An empty value is an empty message (all fields absent).
  if (!repeated) {
    const std::string_view bytes = item->string(0);
    // Under a tag whose last value was a number, the codec finds no
    // message; an empty value still reads as one.
    if (bytes.empty() || item->type() == mavel::pb::kTypeMessage)
      entry.message = decoder->ParseValue(bytes);
    return entry;
  }
  entry.messages.reserve(strings);
  item->ForEachString([decoder, &entry](std::string_view bytes) {
    if (scoped_refptr<PbDecoder> m = decoder->ParseValue(bytes))
      entry.messages.push_back(std::move(m));
  });
  return entry;
}

PbBase* SignalBodyReader::Message(PbBase* parent, int32_t tag) {
  if (!parent)
    return nullptr;
  return Lookup(parent, tag, false).message.get();
}

const SignalBodyReader::MessageList& SignalBodyReader::Messages(PbBase* parent,
                                                                int32_t tag) {
  if (!parent)
    return NoMessages();
  return Lookup(parent, tag, true).messages;
}

}  // namespace vexa
