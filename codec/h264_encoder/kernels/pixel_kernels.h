// The encoder's portable pixel kernels and the quantisation tables they
// use. Every kernel is reached through TagQvsFuncPointerList so that a
// faster variant can replace one entry at a time; none keeps state between
// calls, so any thread may run them.
#ifndef CODEC_H264_ENCODER_KERNELS_PIXEL_KERNELS_H_
#define CODEC_H264_ENCODER_KERNELS_PIXEL_KERNELS_H_

#include <stdint.h>

namespace Qv264Enc {

// Quantisation rows of 8: entry 4 * (row % 2) + column of a 4x4 block.
extern const int16_t (&g_kiQuantMF)[52][8];
extern const int16_t (&g_kiQuantIntraFF)[52][8];
extern const int16_t (&g_kiQuantInterFF)[52][8];
// 8x8 rows of 64 in raster order (intra only).
extern const int16_t (&g_kiQuantIntraFF8x8)[52][64];
extern const int32_t (&g_kiQuantMF8x8)[52][64];
extern const uint16_t (&g_kuiDequantCoeff)[52][8];
extern const uint16_t (&g_kuiDequantCoeff8x8)[6][64];
// Chroma QP of a luma QP plus the chroma offset, clause 8.5.8.
extern const uint8_t g_kuiChromaQpTable[52];
// Frame zig-zag orders: scan position to raster index.
extern const uint8_t (&g_kuiZigzag4x4)[16];
extern const uint8_t (&g_kuiZigzag8x8)[64];
// Raster 4x4 block of a macroblock to its coefficient-order block.
extern const uint8_t g_kuiRasterToCoeffBlock[16];

// Sample costs: (block A, stride A, block B, stride B).
int32_t Qv264SampleSad16x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSad16x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSad8x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSad8x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSad4x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSad8x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSad4x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSatd16x16_c(const uint8_t*,
                               int32_t,
                               const uint8_t*,
                               int32_t);
int32_t Qv264SampleSatd16x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSatd8x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSatd8x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSatd4x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSatd8x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSatd4x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t Qv264SampleSa8d8x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
// SADs of the reference displaced up, down, left and right by one.
void Qv264SampleSadFour16x16_c(const uint8_t* block,
                               int32_t stride,
                               const uint8_t* ref,
                               int32_t ref_stride,
                               int32_t* sads);
void Qv264SampleSadFour16x8_c(const uint8_t* block,
                              int32_t stride,
                              const uint8_t* ref,
                              int32_t ref_stride,
                              int32_t* sads);
void Qv264SampleSadFour8x16_c(const uint8_t* block,
                              int32_t stride,
                              const uint8_t* ref,
                              int32_t ref_stride,
                              int32_t* sads);
void Qv264SampleSadFour8x8_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads);
void Qv264SampleSadFour4x4_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads);
void Qv264SampleSadFour8x4_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads);
void Qv264SampleSadFour4x8_c(const uint8_t* block,
                             int32_t stride,
                             const uint8_t* ref,
                             int32_t ref_stride,
                             int32_t* sads);
// Luma 16x16 plus both chroma 8x8 AC energies.
int32_t QvsACEnergyMB_c(const uint8_t* y,
                        int32_t y_stride,
                        const uint8_t* u,
                        const uint8_t* v,
                        int32_t uv_stride);

// Intra predictors: (prediction, top-left sample of the block, stride).
// Index orders are those of the kernel table.
using PIntraPred = void (*)(uint8_t*, const uint8_t*, int32_t);
extern const PIntraPred g_kpfI16x16Pred[7];
extern const PIntraPred g_kpfI4x4Pred[14];
extern const PIntraPred g_kpfChromaPred[7];
// The SADs of modes 0..2 (V, H, DC of 16x16; DC, H, V of chroma, one
// plane) of a block with both neighbours: (block, stride, source, source
// stride, sads[3]).
void QvsI16x16ThreeSads_c(const uint8_t*,
                          int32_t,
                          const uint8_t*,
                          int32_t,
                          int32_t*);
void QvsChromaThreeSads_c(const uint8_t*,
                          int32_t,
                          const uint8_t*,
                          int32_t,
                          int32_t*);
// 8x8 predictors read the filtered edge: edge[0..7] left rows 0..7,
// edge[15] top-left, edge[16..31] top columns 0..15.
extern const PIntraPred g_kpfI8x8Pred[12];
// Availability bits: 1 left, 2 top, 4 top-left, 8 top-right.
void QvsPredict8x8Filter_c(const uint8_t* block,
                           uint8_t* edge,
                           int32_t avail,
                           int32_t stride);

