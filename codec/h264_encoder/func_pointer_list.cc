#include "codec/h264_encoder/func_pointer_list.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "codec/h264_encoder/common/cpu_info.h"
#include "codec/h264_encoder/deblocking.h"
#include "codec/h264_encoder/kernels/deblock_avx2.h"
#include "codec/h264_encoder/kernels/deblock_chroma_sse2.h"
#include "codec/h264_encoder/kernels/deblock_sse2.h"
#include "codec/h264_encoder/kernels/dequant_sse2.h"
#include "codec/h264_encoder/kernels/intra_pred_sse2.h"
#include "codec/h264_encoder/kernels/intra_sads_avx2.h"
#include "codec/h264_encoder/kernels/intra_sads_sse2.h"
#include "codec/h264_encoder/kernels/motion_comp_sse2.h"
#include "codec/h264_encoder/kernels/sample_cost_avx2.h"
#include "codec/h264_encoder/kernels/sample_cost_sse2.h"
#include "codec/h264_encoder/kernels/scan_count.h"
#include "codec/h264_encoder/kernels/transform_avx2.h"
#include "codec/h264_encoder/kernels/transform_sse2.h"

namespace Qv264Enc {
namespace {

std::atomic<uint32_t> g_disabled_cpu_features{0};

#if defined(__x86_64__) || defined(__i386__)
// Only called once the processor reports OSXSAVE.
[[gnu::target("xsave")]] uint64_t ExtendedControlRegister0() {
  return _xgetbv(0);
}

// AVX2 needs the processor's flag and the system's saving of the XMM and
// YMM state (XCR0 bits 1 and 2), which only XGETBV tells.
bool HasUsableAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return false;
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & (kOsXsave | kAvx)) != (kOsXsave | kAvx))
    return false;
  if ((ExtendedControlRegister0() & 6u) != 6u)
    return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
    return false;
  constexpr unsigned kAvx2 = 1u << 5;
  return (ebx & kAvx2) != 0;
}
#endif

}  // namespace

static_assert(sizeof(TagQvsFuncPointerList) ==
                  kQvsFuncPointerListEntries * sizeof(void*),
              "the table holds one pointer per entry");

uint32_t Qv264CPUFeatureDetect(int32_t* logical_cores) {
  if (logical_cores)
    *logical_cores = Qv264Common::DynamicDetectCpuCores();
  uint32_t flags = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("sse2"))
    flags |= kQvsCpuSse2;
  static const bool avx2 = HasUsableAvx2();
  if (avx2 && (flags & kQvsCpuSse2))
    flags |= kQvsCpuAvx2;
#endif
  flags &= ~g_disabled_cpu_features.load(std::memory_order_relaxed);
  // The AVX2 sets fill only some slots and leave the rest to SSE2.
  if (!(flags & kQvsCpuSse2))
    flags &= ~kQvsCpuAvx2;
  return flags;
}

void Qv264DisableCpuFeaturesForTesting(uint32_t flags) {
  g_disabled_cpu_features.store(flags, std::memory_order_relaxed);
}

void QvsInitZeroMemFuncs(TagQvsFuncPointerList* table) {
  table->pfZeroMem8 = QvsSetMemZero_c;
  table->pfZeroMem64Aligned16 = QvsSetMemZero_c;
  table->pfZeroMem64 = QvsSetMemZero_c;
}

void QvsInitIntraPredFuncs(TagQvsFuncPointerList* table, uint32_t cpu) {
  const IntraPredKernels& kernels =
      (cpu & kQvsCpuSse2) && Sse2IntraPredKernels()
          ? *Sse2IntraPredKernels()
          : PortableIntraPredKernels();
  for (int i = 0; i < 7; ++i) {
    table->pfI16x16Pred[i] = kernels.i16x16[i];
    table->pfChromaPred[i] = kernels.chroma[i];
  }
  for (int i = 0; i < 14; ++i)
    table->pfI4x4Pred[i] = kernels.i4x4[i];
  for (int i = 0; i < 12; ++i)
    table->pfI8x8Pred[i] = g_kpfI8x8Pred[i];
  table->pfI8x8Pred[12] = nullptr;
  table->pfI8x8Pred[13] = nullptr;
  table->pfI8x8RefFilter = QvsPredict8x8Filter_c;
}

