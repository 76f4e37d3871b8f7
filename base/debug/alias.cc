#include "base/debug/alias.h"

namespace mav_base {
namespace debug {

// noinline and the separate file keep the call, and with it the value, from
// being optimised away.
__attribute__((noinline)) void Alias(const void* var) {}

}  // namespace debug
}  // namespace mav_base