// Transforms: (coefficients, source, source stride, prediction, stride).
void Qv264DctT4_c(int16_t*, const uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264DctFourT4_c(int16_t*,
                      const uint8_t*,
                      int32_t,
                      const uint8_t*,
                      int32_t);
void Qv264DctT8_c(int16_t*, const uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264HadamardT4Dc_c(int16_t* dc, int16_t* coefficients);
// 16 scanned levels -> their single-coefficient cost.
int32_t Qv264CalculateSingleCtr4x4_c(const int16_t* levels);
void Qv264Scan4x4DcAc_c(int16_t* levels, const int16_t* coefficients);
void Qv264Scan4x4Ac_c(int16_t* levels, const int16_t* coefficients);
void QvsScan8x8DcAc_c(int16_t* levels, const int16_t* coefficients);
void Qv264Quant4x4_c(int16_t* coefficients,
                     const int16_t* ff,
                     const int16_t* mf);
void Qv264QuantFour4x4_c(int16_t* coefficients,
                         const int16_t* ff,
                         const int16_t* mf);
void Qv264Quant8x8_c(int16_t* coefficients,
                     const int16_t* ff,
                     const int32_t* mf);
void Qv264Quant4x4Dc_c(int16_t* dc, int16_t ff, int16_t mf);
void Qv264QuantFour4x4Max_c(int16_t* coefficients,
                            const int16_t* ff,
                            const int16_t* mf,
                            int16_t* max);
// Qv264QuantFour4x4Max_c of each block's AC: the DC, coded apart, is
// quantised from 0 for the maxima and left as it is.
void Qv264QuantFour4x4AcMax_c(int16_t* coefficients,
                              const int16_t* ff,
                              const int16_t* mf,
                              int16_t* max);
// Qv264DctFourT4_c, then Qv264QuantFour4x4AcMax_c of its coefficients.
void Qv264DctQuantFour4x4AcMax_c(int16_t* coefficients,
                                 const uint8_t* source,
                                 int32_t source_stride,
                                 const uint8_t* prediction,
                                 int32_t prediction_stride,
                                 const int16_t* ff,
                                 const int16_t* mf,
                                 int16_t* max);
// Qv264DctQuantFour4x4AcMax_c of the four 8x8 quadrants (levels at 0,
// 64, 128 and 192, maxima at 0, 4, 8 and 12), then Qv264HadamardT4Dc_c
// into `dc`, every block's DC cleared, and Qv264Quant4x4Dc_c of `dc` with
// twice ff[0] and half mf[0]; whether a DC level is not zero.
int32_t Qv264DctQuantI16x16Ac_c(int16_t* coefficients,
                                const uint8_t* source,
                                int32_t source_stride,
                                const uint8_t* prediction,
                                int32_t prediction_stride,
                                const int16_t* ff,
                                const int16_t* mf,
                                int16_t* max,
                                int16_t* dc);
// Qv264DctQuantFour4x4AcMax_c, then QvsHadamardQuant2x2_c with twice
// ff[0] and half mf[0], its DC levels in `dc_levels`.
int32_t Qv264DctQuantChroma_c(int16_t* coefficients,
                              const uint8_t* source,
                              int32_t source_stride,
                              const uint8_t* prediction,
                              int32_t prediction_stride,
                              const int16_t* ff,
                              const int16_t* mf,
                              int16_t* max,
                              int16_t* dc_levels);
// Qv264DctT4_c, then Qv264Quant4x4_c; whether a level is not zero.
int32_t Qv264DctQuant4x4_c(int16_t* coefficients,
                           const uint8_t* source,
                           int32_t source_stride,
                           const uint8_t* prediction,
                           int32_t prediction_stride,
                           const int16_t* ff,
                           const int16_t* mf);
// QvsQv264IdctFourT4Rec_c of four blocks that keep only their DCs.
void Qv264IDctDcFourT4Rec_c(uint8_t* out,
                            int32_t out_stride,
                            const uint8_t* prediction,
                            int32_t prediction_stride,
                            const int16_t* coefficients);
int32_t QvsHadamardQuant2x2_c(int16_t* coefficients,
                              int16_t ff,
                              int16_t mf,
                              int16_t* dct,
                              int16_t* levels);
int32_t QvsHadamardQuant2x2Skip_c(const int16_t* coefficients,
                                  int16_t ff,
                                  int16_t mf);
int32_t Qv264GetNoneZeroCount_c(const int16_t* levels);
int32_t Qv264GetNoneZeroCount8x8_c(const int16_t* levels);
void QvsDequant4x4_c(int16_t* coefficients, const uint16_t* scale);
void QvsDequantFour4x4_c(int16_t* coefficients, const uint16_t* scale);
void QvsDequant8x8_c(int16_t* coefficients, const uint16_t* scale, int32_t qp);
void QvsDequantIHadamard4x4_c(int16_t* dc, uint16_t scale);
void QvsIHadamard4x4Dc(int16_t* dc);
void QvsDequantLumaDc4x4(int16_t* dc, int32_t qp);
void QvsDequantIHadamard2x2Dc(int16_t* dc, uint16_t scale);
// Reconstruction: (output, stride, prediction, stride, coefficients).
void Qv264IDctT4Rec_c(uint8_t*,
                      int32_t,
                      const uint8_t*,
                      int32_t,
                      const int16_t*);
void QvsQv264IdctFourT4Rec_c(uint8_t*,
                             int32_t,
                             const uint8_t*,
                             int32_t,
                             const int16_t*);
void Qv264IDctT8Rec_c(uint8_t*,
                      int32_t,
                      const uint8_t*,
                      int32_t,
                      const int16_t*);
// `dc`: the 16 block DCs in raster order of blocks.
void Qv264IDctRecI16x16Dc_c(uint8_t*,
                            int32_t,
                            const uint8_t*,
                            int32_t,
                            const int16_t* dc);
// The 24 counts of a macroblock to 0/1.
void Qv264NonZeroCount_c(int8_t* counts);

// Copies: (destination, stride, source, stride).
void Qv264Copy16x16_c(uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264Copy16x8_c(uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264Copy8x16_c(uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264Copy8x8_c(uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264Copy4x4_c(uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264Copy8x4_c(uint8_t*, int32_t, const uint8_t*, int32_t);
void Qv264Copy4x8_c(uint8_t*, int32_t, const uint8_t*, int32_t);
void QvsSetMemZero_c(void* destination, int32_t bytes);

// Motion compensation (reference at the integer position).
void Qv264McLuma_c(const uint8_t* ref,
                   int32_t ref_stride,
                   uint8_t* dst,
                   int32_t dst_stride,
                   int16_t mv_x,
                   int16_t mv_y,
                   int32_t width,
                   int32_t height);
void Qv264McChroma_c(const uint8_t* ref,
                     int32_t ref_stride,
                     uint8_t* dst,
                     int32_t dst_stride,
                     int16_t mv_x,
                     int16_t mv_y,
                     int32_t width,
                     int32_t height);
void Qv264McHorVer20_c(const uint8_t* src,
                       int32_t src_stride,
                       uint8_t* dst,
                       int32_t dst_stride,
                       int32_t width,
                       int32_t height);
void Qv264McHorVer02_c(const uint8_t* src,
                       int32_t src_stride,
                       uint8_t* dst,
                       int32_t dst_stride,
                       int32_t width,
                       int32_t height);
void Qv264McHorVer22_c(const uint8_t* src,
                       int32_t src_stride,
                       uint8_t* dst,
                       int32_t dst_stride,
                       int32_t width,
                       int32_t height);
void Qv264PixelAvg_c(uint8_t* dst,
                     int32_t dst_stride,
                     const uint8_t* a,
                     int32_t a_stride,
                     const uint8_t* b,
                     int32_t b_stride,
                     int32_t width,
                     int32_t height);
// Splits an interleaved UV plane into two planes.
void Qv264McPlaneCopyDeinterleave_c(uint8_t* u,
                                    int32_t u_stride,
                                    uint8_t* v,
                                    int32_t v_stride,
                                    const uint8_t* uv,
                                    int32_t uv_stride,
                                    int32_t width,
                                    int32_t height);

// Border expansion: (plane top-left, stride, width, height).
inline constexpr int32_t kPaddingLuma = 32;
inline constexpr int32_t kPaddingChroma = 16;
void ExpandPictureLuma_c(uint8_t* plane,
                         int32_t stride,
                         int32_t width,
                         int32_t height);
void ExpandPictureChroma_c(uint8_t* plane,
                           int32_t stride,
                           int32_t width,
                           int32_t height);

// Deblocking edge filters; `pix` is the first sample after the edge.
void Qv264DeblockLumaLt4V_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta,
                            const int8_t* tc0);
void Qv264DeblockLumaEq4V_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta);
void Qv264DeblockLumaLt4H_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta,
                            const int8_t* tc0);
void Qv264DeblockLumaEq4H_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta);
void Qv264DeblockChromaLt4V_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta,
                              const int8_t* tc0);
void Qv264DeblockChromaEq4V_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta);
void Qv264DeblockChromaLt4H_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta,
                              const int8_t* tc0);
void Qv264DeblockChromaEq4H_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_PIXEL_KERNELS_H_
