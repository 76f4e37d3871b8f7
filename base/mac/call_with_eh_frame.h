// mac::CallWithEHFrame: runs a callback inside a frame that no exception
// gets through. The run-loop message pump wraps each of its source and
// observer callbacks in it: an exception thrown by a callback then ends the
// process at the throw, with the throwing stack intact for the crash report,
// instead of unwinding through the run loop's own frames. Stateless; use on
// any thread.
#ifndef BASE_MAC_CALL_WITH_EH_FRAME_H_
#define BASE_MAC_CALL_WITH_EH_FRAME_H_

#include <unwind.h>

#include <memory>
#include <type_traits>

namespace mav_base {
namespace mac {

// The personality routine of that frame: "end of stack" while an exception
// searches for a handler (so the search fails and the runtime terminates at
// the throw), the standard C++ routine otherwise.
_Unwind_Reason_Code CxxPersonalityRoutine(
    int version,
    _Unwind_Action actions,
    _Unwind_Exception_Class exception_class,
    struct _Unwind_Exception* exception_object,
    struct _Unwind_Context* context);

namespace internal {

// Calls function(context) inside the frame.
void CallWithEHFrame(void (*function)(void* context), void* context);

}  // namespace internal

// Runs `block`, a callable taking no arguments. Exceptions thrown and caught
// inside it behave as usual.
template <typename Block>
void CallWithEHFrame(Block&& block) {
  using BlockType = std::remove_reference_t<Block>;
  internal::CallWithEHFrame(
      [](void* context) { (*static_cast<BlockType*>(context))(); },
      const_cast<void*>(static_cast<const void*>(std::addressof(block))));
}

}  // namespace mac
}  // namespace mav_base

#endif  // BASE_MAC_CALL_WITH_EH_FRAME_H_
