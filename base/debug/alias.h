// debug::Alias: keeps a local value in a crash dump. The compiler cannot see
// through the call (it lives in another translation unit), so the value must
// be in memory when it is made. Safe on any thread.
#ifndef BASE_DEBUG_ALIAS_H_
#define BASE_DEBUG_ALIAS_H_

namespace mav_base {
namespace debug {

// Does nothing.
void Alias(const void* var);

}  // namespace debug
}  // namespace mav_base

#endif  // BASE_DEBUG_ALIAS_H_
