// Suppressions of the sanitizer runtimes for programs that run the
// Objective-C face, linked whole into them.
//
// libobjc keeps its class and method tables for the life of the process
// and drops the last pointers to some of them, so LeakSanitizer reports
// them: one suppression for the runtime's module. The runtime is built
// without frame pointers, so that suppression sees every such stack only
// with the slow unwinder (fast_unwind_on_malloc=0, which the face's tests
// set); a leaked object of ours still shows, its stack starting in our
// code. libx265, under the compression session stand-in, keeps some memory
// of every encoder it opened; that is the library's too. ThreadSanitizer does
// not see the GNUstep libraries' own locking (they are not instrumented), so
// its reports inside them are left out.

extern "C" {

const char* __lsan_default_options() {
  return "print_suppressions=0";
}

const char* __lsan_default_suppressions() {
  return "leak:libobjc.so\n"
         "leak:libx265.so\n";
}

const char* __tsan_default_suppressions() {
  return "deadlock:libobjc.so\n"
         "deadlock:libgnustep-base.so\n"
         "race:libobjc.so\n"
         "race:libgnustep-base.so\n";
}

}  // extern "C"
