// Fixed-point signal-processing routines of the jitter-buffer core and the
// voice activity detector: energies, correlations, Q12 filters, the
// Levinson-Durbin recursion, maximum searches, shifts, integer square root
// and division, and a 48 kHz to 8 kHz resampler. Plain functions over
// caller buffers; they allocate nothing and keep no state of their own, so
// any thread may call them.
#ifndef COMMON_AUDIO_NETEQ_SIGNAL_PROCESSING_LIBRARY_H_
#define COMMON_AUDIO_NETEQ_SIGNAL_PROCESSING_LIBRARY_H_

#include <stddef.h>
#include <stdint.h>

// Left shifts that bring a non-zero value to 2^30 .. 2^31 - 1 (or
// -2^31 .. -2^30); 0 for 0.
int16_t Mavel_WebRtcSpl_NormW32(int32_t a);
// Leading zeros of an unsigned value; 0 for 0.
int16_t Mavel_WebRtcSpl_NormU32(uint32_t a);

void Mavel_WebRtcSpl_MemSetW16(int16_t* vector, int16_t value, size_t length);

int32_t Mavel_WebRtcSpl_DotProductWithScale(const int16_t* vector1,
                                            const int16_t* vector2,
                                            size_t length,
                                            int scaling);
int32_t Mavel_WebRtcSpl_Energy(int16_t* vector,
                               size_t vector_length,
                               int* scale_factor);
int16_t Mavel_WebRtcSpl_GetScalingSquare(int16_t* in_vector,
                                         size_t in_vector_length,
                                         int times);

// Truncating division; 0x7FFFFFFF for a zero denominator.
int32_t Mavel_WebRtcSpl_DivW32W16(int32_t num, int16_t den);
// num / (den_hi * 2^16 + den_low * 2) in Q31, by one Newton step.
int32_t Mavel_WebRtcSpl_DivW32HiLow(int32_t num,
                                    int16_t den_hi,
                                    int16_t den_low);

void Mavel_WebRtcSpl_AffineTransformVector(int16_t* out_vector,
                                           const int16_t* in_vector,
                                           int16_t gain,
                                           int32_t add_constant,
                                           int right_shifts,
                                           size_t vector_length);

void Mavel_WebRtcSpl_FilterMAFastQ12(const int16_t* in_ptr,
                                     int16_t* out_ptr,
                                     const int16_t* b,
                                     size_t b_length,
                                     size_t length);
void Mavel_WebRtcSpl_FilterARFastQ12(const int16_t* data_in,
                                     int16_t* data_out,
                                     const int16_t* coefficients,
                                     size_t coefficients_length,
                                     size_t data_length);

// 1 for a stable filter, 0 once a reflection coefficient passes 32750.
int16_t Mavel_WebRtcSpl_LevinsonDurbin(const int32_t* r,
                                       int16_t* a,
                                       int16_t* k,
                                       size_t order);

size_t Mavel_WebRtcSpl_MaxIndexW16(const int16_t* vector, size_t length);
size_t Mavel_WebRtcSpl_MaxIndexW32(const int32_t* vector, size_t length);

void Mavel_WebRtcSpl_VectorBitShiftW16(int16_t* out_vector,
                                       size_t vector_length,
                                       const int16_t* in_vector,
                                       int16_t right_shifts);
void Mavel_WebRtcSpl_VectorBitShiftW32ToW16(int16_t* out_vector,
                                            size_t vector_length,
                                            const int32_t* in_vector,
                                            int right_shifts);

int32_t Mavel_WebRtcSpl_SqrtFloor(int32_t value);

// `value` shifted left by a positive `shift` (saturating) or right by a
// negative one.
int32_t Mavel_WebRtcSpl_ShiftW32(int32_t value, int shift);

// The portable forms behind the function pointers below.
int16_t Mavel_WebRtcSpl_MaxAbsValueW16C(const int16_t* vector, size_t length);
int32_t Mavel_WebRtcSpl_MaxAbsValueW32C(const int32_t* vector, size_t length);
int16_t Mavel_WebRtcSpl_MaxValueW16C(const int16_t* vector, size_t length);
void Mavel_WebRtcSpl_CrossCorrelationC(int32_t* cross_correlation,
                                       const int16_t* seq1,
                                       const int16_t* seq2,
                                       size_t dim_seq,
                                       size_t dim_cross_correlation,
                                       int right_shifts,
                                       int step_seq2);
