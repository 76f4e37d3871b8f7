// A leak check in the middle of a test: what the objects made so far left
// behind (libobjc's own tables are suppressed by the face's sanitizer
// hooks). 0 in builds without LeakSanitizer.
#ifndef SDK_VEXA_OBJC_TEST_LEAK_CHECK_H_
#define SDK_VEXA_OBJC_TEST_LEAK_CHECK_H_

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_OBJC_TEST_HAS_LSAN 1
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace vexa_objc_test {

// Non-zero when unreachable blocks were found (they are printed).
inline int LeakedNow() {
#if defined(VEXA_OBJC_TEST_HAS_LSAN)
  return __lsan_do_recoverable_leak_check();
#else
  return 0;
#endif
}

}  // namespace vexa_objc_test

#endif  // SDK_VEXA_OBJC_TEST_LEAK_CHECK_H_
