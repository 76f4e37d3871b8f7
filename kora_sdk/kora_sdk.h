// The C entry points of libkora_sdk.so, the whole SDK as one shared library,
// for apps that link it and hosts that load it at run time (dlopen) and
// call it through a C interface. Each may be called on any thread. The library also exports the
// workstation's C API (platform/kora_c_api.h), its Flutter face
// (platform/flutter/ffi/kora_ffi.h) and the main-queue drain of C and Dart
// hosts (shims/dispatch/zy_dispatch_c.h).
#ifndef KORA_SDK_KORA_SDK_H_
#define KORA_SDK_KORA_SDK_H_

#define KORA_SDK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// The SDK's version text, "11.0.0.14127"; static storage, never freed.
KORA_SDK_EXPORT const char* koraGetSDKVersion(void);
// The version as c0 << 24 | c1 << 20 | c2 << 16 | c3.
KORA_SDK_EXPORT int koraGetSDKIntVersion(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // KORA_SDK_KORA_SDK_H_
