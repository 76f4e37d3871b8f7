// The zig-zag scans of a 4x4 block that also count the block's non-zero
// levels: the scan kernels (Qv264Scan4x4DcAc_c, Qv264Scan4x4Ac_c) and
// the count kernel (Qv264GetNoneZeroCount_c) in one pass.
//
// Design: every coded intra block is scanned and then counted (its count
// feeds the coded block pattern and the CAVLC writer's nC), and the count
// kernel reloaded the levels the scan had just stored, through a second
// call. The SSE2 form counts the zeros of the two scanned registers before
// they are stored (a pack of the compares, summed by PSADBW), which on the
// 720p intra bench (QP 27) took 85.6 ms to 84.7 ms for 30 pictures. A
// form with SSSE3 byte shuffles for the scan and POPCNT for the count was
// tried at the AVX2 level and gained nothing measurable. Guarded by
// pixel_kernels_simd_test.cc (equal to the scan and the count, portable
// and SSE2) and h264_encoder_bench's intra case.
#ifndef CODEC_H264_ENCODER_KERNELS_SCAN_COUNT_H_
#define CODEC_H264_ENCODER_KERNELS_SCAN_COUNT_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

// Scans as Qv264Scan4x4DcAc_c; returns the non-zero levels stored.
int32_t Qv264Scan4x4DcAcCount_c(int16_t* levels, const int16_t* coefficients);
// Scans as Qv264Scan4x4Ac_c; returns the non-zero levels stored.
int32_t Qv264Scan4x4AcCount_c(int16_t* levels, const int16_t* coefficients);

struct ScanCountKernels {
  KernelSlot<PScanCountFunc> scan4x4_dc_ac_count;
  KernelSlot<PScanCountFunc> scan4x4_ac_count;
};

const ScanCountKernels& PortableScanCountKernels();
// The SSE2 kernels; null where this build has none (not x86).
const ScanCountKernels* Sse2ScanCountKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_SCAN_COUNT_H_
