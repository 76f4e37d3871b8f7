// The face's tests unwind slowly on every allocation, so that the leak
// suppression of libobjc sees the runtime's frames (objc_sanitizer_hooks.cc).
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
