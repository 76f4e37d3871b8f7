// Limits shared by the JSON reader and writer.
#ifndef BASE_JSON_JSON_COMMON_H_
#define BASE_JSON_JSON_COMMON_H_

namespace mav_base {
namespace internal {

// The deepest nesting the reader accepts and the writer writes; callers may
// ask for less, never for more.
constexpr int kAbsoluteMaxDepth = 200;

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_JSON_JSON_COMMON_H_
