/*
 * Compares two errors by value, and calls a clean-up block only when pointer and block are set.
 */
#include "video/mac/Utils/Common/oc_util.h"

namespace mavel {

bool NSErrorEqualToNSError(const zy_shim::NSError* a,
                           const zy_shim::NSError* b) {
  return a && b && a->domain == b->domain && a->code == b->code;
}

void ocutil_processCleanup(ocutil_cleanupBlock_t* block) {
  if (block && *block)
    (*block)();
}

}  // namespace mavel