int Mavel_WebRtcSpl_DownsampleFastC(const int16_t* data_in,
                                    size_t data_in_length,
                                    int16_t* data_out,
                                    size_t data_out_length,
                                    const int16_t* coefficients,
                                    size_t coefficients_length,
                                    int factor,
                                    size_t delay);
int Mavel_WebRtcSpl_ScaleAndAddVectorsWithRoundC(const int16_t* in_vector1,
                                                 int16_t in_vector1_scale,
                                                 const int16_t* in_vector2,
                                                 int16_t in_vector2_scale,
                                                 int right_shifts,
                                                 int16_t* out_vector,
                                                 size_t length);

using Mavel_MaxAbsValueW16 = int16_t (*)(const int16_t*, size_t);
using Mavel_MaxAbsValueW32 = int32_t (*)(const int32_t*, size_t);
using Mavel_MaxValueW16 = int16_t (*)(const int16_t*, size_t);
using Mavel_CrossCorrelation =
    void (*)(int32_t*, const int16_t*, const int16_t*, size_t, size_t, int,
             int);
using Mavel_DownsampleFast = int (*)(const int16_t*, size_t, int16_t*, size_t,
                                     const int16_t*, size_t, int, size_t);
using Mavel_ScaleAndAddVectorsWithRound = int (*)(const int16_t*, int16_t,
                                                  const int16_t*, int16_t, int,
                                                  int16_t*, size_t);

// Set once at static initialisation to the portable forms above.
extern const Mavel_MaxAbsValueW16 Mavel_WebRtcSpl_MaxAbsValueW16;
extern const Mavel_MaxAbsValueW32 Mavel_WebRtcSpl_MaxAbsValueW32;
extern const Mavel_MaxValueW16 Mavel_WebRtcSpl_MaxValueW16;
extern const Mavel_CrossCorrelation Mavel_WebRtcSpl_CrossCorrelation;
extern const Mavel_DownsampleFast Mavel_WebRtcSpl_DownsampleFast;
extern const Mavel_ScaleAndAddVectorsWithRound
    Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound;

// State of the 48 kHz to 8 kHz resampler, one per stream.
struct Mavel_WebRtcSpl_State48khzTo8khz {
  int32_t S_48_24[8];
  int32_t S_24_24[16];
  int32_t S_24_16[8];
  int32_t S_16_8[8];
};

// Scratch the resampler needs per call, in int32 values.
constexpr size_t kMavelResample48khzTo8khzScratch = 496;

// 480 samples at 48 kHz in, 80 samples at 8 kHz out.
void Mavel_WebRtcSpl_Resample48khzTo8khz(
    const int16_t* in,
    int16_t* out,
    Mavel_WebRtcSpl_State48khzTo8khz* state,
    int32_t* scratch);
void Mavel_WebRtcSpl_ResetResample48khzTo8khz(
    Mavel_WebRtcSpl_State48khzTo8khz* state);

// The resampler's stages. `len` counts input values.
void Mavel_WebRtcSpl_DownBy2ShortToInt(const int16_t* in,
                                       int32_t len,
                                       int32_t* out,
                                       int32_t* state);
void Mavel_WebRtcSpl_LPBy2IntToInt(const int32_t* in,
                                   int32_t len,
                                   int32_t* out,
                                   int32_t* state);
// K groups of three inputs (reading eight from each group's start) to K
// pairs of outputs; may run in place with `out` below `in`.
void Mavel_WebRtcSpl_Resample48khzTo32khz(const int32_t* in,
                                          int32_t* out,
                                          size_t k);
// Overwrites `in` with the filtered values.
void Mavel_WebRtcSpl_DownBy2IntToShort(int32_t* in,
                                       int32_t len,
                                       int16_t* out,
                                       int32_t* state);

#endif  // COMMON_AUDIO_NETEQ_SIGNAL_PROCESSING_LIBRARY_H_
