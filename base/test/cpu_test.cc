#include "base/cpu.h"

#include <string.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

uint32_t Text4(const char* text) {
  uint32_t word = 0;
  memcpy(&word, text, 4);
  return word;
}

// Registers per leaf; unknown leaves read as zeros, as on a processor that
// lacks them.
class FakeCpuidSource : public internal::CpuidSource {
 public:
  void Set(uint32_t leaf, internal::CpuidRegisters r) { leaves_[leaf] = r; }
  void SetVendor(const char* vendor12, uint32_t num_ids) {
    Set(0,
        {num_ids, Text4(vendor12), Text4(vendor12 + 8), Text4(vendor12 + 4)});
  }
  void set_xcr0(uint64_t value) { xcr0_ = value; }
  int xgetbv_calls() const { return xgetbv_calls_; }

  internal::CpuidRegisters Cpuid(uint32_t leaf,
                                 uint32_t subleaf) const override {
    auto it = leaves_.find(leaf);
    return it == leaves_.end() ? internal::CpuidRegisters() : it->second;
  }
  uint64_t Xgetbv(uint32_t xcr) const override {
    ++xgetbv_calls_;
    return xcr == 0 ? xcr0_ : 0;
  }

 private:
  std::map<uint32_t, internal::CpuidRegisters> leaves_;
  uint64_t xcr0_ = 0;
  mutable int xgetbv_calls_ = 0;
};

constexpr uint32_t kEdxSse2Sse = (1u << 26) | (1u << 25) | (1u << 23);
constexpr uint32_t kEcxSse42Down =
    (1u << 20) | (1u << 19) | (1u << 9) | (1u << 0);
constexpr uint32_t kEcxAvxBits = (1u << 26) | (1u << 27) | (1u << 28);

