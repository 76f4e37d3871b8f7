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

// Each length-delimited value is decoded here, once, into its own tree: an
// empty value is an empty message (all fields absent), which the codec's
// own nested lookup would count as undecodable.
SignalBodyReader::Entry& SignalBodyReader::Lookup(mavel::pb::PbBase* parent,
                                                  int32_t tag,
                                                  bool repeated) {
  for (Entry& e : cache_) {
    if (e.parent == parent && e.tag == tag && e.repeated == repeated)
      return e;
  }
  Entry entry{parent, tag, repeated, {}};
  if (const mavel::pb::FieldItem* item = parent->GetFieldItem(tag)) {
    const size_t count = repeated ? item->string_count()
                                  : std::min<size_t>(item->string_count(), 1);
    entry.messages.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const std::string_view bytes = item->string(i);
      auto message = mav_base::MakeRefCounted<mavel::pb::PbDecoder>();
      if (bytes.empty() ||
          message->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size())) {
        entry.messages.push_back(std::move(message));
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
  const Entry& e = Lookup(parent, tag, false);
  return e.messages.empty() ? nullptr : e.messages.front().get();
}

const std::vector<scoped_refptr<mavel::pb::PbBase>>& SignalBodyReader::Messages(
    mavel::pb::PbBase* parent,
    int32_t tag) {
  if (!parent)
    return NoMessages();
  return Lookup(parent, tag, true).messages;
}

}  // namespace vexa
