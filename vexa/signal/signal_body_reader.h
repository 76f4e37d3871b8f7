// SignalBodyReader: the shared half of every reader of a received signal
// body. Init decodes the body and takes the payload at the class's body tag
// (or the body itself for the bare signal-server answers); nested messages
// below it are decoded once, on first use, and the result kept, so a broken
// entry is not parsed again by a later getter. A plain value used within one
// task on the signal manager's sequence.
#ifndef VEXA_SIGNAL_SIGNAL_BODY_READER_H_
#define VEXA_SIGNAL_SIGNAL_BODY_READER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/pb_base.h"

namespace vexa {

class SignalBodyReader {
 public:
  // The body tag of the bare signal-server answers.
  static constexpr int32_t kBare = 0;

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
  const std::vector<scoped_refptr<mavel::pb::PbBase>>& Messages(
      mavel::pb::PbBase* parent,
      int32_t tag);

 private:
  struct Entry {
    const mavel::pb::PbBase* parent;
    int32_t tag;
    bool repeated;
    // A single lookup keeps its message here; a repeated one in `messages`.
    scoped_refptr<mavel::pb::PbBase> message;
    std::vector<scoped_refptr<mavel::pb::PbBase>> messages;
  };
  Entry& Lookup(mavel::pb::PbBase* parent, int32_t tag, bool repeated);

  const int32_t body_tag_;
  scoped_refptr<mavel::pb::PbBase> root_;
  scoped_refptr<mavel::pb::PbBase> payload_;
  std::vector<Entry> cache_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIGNAL_BODY_READER_H_
