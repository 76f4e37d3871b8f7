// sofia-sip 1.12 keeps memory of its own at the end of a test: the TLS
// context of a TLS transport outlives the transport, and a stack whose
// transport cannot bind leaves its agent behind. Neither is the layer's; the
// leak checker is told to skip stacks through the library, which it can see
// only with the full unwinder (sofia has no frame pointers).
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsofia-sip-ua.so\n";
}
