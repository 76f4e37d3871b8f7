// MAV_CHECK_POINTER_OP: CHECK_op for pointers, used by the checked containers.
// The values are printed as addresses: with CHECK_op a pointer to a character
// or byte type would be printed as a C string, reading past a range that has
// no terminator.
#ifndef BASE_CONTAINERS_CHECK_POINTER_OP_H_
#define BASE_CONTAINERS_CHECK_POINTER_OP_H_

#include "base/logging.h"

#define MAV_CHECK_POINTER_OP(op, a, b)                                  \
  switch (0)                                                            \
  case 0:                                                               \
  default:                                                              \
    if ((a)op(b)) {                                                     \
    } else                                                              \
      ::mav_logging::LogMessageFatal(                                   \
          __FILE__, __LINE__, __func__,                                 \
          ::mav_logging::MakeCheckOpString(static_cast<const void*>(a), \
                                           static_cast<const void*>(b), \
                                           #a " " #op " " #b))          \
          .stream()

#define MAV_CHECK_POINTER_EQ(a, b) MAV_CHECK_POINTER_OP(==, a, b)
#define MAV_CHECK_POINTER_NE(a, b) MAV_CHECK_POINTER_OP(!=, a, b)
#define MAV_CHECK_POINTER_LE(a, b) MAV_CHECK_POINTER_OP(<=, a, b)

#endif  // BASE_CONTAINERS_CHECK_POINTER_OP_H_
