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

#include "mavel_base/core/pb_base.h"

namespace mavel {
namespace pb {

class PbDecoder : public PbBase {
 public:
  PbDecoder() = default;

  // Null unless the field holds length-delimited values that parse as a
  // message; a failed parse is tried again on the next call.
  scoped_refptr<PbBase> GetMessage(int32_t tag) override;
  // Parses every value of the field that has not been parsed yet; values
  // that are not messages are skipped, so later ones move up an index.
  int GetRepeatMessageCount(int32_t tag) override;

  // False for no bytes, a group start, an unknown wire type, a zero tag or a
  // value that runs past the end; what was read before a failure stays.
  bool Decode(const uint8_t* bytes, size_t length) override;

 private:
  ~PbDecoder() override;

  // Parses bytes that already live in this tree's arena.
  bool DecodeInArena(const char* bytes, size_t length);
  scoped_refptr<PbDecoder> DecodeNested(const internal::Value& bytes) const;
};

}  // namespace pb
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PB_DECODER_H_
