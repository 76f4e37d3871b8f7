// KernelSlot, one entry of a kernel set (the portable, SSE2 or AVX2
// kernels of one family that fill the kernel table). It has no default
// value, so a set's initialiser that leaves an entry out does not compile
// (the build's -Wno-missing-field-initializers would otherwise let the
// entry become null and crash at its first call). It converts to the
// kernel's function pointer, so a slot is called and copied as one.
#ifndef CODEC_H264_ENCODER_KERNELS_KERNEL_SLOT_H_
#define CODEC_H264_ENCODER_KERNELS_KERNEL_SLOT_H_

namespace Qv264Enc {

template <typename Function>
class KernelSlot {
 public:
  // Implicit: a set is a braced list of kernels.
  constexpr KernelSlot(Function kernel) : kernel_(kernel) {}  // NOLINT
  constexpr operator Function() const { return kernel_; }     // NOLINT

 private:
  Function kernel_;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_KERNEL_SLOT_H_
