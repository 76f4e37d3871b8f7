// SpinPause: the processor's hint that the caller is in a spin-wait loop,
// to be made between two looks at a value another thread is about to
// change. It saves power, and on a core shared by two hardware threads it
// gives the other one the core meanwhile. It never yields to the scheduler:
// a loop that calls it must stop after a bounded number of rounds and then
// block (a futex, a condition variable), and must not run while the caller
// holds a lock. Header-only, for the shims, for base (which links the
// shims but may not be linked by them) and for the encoder's workers. Any
// thread.
#ifndef SHIMS_CPU_SPIN_PAUSE_H_
#define SHIMS_CPU_SPIN_PAUSE_H_

namespace zy_shim {

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace zy_shim

#endif  // SHIMS_CPU_SPIN_PAUSE_H_
