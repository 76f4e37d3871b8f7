#include "vexa/signal/signal_body_reader.h"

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
  payload_ = root_->GetMessage(body_tag_);
  return !!payload_;
}

SignalBodyReader::Entry& SignalBodyReader::Lookup(mavel::pb::PbBase* parent,
                                                  int32_t tag,
                                                  bool repeated) {
  for (Entry& e : cache_) {
    if (e.parent == parent && e.tag == tag && e.repeated == repeated)
      return e;
  }
  Entry entry{parent, tag, repeated, {}};
  if (repeated) {
    const int count = parent->GetRepeatMessageCount(tag);
    entry.messages.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (scoped_refptr<mavel::pb::PbBase> m = parent->GetRepeatMessage(tag, i))
        entry.messages.push_back(std::move(m));
    }
  } else if (scoped_refptr<mavel::pb::PbBase> m = parent->GetMessage(tag)) {
    entry.messages.push_back(std::move(m));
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

const std::vector<scoped_refptr<mavel::pb::PbBase>>&
SignalBodyReader::Messages(mavel::pb::PbBase* parent, int32_t tag) {
  if (!parent)
    return NoMessages();
  return Lookup(parent, tag, true).messages;
}

}  // namespace vexa
