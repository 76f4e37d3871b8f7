// Reads back what the encoder's writers stored, as H.264 9.1 defines the
// codes, for the encoder's tests.
#ifndef CODEC_H264_ENCODER_TEST_BIT_READER_H_
#define CODEC_H264_ENCODER_TEST_BIT_READER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace Qv264Enc {

class TestBitReader {
 public:
  explicit TestBitReader(const std::vector<uint8_t>& data) : data_(data) {}
  uint32_t U(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_)
      v = v << 1 | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (U(1) == 0)
      ++zeros;
    return (1u << zeros) - 1 + U(zeros);
  }
  int32_t Se() {
    const uint32_t k = Ue();
    return k & 1 ? static_cast<int32_t>((k + 1) / 2)
                 : -static_cast<int32_t>(k / 2);
  }
  size_t pos() const { return pos_; }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_TEST_BIT_READER_H_
