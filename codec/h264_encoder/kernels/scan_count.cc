/*
 * Scans a 4x4 block's coefficients into levels, then counts the non-zero entries; the count reads
 * what the scan has just written, so their order is fixed.
 */
#include "codec/h264_encoder/kernels/scan_count.h"

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264Enc {

int32_t Qv264Scan4x4DcAcCount_c(int16_t* levels, const int16_t* coefficients) {
  Qv264Scan4x4DcAc_c(levels, coefficients);
  return Qv264GetNoneZeroCount_c(levels);
}

int32_t Qv264Scan4x4AcCount_c(int16_t* levels, const int16_t* coefficients) {
  Qv264Scan4x4Ac_c(levels, coefficients);
  return Qv264GetNoneZeroCount_c(levels);
}

const ScanCountKernels& PortableScanCountKernels() {
  // Positional: the DC-and-AC kernel comes first.
  static constexpr ScanCountKernels kPortable = {Qv264Scan4x4DcAcCount_c,
                                                 Qv264Scan4x4AcCount_c};
  return kPortable;
}

}  // namespace Qv264Enc