void QvsInitSampleSadFunc(TagQvsFuncPointerList* table, uint32_t cpu) {
  const SampleCostKernels* kernels = &PortableSampleCostKernels();
  if ((cpu & kQvsCpuSse2) && Sse2SampleCostKernels())
    kernels = Sse2SampleCostKernels();
  if ((cpu & kQvsCpuAvx2) && Avx2SampleCostKernels())
    kernels = Avx2SampleCostKernels();
  for (int i = 0; i < BLOCK_SIZE_ALL; ++i) {
    table->pfSad[i] = kernels->sad[i];
    table->pfSatd[i] = kernels->satd[i];
    table->pfSadFour[i] = kernels->sad_four[i];
  }
  table->pfSa8d8x8 = kernels->sa8d8x8;
  table->pfI4x4PredSatd = nullptr;
  table->pfI16x16PredSatd = nullptr;
  const IntraSadKernels* intra = &PortableIntraSadKernels();
  if ((cpu & kQvsCpuSse2) && Sse2IntraSadKernels())
    intra = Sse2IntraSadKernels();
  if ((cpu & kQvsCpuAvx2) && Avx2IntraSadKernels())
    intra = Avx2IntraSadKernels();
  table->pfI16x16PredSad = reinterpret_cast<PStageHook>(
      static_cast<PIntraThreeSadsFunc>(intra->i16x16));
  table->pfChromaPredSatd = nullptr;
  table->pfChromaPredSad = reinterpret_cast<PStageHook>(
      static_cast<PIntraThreeSadsFunc>(intra->chroma));
  table->pfI8x8CombinedCostA = nullptr;
  table->pfI8x8CombinedCostB = nullptr;
  table->pfLowresIntraCost = nullptr;
  table->pfAcEnergyMb = QvsACEnergyMB_c;
}

namespace {

const TransformKernels& TransformKernelsFor(uint32_t cpu) {
  if ((cpu & kQvsCpuAvx2) && Avx2TransformKernels())
    return *Avx2TransformKernels();
  if ((cpu & kQvsCpuSse2) && Sse2TransformKernels())
    return *Sse2TransformKernels();
  return PortableTransformKernels();
}

}  // namespace

void QvsInitEncodingFuncs(TagQvsFuncPointerList* table, uint32_t cpu) {
  const TransformKernels& transform = TransformKernelsFor(cpu);
  table->pfCopy16x16 = Qv264Copy16x16_c;
  table->pfCopy16x16Unaligned = Qv264Copy16x16_c;
  table->pfCopy8x8 = Qv264Copy8x8_c;
  table->pfCopy16x8Unaligned = Qv264Copy16x8_c;
  table->pfCopy8x16 = Qv264Copy8x16_c;
  table->pfCopy4x4 = Qv264Copy4x4_c;
  table->pfCopy8x4 = Qv264Copy8x4_c;
  table->pfCopy4x8 = Qv264Copy4x8_c;
  table->pfDct4x4 = transform.dct4x4;
  table->pfDctFour4x4 = transform.dct_four4x4;
  table->pfDct8x8 = Qv264DctT8_c;
  table->pfSingleCoeffCost4x4 = Qv264CalculateSingleCtr4x4_c;
  table->pfScan4x4DcAc = transform.scan4x4_dc_ac;
  table->pfScan4x4Ac = transform.scan4x4_ac;
  table->pfScan8x8 = QvsScan8x8DcAc_c;
  table->pfQuant4x4 = transform.quant4x4;
  table->pfQuant8x8 = transform.quant8x8;
  table->pfQuantFour4x4 = transform.quant_four4x4;
  table->pfQuantDc4x4 = transform.quant4x4_dc;
  table->pfQuantFour4x4Max = transform.quant_four4x4_max;
  table->pfHadamardQuant2x2 = transform.hadamard_quant2x2;
  table->pfHadamardQuant2x2Skip = QvsHadamardQuant2x2Skip_c;
  table->pfHadamard4x4Dc = transform.hadamard4x4_dc;
  table->pfNonZeroCount4x4 = transform.non_zero_count4x4;
  table->pfNonZeroCount8x8 = Qv264GetNoneZeroCount8x8_c;
  table->pfQuantFour4x4AcMax = transform.quant_four4x4_ac_max;
  const ScanCountKernels& scan_count =
      (cpu & kQvsCpuSse2) && Sse2ScanCountKernels()
          ? *Sse2ScanCountKernels()
          : PortableScanCountKernels();
  table->pfScan4x4DcAcCount = scan_count.scan4x4_dc_ac_count;
  table->pfScan4x4AcCount = scan_count.scan4x4_ac_count;
  table->pfDctQuantI16x16Ac = transform.dct_quant_i16x16_ac;
  table->pfDctQuantChroma = transform.dct_quant_chroma;
  table->pfDctQuant4x4 = transform.dct_quant4x4;
}

