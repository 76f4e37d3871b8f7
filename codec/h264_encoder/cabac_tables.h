// Fixed numbers of the arithmetic coder: the (m, n) pairs every context's
// initial state is derived from, the LPS sub-range of each state and
// quarter of the range, and the state after an LPS.
#ifndef CODEC_H264_ENCODER_CABAC_TABLES_H_
#define CODEC_H264_ENCODER_CABAC_TABLES_H_

#include <stdint.h>

namespace Qv264Enc {

// Contexts of frame-coded 4:2:0 with the 8x8 transform.
inline constexpr int32_t kCabacContextCount = 460;

// (m, n) per context: model 0 for I slices, 1 to 3 for cabac_init_idc 0
// to 2. Flat pairs, m first.
extern const int8_t g_kiCabacInitMN[4][kCabacContextCount * 2];
// LPS sub-range by state and (range >> 6) & 3.
extern const uint8_t g_kuiCabacRangeLps[64][4];
// Next state after coding the LPS; after the MPS it is min(state + 1, 62).
extern const uint8_t g_kuiCabacTransLps[64];

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_CABAC_TABLES_H_
