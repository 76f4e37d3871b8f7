// CPU: what the x86 processor this process runs on says about itself
// through CPUID: vendor, brand, family and model, and the instruction-set
// extensions that both the processor and the operating system support. The
// media code picks its SIMD paths from it. Filled once by the constructor;
// afterwards a plain value, usable on any thread.
#ifndef BASE_CPU_H_
#define BASE_CPU_H_

#include <stdint.h>

#include <string>

namespace mav_base {

namespace internal {

// The registers of one CPUID query.
struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// Where CPU reads its registers from: the processor itself, or fixed values
// in tests.
class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  virtual CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf) const = 0;
  // Only asked when CPUID reports OSXSAVE.
  virtual uint64_t Xgetbv(uint32_t xcr) const = 0;
};

struct X86ModelInfo {
  int family = 0;
  int model = 0;
  int ext_family = 0;
  int ext_model = 0;
};

// Family and model from the vendor text and the CPUID leaf 1 signature:
// the extended fields count only for base family 15, and for base family 6
// of "GenuineIntel".
X86ModelInfo ComputeX86FamilyAndModel(const std::string& vendor, int signature);

}  // namespace internal

class CPU {
 public:
  // The best instruction-set level present, in the order of their arrival.
  enum IntelMicroArchitecture {
    PENTIUM = 0,
    SSE = 1,
    SSE2 = 2,
    SSE3 = 3,
    SSSE3 = 4,
    SSE41 = 5,
    SSE42 = 6,
    AVX = 7,
    AVX2 = 8,
  };

  CPU();
  // Reads `source` instead of the processor; tests use it.
  explicit CPU(const internal::CpuidSource& source);

  const std::string& vendor_name() const { return cpu_vendor_; }
  int signature() const { return signature_; }
  int stepping() const { return stepping_; }
  int model() const { return model_; }
  int family() const { return family_; }
  int type() const { return type_; }
  int extended_model() const { return ext_model_; }
  int extended_family() const { return ext_family_; }
  bool has_mmx() const { return has_mmx_; }
  bool has_sse() const { return has_sse_; }
  bool has_sse2() const { return has_sse2_; }
  bool has_sse3() const { return has_sse3_; }
  bool has_ssse3() const { return has_ssse3_; }
  bool has_sse41() const { return has_sse41_; }
  bool has_sse42() const { return has_sse42_; }
  bool has_popcnt() const { return has_popcnt_; }
  // AVX and AVX2 only when the operating system also saves the AVX state.
  bool has_avx() const { return has_avx_; }
  bool has_avx2() const { return has_avx2_; }
  bool has_aesni() const { return has_aesni_; }
  bool has_non_stop_time_stamp_counter() const {
    return has_non_stop_time_stamp_counter_;
  }
  bool is_running_in_vm() const { return is_running_in_vm_; }
  const std::string& cpu_brand() const { return cpu_brand_; }

  IntelMicroArchitecture GetIntelMicroArchitecture() const;

 private:
  void Initialize(const internal::CpuidSource& source);

  int signature_ = 0;
  int type_ = 0;
  int family_ = 0;
  int model_ = 0;
  int stepping_ = 0;
  int ext_model_ = 0;
  int ext_family_ = 0;
  bool has_mmx_ = false;
  bool has_sse_ = false;
  bool has_sse2_ = false;
  bool has_sse3_ = false;
  bool has_ssse3_ = false;
  bool has_sse41_ = false;
  bool has_sse42_ = false;
  bool has_popcnt_ = false;
  bool has_avx_ = false;
  bool has_avx2_ = false;
  bool has_aesni_ = false;
  bool has_non_stop_time_stamp_counter_ = false;
  bool is_running_in_vm_ = false;
  std::string cpu_vendor_ = "unknown";
  std::string cpu_brand_;
};

}  // namespace mav_base

#endif  // BASE_CPU_H_
