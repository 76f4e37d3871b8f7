// GfRegion: dst[n] ^= c * src[n] over a block, the one inner loop of the
// erasure code.
//
// Design note. The plain form looks each byte up in the 64 KiB
// multiplication table, one byte per step; rs_fec_bench showed it at a
// fraction of the libjerasure anchor. The vector kernels split each byte
// into its two nibbles and look both up in 16-entry tables (c * x and
// c * (x << 4)) with one shuffle each, 16 bytes per step on SSSE3 and 32 on
// AVX2, then XOR the halves. The kernel is chosen once per object from what
// the CPU reports at run time; bytes the vector step leaves over go through
// the table, which stays the reference every kernel is tested against
// (gf_region_test.cc). Stateless after construction: one object may be used
// from any thread.
#ifndef VEXA_FEC_GF_REGION_H_
#define VEXA_FEC_GF_REGION_H_

#include <stddef.h>
#include <stdint.h>

namespace vexa {

class GfRegion {
 public:
  enum class Kernel { kTable, kSsse3, kAvx2 };

  // The fastest kernel this CPU runs.
  static Kernel Best();
  static bool Supported(Kernel kernel);

  GfRegion() : GfRegion(Best()) {}
  // `kernel` must be Supported.
  explicit GfRegion(Kernel kernel);

  Kernel kernel() const { return kernel_; }

  // dst[n] ^= c * src[n] for n < length. The two ranges must not overlap
  // unless they are the same.
  void MulAdd(uint8_t c, const uint8_t* src, uint8_t* dst,
              size_t length) const {
    run_(c, src, dst, length);
  }

 private:
  using Function = void (*)(uint8_t, const uint8_t*, uint8_t*, size_t);

  Kernel kernel_;
  Function run_;
};

}  // namespace vexa

#endif  // VEXA_FEC_GF_REGION_H_
