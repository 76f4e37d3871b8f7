/*
 * Multiplies 4x4 coefficient blocks in place by their scale factors, eight 16-bit lanes at a time,
 * through one template for one block or four.
 */
#include "codec/h264_encoder/kernels/dequant_sse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qv264Enc {

#if defined(__SSE2__)

namespace {

template <int kBlocks>
void Dequant(int16_t* coefficients, const uint16_t* scale) {
  const __m128i factors =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale));
  // One block is two steps of eight, four blocks are eight steps.
  for (int i = 0; i < 16 * kBlocks; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(coefficients + i);
    _mm_storeu_si128(p, _mm_mullo_epi16(_mm_loadu_si128(p), factors));
  }
}

constexpr DequantKernels kSse2 = {Dequant<1>, Dequant<4>};

}  // namespace

const DequantKernels* Sse2DequantKernels() {
  return &kSse2;
}

#else

const DequantKernels* Sse2DequantKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