void QvsInitReconstructionFuncs(TagQvsFuncPointerList* table, uint32_t cpu) {
  const TransformKernels& transform = TransformKernelsFor(cpu);
  table->pfDequant4x4 = QvsDequant4x4_c;
  table->pfDequantFour4x4 = QvsDequantFour4x4_c;
  if ((cpu & kQvsCpuSse2) && Sse2DequantKernels()) {
    table->pfDequant4x4 = Sse2DequantKernels()->dequant4x4;
    table->pfDequantFour4x4 = Sse2DequantKernels()->dequant_four4x4;
  }
  table->pfDequantIHadamard4x4 = QvsDequantIHadamard4x4_c;
  table->pfDequant8x8 = QvsDequant8x8_c;
  table->pfIdctFour4x4Rec = transform.idct_four4x4_rec;
  table->pfIdct4x4Rec = transform.idct4x4_rec;
  table->pfIdct8x8Rec = Qv264IDctT8Rec_c;
  table->pfIdctI16x16DcRec = Qv264IDctRecI16x16Dc_c;
  table->pfIdctDcFour4x4Rec = transform.idct_dc_four4x4_rec;
}

void InitMcFunc(TagMcFunc* mc, uint32_t cpu) {
  const McKernels& kernels = (cpu & kQvsCpuSse2) && Sse2McKernels()
                                 ? *Sse2McKernels()
                                 : PortableMcKernels();
  mc->pfLumaHalfPelHor = kernels.half_hor;
  mc->pfLumaHalfPelVer = kernels.half_ver;
  mc->pfLumaHalfPelCentre = kernels.half_centre;
  mc->pfChromaMc = kernels.chroma;
  mc->pfLumaMc = kernels.luma;
  mc->pfPixelAverage = kernels.average;
  mc->pfPlaneCopyDeinterleave = Qv264McPlaneCopyDeinterleave_c;
}

void Qv264InitExpandPictureFunc(TagQvsFuncPointerList* table, uint32_t) {
  table->pfExpandLumaPicture = ExpandPictureLuma_c;
  table->pfExpandChromaPicture[0] = ExpandPictureChroma_c;
  table->pfExpandChromaPicture[1] = ExpandPictureChroma_c;
}

void DeblockingInit(tagDeblockingFunc* deblocking, uint32_t cpu) {
  const LumaDeblockKernels* luma = &PortableLumaDeblockKernels();
  if ((cpu & kQvsCpuSse2) && Sse2LumaDeblockKernels())
    luma = Sse2LumaDeblockKernels();
  if ((cpu & kQvsCpuAvx2) && Avx2LumaDeblockKernels())
    luma = Avx2LumaDeblockKernels();
  deblocking->pfLumaLt4Ver = luma->lt4_ver;
  deblocking->pfLumaEq4Ver = luma->eq4_ver;
  deblocking->pfLumaLt4Hor = luma->lt4_hor;
  deblocking->pfLumaEq4Hor = luma->eq4_hor;
  const ChromaDeblockKernels& chroma =
      (cpu & kQvsCpuSse2) && Sse2ChromaDeblockKernels()
          ? *Sse2ChromaDeblockKernels()
          : PortableChromaDeblockKernels();
  deblocking->pfChromaLt4Ver = chroma.lt4_ver;
  deblocking->pfChromaEq4Ver = chroma.eq4_ver;
  deblocking->pfChromaLt4Hor = chroma.lt4_hor;
  deblocking->pfChromaEq4Hor = chroma.eq4_hor;
  deblocking->pfBoundaryStrength =
      reinterpret_cast<PStageHook>(&Qv264DeblockingBSCalc_c);
}

void QvsBlockFuncInit(PNonZeroCountFunc* entry, uint32_t) {
  *entry = Qv264NonZeroCount_c;
}

void Qv264ExpandReferencingPicture(uint8_t* planes[3],
                                   int32_t width,
                                   int32_t height,
                                   const int32_t strides[3],
                                   PExpandPictureFunc luma,
                                   const PExpandPictureFunc chroma[2]) {
  luma(planes[0], strides[0], width, height);
  const int32_t cw = width >> 1, ch = height >> 1;
  // Below 32 luma samples the chroma width is no multiple of 16.
  const PExpandPictureFunc expand_chroma =
      width < 32 ? ExpandPictureChroma_c : chroma[(cw & 15) == 0 ? 1 : 0];
  expand_chroma(planes[1], strides[1], cw, ch);
  expand_chroma(planes[2], strides[2], cw, ch);
}

void QvsGetEncBlockStrideOffset(int32_t* offsets,
                                int32_t luma_stride,
                                int32_t chroma_stride) {
  for (int i = 0; i < 16; ++i) {
    const int q = i >> 2, k = i & 3;
    const int x = 8 * (q & 1) + 4 * (k & 1);
    const int y = 8 * (q >> 1) + 4 * (k >> 1);
    offsets[i] = y * luma_stride + x;
  }
  for (int i = 0; i < 8; ++i) {
    const int k = i & 3;
    offsets[16 + i] = 4 * (k >> 1) * chroma_stride + 4 * (k & 1);
  }
}

}  // namespace Qv264Enc
