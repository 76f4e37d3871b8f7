// The SEI codec's typed reader and the emulation-prevention remover on
// arbitrary bytes. The first byte picks the codec (bit 0: H.265); the rest
// is one unit from its NAL header on. The payload is never longer than the
// unit, the remover never lengthens its input, and a payload written and
// read back is the payload with its type.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "video/common/sei_codec.h"
#include "video/common/video_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  using mavel::video::SeiCodec;
  const SeiCodec::Type type = (data[0] & 1) ? SeiCodec::kH265 : SeiCodec::kH264;
  ++data;
  --size;
  // An exact copy: a read past it is a heap overflow under ASan.
  const mavel::CopyOnWriteBuffer unit(data, size);
  uint32_t payload_type = 0;
  const mavel::CopyOnWriteBuffer payload =
      SeiCodec::Decode(unit, type, &payload_type);
  if (payload.size() > size)
    abort();
  const mavel::CopyOnWriteBuffer unescaped =
      SeiCodec::RemoveEmulationPreventionByte(unit);
  if (unescaped.size() > size)
    abort();

  const uint8_t written_type = size ? data[0] : 0;
  const mavel::CopyOnWriteBuffer written =
      SeiCodec::Encode(unit, written_type,
                       type == SeiCodec::kH265 ? mavel::video::kVideoCodecH265
                                               : mavel::video::kVideoCodecH264,
                       false);
  uint32_t read_type = 0;
  const mavel::CopyOnWriteBuffer read =
      SeiCodec::Decode(written, type, &read_type);
  if (read_type != written_type || read.size() != size ||
      (size && memcmp(read.cdata(), data, size) != 0)) {
    abort();
  }
  return 0;
}
