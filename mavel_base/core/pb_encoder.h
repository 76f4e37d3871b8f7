// PbEncoder: builds a message of the field codec and serialises it in the
// protobuf wire format (one key-value pair per value, never packed, fields in
// ascending tag order). Producers fill it with the setters of PbBase, call
// BytesSize, allocate that many bytes and call Encode. Created with
// mav_base::MakeRefCounted; used on one thread at a time.
#ifndef MAVEL_BASE_CORE_PB_ENCODER_H_
#define MAVEL_BASE_CORE_PB_ENCODER_H_

#include <stddef.h>
#include <stdint.h>

#include "mavel_base/core/pb_base.h"

namespace mavel {
namespace pb {

class PbEncoder : public PbBase {
 public:
  // Not defaulted here: `new PbEncoder()` would then zero the whole object,
  // the room for its items included, before constructing it.
  PbEncoder();

  // Appends a new empty encoder under `tag` and returns it for the caller to
  // fill; it keeps its strings with this encoder's.
  scoped_refptr<PbBase> SetMessage(int32_t tag) override;
  // Appends `encoder` itself (shared, not copied). It must not contain this
  // encoder.
  void SetMessage(int32_t tag, scoped_refptr<PbEncoder> encoder);
  // A new empty root encoder placed in its own arena: no allocation of its
  // own, for a tree that will hold strings or nested messages anyway.
  static scoped_refptr<PbEncoder> NewTree();
  // A new empty encoder attached nowhere that keeps its strings with this
  // encoder's: one arena for messages built side by side (a request's header
  // and payload) rather than one each.
  scoped_refptr<PbEncoder> NewInArena();

  // What Encode writes.
  uint32_t BytesSize() override;
  // Writes the message into `buffer`; false, with nothing promised about the
  // buffer, when `length` is below BytesSize(). An empty message writes
  // nothing.
  bool Encode(uint8_t* buffer, size_t length) override;

 private:
  ~PbEncoder() override;

  // Whether the cached sizes of this encoder and every nested one still hold,
  // each nested one as its parent counted it.
  bool SizesValid() const;
  size_t ComputeSize();
  // Writes at `out`, which has room for the cached size; returns the end.
  // Sets `*stale` (and writes less) when a nested message's size is not
  // the one this message was sized with.
  uint8_t* WriteToArray(uint8_t* out, bool* stale) const;
  // Calls `f` with each value of `kind`, the kind the item's type writes.
  template <typename F>
  static void ForEachWritten(const FieldItem& item,
                             internal::ValueKind kind,
                             F f);
};

// PbEnvelope: a message of one int32 field and one nested encoder after it,
// written straight into the caller's buffer: the head and body that wrap a
// built request. It writes what a PbEncoder given the same two stores
// writes, without a tree of its own (an allocation, its items, a walk and a
// release per wrapper, where the wrapped message is the work). The nested
// encoder must not change between BytesSize and Encode. A stack value; one
// thread.
class PbEnvelope {
 public:
  // `message_tag` above `number_tag`; a null `message` writes an empty one.
  // Not held: the caller keeps it.
  PbEnvelope(int32_t number_tag,
             int32_t number,
             int32_t message_tag,
             PbEncoder* message);
  PbEnvelope(const PbEnvelope&) = delete;
  PbEnvelope& operator=(const PbEnvelope&) = delete;

  // What Encode writes; sizes the nested encoder.
  uint32_t BytesSize();
  // Writes the message into `buffer`; false when `length` is below
  // BytesSize().
  bool Encode(uint8_t* buffer, size_t length);

 private:
  const int32_t number_tag_;
  const int32_t number_;
  const int32_t message_tag_;
  PbEncoder* const message_;
  // The nested message's size and the whole size, as BytesSize counted them.
  uint32_t message_size_ = 0;
  uint32_t size_ = 0;
  bool sized_ = false;
};

}  // namespace pb
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PB_ENCODER_H_
