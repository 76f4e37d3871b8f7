#include "codec/h264_encoder/vp/vaa_sad_sse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qv264VP {

#if defined(__SSE2__)

namespace {

// The two 8x8 SADs of eight 16-sample rows, in the halves of a register.
inline __m128i BandSad(const uint8_t* c, const uint8_t* r, int32_t stride) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    acc = _mm_add_epi64(
        acc,
        _mm_sad_epu8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + y * stride)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + y * stride))));
  }
  return acc;
}

void VaaCalcSad(const uint8_t* cur,
                const uint8_t* ref,
                int32_t width,
                int32_t height,
                int32_t stride,
                int32_t* frame_sad,
                int32_t (*sad8x8)[4]) {
  const int32_t mb_w = width >> 4;
  const int32_t mb_h = height >> 4;
  int32_t total = 0;
  for (int32_t my = 0; my < mb_h; ++my) {
    for (int32_t mx = 0; mx < mb_w; ++mx) {
      const int32_t off = my * 16 * stride + mx * 16;
      const __m128i top = BandSad(cur + off, ref + off, stride);
      const __m128i bottom =
          BandSad(cur + off + 8 * stride, ref + off + 8 * stride, stride);
      int32_t* out = sad8x8[my * mb_w + mx];
      out[0] = _mm_cvtsi128_si32(top);
      out[1] = _mm_cvtsi128_si32(_mm_srli_si128(top, 8));
      out[2] = _mm_cvtsi128_si32(bottom);
      out[3] = _mm_cvtsi128_si32(_mm_srli_si128(bottom, 8));
      total += out[0] + out[1] + out[2] + out[3];
    }
  }
  *frame_sad = total;
}

}  // namespace

PVaaCalcSadFunc Sse2VaaCalcSad() {
  return &VaaCalcSad;
}

#else

PVaaCalcSadFunc Sse2VaaCalcSad() {
  return nullptr;
}

#endif

}  // namespace Qv264VP
