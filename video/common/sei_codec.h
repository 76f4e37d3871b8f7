// SeiCodec: writes and reads the SEI NAL units that carry the
// application's messages inside an encoded video frame (H.264 NAL type 6,
// H.265 NAL type 39). One message per unit: the NAL header, one payload
// type byte, the payload size as a run of 0xFF bytes plus the remainder,
// the payload with emulation-prevention bytes and the trailing 0x80.
//
// Stateless; any thread. Decode reads outside data and never reads past
// the bytes it is given.
#ifndef VIDEO_COMMON_SEI_CODEC_H_
#define VIDEO_COMMON_SEI_CODEC_H_

#include <stddef.h>
#include <stdint.h>

#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {
namespace video {

class SeiCodec {
 public:
  // The codec of a unit: the room sender passes kH265 exactly when the
  // frame's codec is H.265.
  enum Type : int {
    kH264 = 0,
    kH265 = 1,
  };

  // `type` is the codec: 1 (H.265) writes the two-byte header 0x4E 0x01,
  // anything else the H.264 byte 6. With `with_start_code` the unit opens
  // with 00 00 00 01.
  static mavel::CopyOnWriteBuffer Encode(
      const mavel::CopyOnWriteBuffer& payload,
      uint8_t payload_type,
      int type,
      bool with_start_code);

  // `unit` starts at the NAL header (after the start code) and is read as
  // Encode writes it: one payload type byte, the size, the payload. Returns
  // the payload bytes with the emulation-prevention bytes taken out, at
  // most as many as the size says; empty when the unit is too short for its
  // header and size fields.
  static mavel::CopyOnWriteBuffer Decode(const mavel::CopyOnWriteBuffer& unit,
                                         bool is_hevc);
  static mavel::CopyOnWriteBuffer Decode(const uint8_t* unit,
                                         size_t size,
                                         bool is_hevc);

  // `nal` starts at the NAL header. The payload type byte follows the
  // header; it goes to `payload_type_out` when that is not null. The size
  // field is a run of 0xFF and a last byte. The bytes after it, up to the
  // unit's last byte (the stop bits), are unescaped and cut to the size.
  // Empty when the unit ends before its size field does; a size larger
  // than the bytes present gives what is present.
  static mavel::CopyOnWriteBuffer Decode(const mavel::CopyOnWriteBuffer& nal,
                                         Type type,
                                         uint32_t* payload_type_out);

  // `data` without the 03 bytes that follow two zero bytes.
  static mavel::CopyOnWriteBuffer RemoveEmulationPreventionByte(
      const mavel::CopyOnWriteBuffer& data);
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_SEI_CODEC_H_
