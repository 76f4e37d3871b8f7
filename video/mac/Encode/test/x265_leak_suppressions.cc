// libx265, under the hardware encoder's session stand-in, keeps some of the
// memory of an encoder it opened past the encoder's close. It is the
// library's; the leak checker skips stacks through it.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
