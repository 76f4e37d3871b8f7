#include "base/mac/call_with_eh_frame.h"

#include <unwind.h>

extern "C" {

// The C++ runtime's own personality routine.
_Unwind_Reason_Code __gxx_personality_v0(int version,
                                         _Unwind_Action actions,
                                         _Unwind_Exception_Class cls,
                                         struct _Unwind_Exception* exception,
                                         struct _Unwind_Context* context);

// Plain names for the assembly below.
_Unwind_Reason_Code mav_base_mac_CxxPersonalityRoutine(
    int version,
    _Unwind_Action actions,
    _Unwind_Exception_Class exception_class,
    struct _Unwind_Exception* exception_object,
    struct _Unwind_Context* context) {
  return mav_base::mac::CxxPersonalityRoutine(version, actions, exception_class,
                                              exception_object, context);
}

void mav_base_mac_CallWithEHFrameTrampoline(void (*function)(void*),
                                            void* context);

}  // extern "C"

#if defined(__x86_64__)
// A compiler gives a C++ function the standard personality routine and no
// way to choose another, so the frame is written by hand: it calls
// function(context), and its unwind information names
// mav_base_mac_CxxPersonalityRoutine (through a pointer slot, encoding 0x9b:
// indirect, pc-relative, signed 4 bytes, as position-independent code
// needs). It has no handler table: a cleanup-phase unwind (thread
// cancellation) passes through it.
asm(R"(
  .pushsection .text.mav_base_mac_CallWithEHFrameTrampoline,"ax",@progbits
  .globl mav_base_mac_CallWithEHFrameTrampoline
  .hidden mav_base_mac_CallWithEHFrameTrampoline
  .type mav_base_mac_CallWithEHFrameTrampoline, @function
  .p2align 4
mav_base_mac_CallWithEHFrameTrampoline:
  .cfi_startproc
  .cfi_personality 0x9b, mav_base_mac_CxxPersonalityRoutineRef
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rdi, %rax
  movq %rsi, %rdi
  callq *%rax
  popq %rbp
  .cfi_def_cfa %rsp, 8
  retq
  .cfi_endproc
  .size mav_base_mac_CallWithEHFrameTrampoline, .-mav_base_mac_CallWithEHFrameTrampoline
  .popsection

  .pushsection .data.rel.ro.mav_base_mac_CxxPersonalityRoutineRef,"aw",@progbits
  .p2align 3
  .hidden mav_base_mac_CxxPersonalityRoutineRef
  .type mav_base_mac_CxxPersonalityRoutineRef, @object
  .size mav_base_mac_CxxPersonalityRoutineRef, 8
mav_base_mac_CxxPersonalityRoutineRef:
  .quad mav_base_mac_CxxPersonalityRoutine
  .popsection
)");
#else
// Elsewhere a noexcept frame: the process still terminates instead of
// unwinding into the caller, though the frames between the throw and this
// one may already have been unwound.
extern "C" void mav_base_mac_CallWithEHFrameTrampoline(void (*function)(void*),
                                                       void* context) {
  [function, context]() noexcept { function(context); }();
}
#endif

namespace mav_base {
namespace mac {

_Unwind_Reason_Code CxxPersonalityRoutine(
    int version,
    _Unwind_Action actions,
    _Unwind_Exception_Class exception_class,
    struct _Unwind_Exception* exception_object,
    struct _Unwind_Context* context) {
  // A failed search makes the runtime call std::terminate from the throw.
  if (actions & _UA_SEARCH_PHASE)
    return _URC_END_OF_STACK;
  return __gxx_personality_v0(version, actions, exception_class,
                              exception_object, context);
}

namespace internal {

void CallWithEHFrame(void (*function)(void* context), void* context) {
  mav_base_mac_CallWithEHFrameTrampoline(function, context);
}

}  // namespace internal

}  // namespace mac
}  // namespace mav_base
