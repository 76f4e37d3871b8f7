// Default options of the sanitizer runtimes for programs that run the
// Objective-C face, linked whole into them.
//
// libobjc keeps its class and method tables for the life of the process
// and drops the last pointers to some of them, so LeakSanitizer reports
// them; the runtime is built without frame pointers, so only the slow
// unwinder sees libobjc in those stacks and the one suppression matches. A
// leaked object of ours still shows (its stack starts in our code).
// ThreadSanitizer does not see the GNUstep libraries' own locking
// (uninstrumented), so its reports inside them are left out.

extern "C" {

const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

const char* __lsan_default_suppressions() {
  return "leak:libobjc.so\n";
}

const char* __tsan_default_suppressions() {
  return "deadlock:libobjc.so\n"
         "deadlock:libgnustep-base.so\n"
         "race:libobjc.so\n"
         "race:libgnustep-base.so\n";
}

}  // extern "C"
