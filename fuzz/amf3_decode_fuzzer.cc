// The AMF3 decoder on arbitrary bytes: one object with or without its
// marker (first byte, bit 0) or one value with a name (bit 1). A decode
// never consumes more than it was given.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "sdk/live/common/net/rtmp/amf.h"

using namespace mavel::live;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20))
    return 0;
  const uint8_t form = data[0];
  const std::vector<char> bytes(data + 1, data + size);
  const char* p = bytes.empty() ? nullptr : bytes.data();
  const int n = static_cast<int>(bytes.size());
  int used;
  if (form & 2) {
    AMFObjectProperty prop;
    used = ZyC_AMF3Prop_Decode(&prop, p, n, true);
    ZyC_AMFProp_Reset(&prop);
  } else {
    AMFObject obj = {0, nullptr};
    used = ZyC_AMF3_Decode(&obj, p, n, form & 1);
    ZyC_AMF_Reset(&obj);
  }
  if (used > n)
    abort();
  return 0;
}
