// libx265 keeps some of the memory of an encoder it opened (its frame
// filters) past the encoder's close. It is the library's, not the
// session's; the leak checker skips stacks through it.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
