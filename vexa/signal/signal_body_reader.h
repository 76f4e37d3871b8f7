// SignalBodyReader: the shared half of every reader of a received signal
// body. Init decodes the body and takes the payload at the class's body tag
// (or the body itself for the bare signal-server answers); nested messages
// below it are decoded once, on first use, and the result kept, so a broken
// entry is not parsed again by a later getter. A plain value used within one
// task on the signal manager's sequence.
//
// Design note (speed): reading a received body is mostly decoding it, so a
// reader costs the tree's arena and little else. The tree is placed in its
// own arena (PbDecoder::Create), nested messages are parsed into that arena
// and kept only here (PbDecoder::ParseValue), not added to the tree, whose
// items would grow into mixed lists; and this cache and its lists come from
// a buffer inside the reader. Guarded by bench/sig_msg_bench.cc.
#ifndef VEXA_SIGNAL_SIGNAL_BODY_READER_H_
#define VEXA_SIGNAL_SIGNAL_BODY_READER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory_resource>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/pb_base.h"

namespace vexa {

class SignalBodyReader {
 public:
  // The body tag of the bare signal-server answers.
  static constexpr int32_t kBare = 0;
  // Nested messages of a repeated field, as Messages gives them.
  using MessageList = std::pmr::vector<scoped_refptr<mavel::pb::PbBase>>;

  explicit SignalBodyReader(int32_t body_tag) : body_tag_(body_tag) {}
  SignalBodyReader(const SignalBodyReader&) = delete;
  SignalBodyReader& operator=(const SignalBodyReader&) = delete;
  virtual ~SignalBodyReader();

  // False for a body that does not decode (an empty one included) and for a
  // payload that is missing or does not decode; the getters then read
  // defaults.
  bool Init(const mavel::CopyOnWriteBuffer& body);
  bool Init(const uint8_t* data, size_t size);

 protected:
  // Null before a successful Init.
  mavel::pb::PbBase* payload() const { return payload_.get(); }

  // The first nested message of `parent` under `tag` that decodes; null
  // when there is none (or `parent` is null).
  mavel::pb::PbBase* Message(mavel::pb::PbBase* parent, int32_t tag);
  // Every value of `parent` under `tag` that decodes as a message, in order.
  const MessageList& Messages(mavel::pb::PbBase* parent, int32_t tag);

 private:
  struct Entry {
    Entry(const mavel::pb::PbBase* parent,
          int32_t tag,
          bool repeated,
          std::pmr::memory_resource* memory)
        : parent(parent), tag(tag), repeated(repeated), messages(memory) {}

    const mavel::pb::PbBase* parent;
    int32_t tag;
    bool repeated;
    // A single lookup keeps its message here; a repeated one in `messages`.
    scoped_refptr<mavel::pb::PbBase> message;
    MessageList messages;
  };
  // `parent` is the payload or a message this cache holds.
  Entry& Lookup(mavel::pb::PbBase* parent, int32_t tag, bool repeated);

  const int32_t body_tag_;
  // Before what lives in it. Enough for the lookups of most readers and
  // their lists of a few dozen entries; more comes from the heap.
  alignas(std::max_align_t) char memory_buffer_[1024];
  std::pmr::monotonic_buffer_resource memory_{memory_buffer_,
                                              sizeof(memory_buffer_)};
  scoped_refptr<mavel::pb::PbBase> root_;
  scoped_refptr<mavel::pb::PbBase> payload_;
  std::pmr::vector<Entry> cache_{&memory_};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIGNAL_BODY_READER_H_
