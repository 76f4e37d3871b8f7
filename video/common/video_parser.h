// VideoParser: splits the payload of an encoded frame into its NAL units,
// from Annex-B data (start codes) or from length-prefixed data, and sorts
// the parameter sets out by kind. The codecs' parsers derive from it and
// say how a unit's kind is read from its first byte.
//
// Reads outside data (received frames, demultiplexed FLV video): every
// length is checked against the bytes given. One sequence uses a parser at
// a time; it keeps only its two settings.
#ifndef VIDEO_COMMON_VIDEO_PARSER_H_
#define VIDEO_COMMON_VIDEO_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <memory>

#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {
namespace video {

class VideoParser {
 public:
  struct NalUnit {
    enum Kind : int32_t {
      kVps = 0,
      kSps = 1,
      kPps = 2,
      kOther = 3,
    };
    Kind kind = kOther;
    // From the NAL header on, without start code or length prefix.
    mavel::CopyOnWriteBuffer data;
  };
  using NalUnitList = std::list<std::unique_ptr<NalUnit>>;

  VideoParser();
  VideoParser(const VideoParser&) = delete;
  VideoParser& operator=(const VideoParser&) = delete;
  virtual ~VideoParser();

  // The units in stream order; empty when length-prefixed data run past
  // their end or the length size is not valid.
  virtual NalUnitList DoParse(const uint8_t* data, size_t size);

  // Despite the name, the number of length bytes itself: 1, 2 or 4 (4 when
  // made). Returns whether `n` was valid and stored.
  bool SetAVCCNALULengthSizeMinusOne(uint8_t n);
  static bool IsValidAVCCNALULengthSizeMinusOne(uint8_t n);
  uint8_t avcc_nalu_length_size() const { return length_size_; }

  // Whether 00 00 01 also counts as a start code (off when made). The
  // parser's owner decides.
  void set_accepts_three_byte_start_code(bool accepts) {
    accepts_three_byte_start_code_ = accepts;
  }
  bool accepts_three_byte_start_code() const {
    return accepts_three_byte_start_code_;
  }

  // Whether `data` begins with a start code, and its length.
  bool IsStartCode(const uint8_t* data, size_t size, size_t* length) const;
  // The next start code at or after `from` that has a byte after it.
  bool FindStartCodePos(const uint8_t* data,
                        size_t size,
                        size_t from,
                        size_t* position,
                        size_t* length) const;

  // The kind of a unit whose first byte is `header`.
  virtual NalUnit::Kind KindOf(uint8_t header) const = 0;

 private:
  void AddUnit(const uint8_t* data, size_t size, NalUnitList* units) const;

  bool accepts_three_byte_start_code_ = false;
  uint8_t length_size_ = 4;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_PARSER_H_
