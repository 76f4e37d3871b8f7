/*
 * Reads CPUID through a CpuidSource and turns the register bits into the fields of CPU. Both
 * constructors lead to Initialize, except that the default one queries nothing when the target is
 * not x86 and leaves the member defaults in place. Leaf 0 and leaf 0x80000000 report the highest
 * leaf of their range, and the feature, brand and time stamp leaves are read only if that maximum
 * covers them. The order of steps matters: AVX2 depends on the AVX result, and the hypervisor
 * query depends on the VM bit and the time stamp bit.
 */
#include "base/cpu.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define MAV_CPU_X86 1
#else
#define MAV_CPU_X86 0
#endif

namespace mav_base {

namespace {

#if MAV_CPU_X86
class ProcessorCpuidSource : public internal::CpuidSource {
 public:
  internal::CpuidRegisters Cpuid(uint32_t leaf,
                                 uint32_t subleaf) const override {
    internal::CpuidRegisters r;
    // Leaf 7 is divided into subleaves selected by ECX, so the subleaf is loaded along with the
    // leaf.
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
  }

  uint64_t Xgetbv(uint32_t xcr) const override {
    uint32_t eax = 0;
    uint32_t edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(xcr));
    // EDX is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(edx) << 32) | eax;
  }
};
#endif

// Registers hold text in memory order; it ends at the first NUL, if any.
std::string RegistersToText(const uint32_t* words, size_t count) {
  // Holds 12 registers of 4 bytes, the brand text, which is the largest count passed in.
  char bytes[48];
  memcpy(bytes, words, count * sizeof(uint32_t));
  const size_t size = count * sizeof(uint32_t);
  // The length is bounded because a vendor such as "GenuineIntel" fills all 12 bytes and leaves no
  // NUL.
  return std::string(bytes, strnlen(bytes, size));
}

bool Bit(uint32_t value, int bit) {
  return (value >> bit) & 1u;
}

}  // namespace

namespace internal {

// For example, 0x000906EA has base family 6, base model 14 and extended model 9. With
// "GenuineIntel" the model is 14 + (9 << 4) = 158; with another vendor it stays 14. For
// 0x00800F82, base family 15 plus extended family 8 gives family 23. Extended fields that do not
// count are reported as 0.
X86ModelInfo ComputeX86FamilyAndModel(const std::string& vendor,
                                      int signature) {
  X86ModelInfo info;
  const int base_family = (signature >> 8) & 0xf;
  const int base_model = (signature >> 4) & 0xf;
  const int ext_model = (signature >> 16) & 0xf;
  const int ext_family = (signature >> 20) & 0xff;
  info.family = base_family;
  info.model = base_model;
  if (base_family == 15) {
    info.family = base_family + ext_family;
    info.ext_family = ext_family;
    info.model = base_model + (ext_model << 4);
    info.ext_model = ext_model;
  } else if (base_family == 6 && vendor == "GenuineIntel") {
    info.model = base_model + (ext_model << 4);
    info.ext_model = ext_model;
  }
  return info;
}

}  // namespace internal

CPU::CPU() {
#if MAV_CPU_X86
  Initialize(ProcessorCpuidSource());
#endif
}

CPU::CPU(const internal::CpuidSource& source) {
  Initialize(source);
}

void CPU::Initialize(const internal::CpuidSource& source) {
  const internal::CpuidRegisters leaf0 = source.Cpuid(0, 0);
  const uint32_t num_ids = leaf0.eax;
  // The vendor text is spread over EBX, EDX, ECX in that order, unlike the hypervisor text below.
  const uint32_t vendor_words[3] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
  cpu_vendor_ = RegistersToText(vendor_words, 3);

  if (num_ids >= 1) {
    const internal::CpuidRegisters leaf1 = source.Cpuid(1, 0);
    signature_ = static_cast<int>(leaf1.eax);
    stepping_ = signature_ & 0xf;
    type_ = (signature_ >> 12) & 0x3;
    const internal::X86ModelInfo info =
        internal::ComputeX86FamilyAndModel(cpu_vendor_, signature_);
    family_ = info.family;
    model_ = info.model;
    ext_family_ = info.ext_family;
    ext_model_ = info.ext_model;

    has_mmx_ = Bit(leaf1.edx, 23);
    has_sse_ = Bit(leaf1.edx, 25);
    has_sse2_ = Bit(leaf1.edx, 26);
    has_sse3_ = Bit(leaf1.ecx, 0);
    has_ssse3_ = Bit(leaf1.ecx, 9);
    has_sse41_ = Bit(leaf1.ecx, 19);
    has_sse42_ = Bit(leaf1.ecx, 20);
    has_popcnt_ = Bit(leaf1.ecx, 23);
    has_aesni_ = Bit(leaf1.ecx, 25);
    is_running_in_vm_ = Bit(leaf1.ecx, 31);

    // The processor may support AVX while the OS does not save the YMM
    // registers on a context switch; then AVX code would corrupt state.
    // XGETBV exists only when OSXSAVE is set.
    const bool xsave = Bit(leaf1.ecx, 26);
    const bool osxsave = Bit(leaf1.ecx, 27);
    const bool avx = Bit(leaf1.ecx, 28);
    // The && chain keeps Xgetbv from being called without OSXSAVE. Mask 6 covers the XMM and YMM
    // state bits, and both must be set: a value of 3 has only the XMM one and fails.
    has_avx_ = xsave && osxsave && avx && (source.Xgetbv(0) & 6) == 6;

    if (num_ids > 6) {
      const internal::CpuidRegisters leaf7 = source.Cpuid(7, 0);
      has_avx2_ = has_avx_ && Bit(leaf7.ebx, 5);
    }
  }

  const uint32_t max_extended = source.Cpuid(0x80000000, 0).eax;
  // The brand takes three leaves, 0x80000002 to 0x80000004, of 16 bytes each. Without the last of
  // them the brand stays empty.
  if (max_extended >= 0x80000004) {
    uint32_t brand_words[12];
    for (uint32_t i = 0; i < 3; ++i) {
      const internal::CpuidRegisters r = source.Cpuid(0x80000002 + i, 0);
      brand_words[i * 4 + 0] = r.eax;
      brand_words[i * 4 + 1] = r.ebx;
      brand_words[i * 4 + 2] = r.ecx;
      brand_words[i * 4 + 3] = r.edx;
    }
    cpu_brand_ = RegistersToText(brand_words, 12);
  }
  if (max_extended >= 0x80000007)
    has_non_stop_time_stamp_counter_ = Bit(source.Cpuid(0x80000007, 0).edx, 8);

  if (!has_non_stop_time_stamp_counter_ && is_running_in_vm_) {
    // Hyper-V guarantees a constant-rate TSC to its guests without saying
    // so in leaf 0x80000007.
    const internal::CpuidRegisters hv = source.Cpuid(0x40000000, 0);
    const uint32_t hv_words[3] = {hv.ebx, hv.ecx, hv.edx};
    if (RegistersToText(hv_words, 3) == "Microsoft Hv")
      has_non_stop_time_stamp_counter_ = true;
  }
}

CPU::IntelMicroArchitecture CPU::GetIntelMicroArchitecture() const {
  // Tested from the newest level down, so the first hit is the highest one.
  if (has_avx2())
    return AVX2;
  if (has_avx())
    return AVX;
  if (has_sse42())
    return SSE42;
  if (has_sse41())
    return SSE41;
  if (has_ssse3())
    return SSSE3;
  if (has_sse3())
    return SSE3;
  if (has_sse2())
    return SSE2;
  if (has_sse())
    return SSE;
  return PENTIUM;
}

}  // namespace mav_base
