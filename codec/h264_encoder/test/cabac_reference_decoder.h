// A bit-serial arithmetic decoder following the standard's decoding
// process, for tests that read back what the CABAC coder wrote.
#ifndef CODEC_H264_ENCODER_TEST_CABAC_REFERENCE_DECODER_H_
#define CODEC_H264_ENCODER_TEST_CABAC_REFERENCE_DECODER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "codec/h264_encoder/cabac_tables.h"

namespace Qv264Enc {

class CabacReferenceDecoder {
 public:
  CabacReferenceDecoder(const uint8_t* data, size_t size, const uint8_t* states)
      : data_(data), size_(size) {
    memcpy(states_, states, sizeof(states_));
    range_ = 510;
    offset_ = Read(9);
  }

  uint32_t Decision(int32_t ctx) {
    const int32_t state = states_[ctx] >> 1;
    const uint32_t mps = states_[ctx] & 1;
    const uint32_t lps = g_kuiCabacRangeLps[state][(range_ >> 6) & 3];
    range_ -= lps;
    uint32_t bin;
    if (offset_ >= range_) {
      bin = 1 - mps;
      offset_ -= range_;
      range_ = lps;
      states_[ctx] = static_cast<uint8_t>((g_kuiCabacTransLps[state] << 1) |
                                          (state == 0 ? 1 - mps : mps));
    } else {
      bin = mps;
      states_[ctx] =
          static_cast<uint8_t>(((state < 62 ? state + 1 : 62) << 1) | mps);
    }
    Renorm();
    return bin;
  }

  uint32_t Bypass() {
    offset_ = (offset_ << 1) | Read(1);
    if (offset_ >= range_) {
      offset_ -= range_;
      return 1;
    }
    return 0;
  }

  uint32_t Terminate() {
    range_ -= 2;
    if (offset_ >= range_)
      return 1;
    Renorm();
    return 0;
  }

  // Bits read so far.
  size_t position() const { return pos_; }
  bool Bit(size_t at) const {
    return at / 8 < size_ && ((data_[at / 8] >> (7 - at % 8)) & 1);
  }

 private:
  void Renorm() {
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = (offset_ << 1) | Read(1);
    }
  }
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_)
      v = (v << 1) | Bit(pos_);
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint32_t range_;
  uint32_t offset_;
  uint8_t states_[kCabacContextCount];
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_TEST_CABAC_REFERENCE_DECODER_H_
