// Whether the build runs under a sanitizer, for code that has to behave
// differently there (tests whose failure a sanitizer reports first, loads
// sized down for ThreadSanitizer). g++ defines __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__; clang answers __has_feature instead.
#ifndef BASE_SANITIZER_FLAGS_H_
#define BASE_SANITIZER_FLAGS_H_

#if defined(__has_feature)
#define MAV_HAS_FEATURE(x) __has_feature(x)
#else
#define MAV_HAS_FEATURE(x) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || MAV_HAS_FEATURE(address_sanitizer)
#define MAV_ASAN_IS_ON() 1
#else
#define MAV_ASAN_IS_ON() 0
#endif

#if defined(__SANITIZE_THREAD__) || MAV_HAS_FEATURE(thread_sanitizer)
#define MAV_TSAN_IS_ON() 1
#else
#define MAV_TSAN_IS_ON() 0
#endif

#endif  // BASE_SANITIZER_FLAGS_H_
