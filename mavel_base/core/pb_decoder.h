// PbDecoder: reads a message of the field codec from protobuf wire bytes.
// Decode parses only the top level; a nested message is parsed when a reader
// first asks for it and kept for later calls. The wire bytes are copied once
// into an arena where the nested decoders also live (see the design note in
// pb_base.h); keys and values are read from them directly, within the same
// limits as protobuf's readers. A decoded tree cannot be
// re-encoded (BytesSize and Encode give 0). Created with
// mav_base::MakeRefCounted; used on one thread at a time, since reads change
// the tree.
#ifndef MAVEL_BASE_CORE_PB_DECODER_H_
#define MAVEL_BASE_CORE_PB_DECODER_H_

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "mavel_base/core/pb_base.h"

namespace mavel {
namespace pb {

class PbDecoder : public PbBase {
 public:
  // Not defaulted here: `new PbDecoder()` would then zero the whole object,
  // the room for its items included, before constructing it.
  PbDecoder();

  // A new tree holding `bytes`, placed in its own arena (no allocation of
  // its own); null when Decode would give false.
  static scoped_refptr<PbDecoder> Create(const uint8_t* bytes, size_t length);

  // Null unless the field holds length-delimited values that parse as a
  // message; a failed parse is tried again on the next call.
  scoped_refptr<PbBase> GetMessage(int32_t tag) override;
  // Parses every value of the field that has not been parsed yet; values
  // that are not messages are skipped, so later ones move up an index.
  int GetRepeatMessageCount(int32_t tag) override;

  // Parses `bytes`, a string value of a message of this tree (it lives in
  // the tree's arena), as a new message placed in the same arena, and does
  // not keep it in the tree: for readers that keep what they parse
  // themselves. An empty value is an empty message. Null when the bytes do
  // not parse; what the attempt took from the arena is given back.
  scoped_refptr<PbDecoder> ParseValue(std::string_view bytes) const;

  // False for no bytes, a group start, an unknown wire type, a zero tag or a
  // value that runs past the end; what was read before a failure stays.
  bool Decode(const uint8_t* bytes, size_t length) override;

 private:
  ~PbDecoder() override;

  // Parses bytes that already live in this tree's arena.
  bool DecodeInArena(const char* bytes, size_t length);
  // A new message of this tree holding `size` bytes that live in its arena;
  // null for no bytes.
  scoped_refptr<PbDecoder> DecodeNested(const char* data, size_t size) const;
};

}  // namespace pb
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PB_DECODER_H_