TEST(CPUTest, MicroArchitectureFollowsWhatCpuidAndTheOsReport) {
  struct Case {
    const char* name;
    uint32_t num_ids;
    uint32_t leaf1_ecx;
    uint32_t leaf1_edx;
    uint32_t leaf7_ebx;
    uint64_t xcr0;
    CPU::IntelMicroArchitecture expected;
    bool expect_xgetbv;
  };
  const Case kCases[] = {
      {"avx2", 7, kEcxSse42Down | kEcxAvxBits, kEdxSse2Sse, 1u << 5, 0x7,
       CPU::AVX2, true},
      {"avx without leaf 7", 6, kEcxSse42Down | kEcxAvxBits, kEdxSse2Sse,
       1u << 5, 0x7, CPU::AVX, true},
      {"avx but the OS saves no avx state", 7, kEcxSse42Down | kEcxAvxBits,
       kEdxSse2Sse, 1u << 5, 0x3, CPU::SSE42, true},
      {"avx without osxsave", 7, kEcxSse42Down | (1u << 26) | (1u << 28),
       kEdxSse2Sse, 1u << 5, 0x7, CPU::SSE42, false},
      {"sse4.1", 1, (1u << 19) | (1u << 9) | 1u, kEdxSse2Sse, 0, 0, CPU::SSE41,
       false},
      {"ssse3", 1, (1u << 9) | 1u, kEdxSse2Sse, 0, 0, CPU::SSSE3, false},
      {"sse3", 1, 1u, kEdxSse2Sse, 0, 0, CPU::SSE3, false},
      {"sse2", 1, 0, kEdxSse2Sse, 0, 0, CPU::SSE2, false},
      {"sse", 1, 0, 1u << 25, 0, 0, CPU::SSE, false},
      {"nothing", 1, 0, 0, 0, 0, CPU::PENTIUM, false},
      {"no leaf 1", 0, kEcxSse42Down, kEdxSse2Sse, 0, 0, CPU::PENTIUM, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeCpuidSource source;
    source.SetVendor("GenuineIntel", c.num_ids);
    source.Set(1, {0x000906ea, 0, c.leaf1_ecx, c.leaf1_edx});
    source.Set(7, {0, c.leaf7_ebx, 0, 0});
    source.set_xcr0(c.xcr0);
    CPU cpu(source);
    EXPECT_EQ(cpu.GetIntelMicroArchitecture(), c.expected);
    EXPECT_EQ(source.xgetbv_calls() > 0, c.expect_xgetbv);
    EXPECT_EQ(cpu.has_avx2(), c.expected == CPU::AVX2);
  }
}

TEST(CPUTest, ReadsSignatureFlagsVendorAndBrand) {
  FakeCpuidSource source;
  source.SetVendor("GenuineIntel", 7);
  source.Set(1,
             {0x000906ea, 0, (1u << 23) | (1u << 25) | (1u << 31), 1u << 23});
  // "Fake CPU @ 1GHz", then NULs.
  const char kBrand[48] = "Fake CPU @ 1GHz";
  uint32_t words[12];
  memcpy(words, kBrand, sizeof(words));
  source.Set(0x80000000, {0x80000008, 0, 0, 0});
  for (uint32_t i = 0; i < 3; ++i) {
    source.Set(0x80000002 + i, {words[4 * i], words[4 * i + 1],
                                words[4 * i + 2], words[4 * i + 3]});
  }
  source.Set(0x80000007, {0, 0, 0, 1u << 8});

  CPU cpu(source);
  EXPECT_EQ(cpu.vendor_name(), "GenuineIntel");
  EXPECT_EQ(cpu.cpu_brand(), "Fake CPU @ 1GHz");
  EXPECT_EQ(cpu.signature(), 0x000906ea);
  EXPECT_EQ(cpu.stepping(), 0xa);
  EXPECT_EQ(cpu.type(), 0);
  EXPECT_EQ(cpu.family(), 6);
  EXPECT_EQ(cpu.model(), 158);
  EXPECT_TRUE(cpu.has_mmx());
  EXPECT_TRUE(cpu.has_popcnt());
  EXPECT_TRUE(cpu.has_aesni());
  EXPECT_TRUE(cpu.is_running_in_vm());
  EXPECT_TRUE(cpu.has_non_stop_time_stamp_counter());
  EXPECT_FALSE(cpu.has_sse());
}

TEST(CPUTest, NonStopTimeStampCounterFromLeafOrHyperV) {
  struct Case {
    const char* name;
    uint32_t max_extended;
    uint32_t leaf80000007_edx;
    bool hypervisor_bit;
    const char* hypervisor_vendor;
    bool expected;
  };
  const Case kCases[] = {
      {"from leaf", 0x80000008, 1u << 8, false, "", true},
      {"leaf too high", 0x80000006, 1u << 8, false, "", false},
      {"hyper-v", 0x80000008, 0, true, "Microsoft Hv", true},
      {"other hypervisor", 0x80000008, 0, true, "KVMKVMKVM\0\0\0", false},
      {"hyper-v signature without the bit", 0x80000008, 0, false,
       "Microsoft Hv", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeCpuidSource source;
    source.SetVendor("GenuineIntel", 1);
    source.Set(1, {0, 0, c.hypervisor_bit ? 1u << 31 : 0u, 0});
    source.Set(0x80000000, {c.max_extended, 0, 0, 0});
    source.Set(0x80000007, {0, 0, 0, c.leaf80000007_edx});
    if (*c.hypervisor_vendor) {
      source.Set(0x40000000,
                 {0, Text4(c.hypervisor_vendor), Text4(c.hypervisor_vendor + 4),
                  Text4(c.hypervisor_vendor + 8)});
    }
    EXPECT_EQ(CPU(source).has_non_stop_time_stamp_counter(), c.expected);
  }
}

TEST(CPUTest, FamilyAndModelUseTheExtendedFieldsOnlyWhereTheyCount) {
  struct Case {
    const char* vendor;
    int signature;
    int family;
    int model;
    int ext_family;
    int ext_model;
  };
  const Case kCases[] = {
      // Base family 6 of Intel: the extended model counts.
      {"GenuineIntel", 0x000906ea, 6, 0x9e, 0, 9},
      // Base family 6 of another vendor: it does not.
      {"AuthenticAMD", 0x000906ea, 6, 0xe, 0, 0},
      // Base family 15: both extended fields count, for every vendor.
      {"AuthenticAMD", 0x00a20f10, 25, 0x21, 10, 2},
      {"GenuineIntel", 0x00000f29, 15, 2, 0, 0},
      // Any other family: base values only.
      {"GenuineIntel", 0x00010543, 5, 4, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.vendor << " " << std::hex << c.signature);
    const internal::X86ModelInfo info =
        internal::ComputeX86FamilyAndModel(c.vendor, c.signature);
    EXPECT_EQ(info.family, c.family);
    EXPECT_EQ(info.model, c.model);
    EXPECT_EQ(info.ext_family, c.ext_family);
    EXPECT_EQ(info.ext_model, c.ext_model);
  }
}

TEST(CPUTest, TheRealProcessorIsDescribed) {
  CPU cpu;
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2, and CPUID names its vendor.
  EXPECT_TRUE(cpu.has_sse2());
  EXPECT_GE(cpu.GetIntelMicroArchitecture(), CPU::SSE2);
  EXPECT_NE(cpu.vendor_name(), "unknown");
  EXPECT_FALSE(cpu.vendor_name().empty());
  if (cpu.has_avx2()) {
    EXPECT_TRUE(cpu.has_avx());
  }
#else
  EXPECT_EQ(cpu.vendor_name(), "unknown");
#endif
}

}  // namespace
}  // namespace mav_base
