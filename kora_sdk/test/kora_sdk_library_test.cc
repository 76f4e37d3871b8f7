// Loads libkora_sdk.so the way a host that loads the SDK at run time does
// (dlopen, then symbols by name) and calls its entry points. Nothing of the
// SDK is linked into this test.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdint.h>

#include <gtest/gtest.h>

namespace {

class KoraSdkLibraryTest : public testing::Test {
 protected:
  // Loaded once and never closed: the SDK's process-wide objects live for
  // the life of the process, as they do in a host.
  static void SetUpTestSuite() {
    sdk_ = dlopen(KORA_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!sdk_)
      load_error_ = dlerror();
  }

  void SetUp() override {
    ASSERT_NE(nullptr, sdk_) << KORA_SDK_LIBRARY << ": " << load_error_;
  }

  static void* sdk_;
  static const char* load_error_;
};

void* KoraSdkLibraryTest::sdk_ = nullptr;
const char* KoraSdkLibraryTest::load_error_ = "";

TEST_F(KoraSdkLibraryTest, LoadsAtRunTimeAndReportsItsVersion) {
  auto* version =
      reinterpret_cast<const char* (*)()>(dlsym(sdk_, "koraGetSDKVersion"));
  auto* int_version =
      reinterpret_cast<int (*)()>(dlsym(sdk_, "koraGetSDKIntVersion"));
  ASSERT_NE(nullptr, version) << dlerror();
  ASSERT_NE(nullptr, int_version) << dlerror();
  EXPECT_STREQ("11.0.0.14127", version());
  EXPECT_EQ(11 << 24 | 0 << 20 | 0 << 16 | 14127, int_version());
}

TEST_F(KoraSdkLibraryTest, ExportsThePublicFacesOnly) {
  struct Case {
    const char* symbol;
    bool exported;
  } const kCases[] = {
      {"koraGetSDKVersion", true},
      {"koraGetSDKIntVersion", true},
      {"_ZN5mavel13GetSDKVersionB5cxx11Ev", true},  // mavel::GetSDKVersion()
      {"_ZN5mavel16GetSDKIntVersionEv", true},      // mavel::GetSDKIntVersion()
      // The C API, the Flutter face and the main-queue drain of C hosts.
      {"Kora_GetKoraInstance", true},
      {"TDEVICE_SetAudioRoute", true},
      {"ffi_initDartApiDL", true},
      {"native_add", true},
      {"ZyDispatchMainQueueDrainWait", true},
      // The C++ room API's shared instance.
      {"getVexaShareInstance", true},
      {"destroyVexaShareInstance", true},
      {"_ZN5mavel10IVexaCloud20getVexaShareInstanceEv", true},
      {"_ZN5mavel10IVexaCloud24destroyVexaShareInstanceEv", true},
      // The app-directory helpers (zy_shim::getHomeDirectory() and kin).
      {"_ZN7zy_shim16getHomeDirectoryEv", true},
      {"_ZN7zy_shim21getDownloadsDirectoryEv", true},
      {"_ZN7zy_shim22GetSearchPathDirectoryENS_21NSSearchPathDirectoryE", true},
      // mav_logging::GetMinLogLevel(), an internal of the base layer.
      {"_ZN11mav_logging14GetMinLogLevelEv", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(c.exported, dlsym(sdk_, c.symbol) != nullptr);
  }
}

// A library with initial-exec thread-locals needs room in the static TLS
// block, which a process that loads it late may no longer have ("cannot
// allocate memory in static TLS block"). The linker marks such a library
// with DF_STATIC_TLS.
TEST_F(KoraSdkLibraryTest, NeedsNoStaticTlsBlock) {
  link_map* map = nullptr;
  ASSERT_EQ(0, dlinfo(sdk_, RTLD_DI_LINKMAP, &map)) << dlerror();
  ASSERT_NE(nullptr, map);
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_FLAGS) {
      EXPECT_EQ(0u, d->d_un.d_val & DF_STATIC_TLS);
    }
  }
}

// An app linked with the library records its SONAME, which carries the
// major version only: a later 2.x library still loads.
TEST_F(KoraSdkLibraryTest, NamesItselfByItsMajorVersion) {
  link_map* map = nullptr;
  ASSERT_EQ(0, dlinfo(sdk_, RTLD_DI_LINKMAP, &map)) << dlerror();
  ASSERT_NE(nullptr, map);
  const char* strings = nullptr;
  const char* soname = nullptr;
  ElfW(Xword) soname_at = 0;
  bool has_soname = false;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB)
      strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    if (d->d_tag == DT_SONAME) {
      soname_at = d->d_un.d_val;
      has_soname = true;
    }
  }
  ASSERT_TRUE(has_soname);
  ASSERT_NE(nullptr, strings);
  soname = strings + soname_at;
  EXPECT_STREQ(KORA_SDK_SONAME, soname);
}

// The faces answer before any workstation exists.
TEST_F(KoraSdkLibraryTest, CFacesAnswerBeforeTheInstance) {
  auto* version =
      reinterpret_cast<const char* (*)()>(dlsym(sdk_, "Kora_GetSDKVersion"));
  auto* add = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(
      dlsym(sdk_, "native_add"));
  auto* init =
      reinterpret_cast<intptr_t (*)(void*)>(dlsym(sdk_, "ffi_initDartApiDL"));
  ASSERT_NE(nullptr, version);
  ASSERT_NE(nullptr, add);
  ASSERT_NE(nullptr, init);
  EXPECT_EQ(nullptr, version());
  EXPECT_EQ(5, add(2, 3));
  EXPECT_EQ(-1, init(nullptr));
}

}  // namespace
