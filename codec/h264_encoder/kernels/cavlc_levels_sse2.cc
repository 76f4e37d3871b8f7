/*
 * Gives the SSE2 mask kernel's address, or null without SSE2.
 */
#include "codec/h264_encoder/kernels/cavlc_levels_sse2.h"

namespace Qv264Enc {

PCavlcMasksFunc Sse2CavlcMasks() {
#if defined(__SSE2__)
  return &sse2::CavlcBlockMasks;
#else
  return nullptr;
#endif
}

}  // namespace Qv264Enc
