// The RTMP aggregate walk shared by the session and the connection: every
// sub-tag it passes on must lie inside the message, and the walk must end.
// The input is the aggregate message's body.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "sdk/live/common/net/rtmp/rtmp_aggregate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mavel::live::AggregateTag;
  const uint8_t* const end = data + size;
  size_t tags = 0;
  mavel::live::WalkAggregate(data, size, [&](const AggregateTag& tag) {
    if (tag.body < data + 11 || tag.body > end ||
        static_cast<size_t>(end - tag.body) < size_t{tag.size} + 4) {
      abort();
    }
    ++tags;
  });
  // Each sub-tag takes 15 bytes at least.
  if (tags > size / 15)
    abort();
  return 0;
}
