// The AMF0 decoder on arbitrary bytes, as the RTMP client and the FLV
// script tags use it: a run of unnamed values, object members, one
// property and a strict array. The first byte picks the form. A decode
// never consumes more than it was given, and a decoded tree is freed.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "sdk/live/common/net/rtmp/amf.h"
#include "sdk/live/common/stream_metadata.h"

using namespace mavel::live;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20))
    return 0;
  const uint8_t form = data[0] % 4;
  // An exact copy: a read past it is a heap overflow under ASan.
  const std::vector<char> bytes(data + 1, data + size);
  const char* p = bytes.empty() ? nullptr : bytes.data();
  const int n = static_cast<int>(bytes.size());
  AMFObject obj = {0, nullptr};
  int used = -1;
  if (form == 0 || form == 1) {
    used = ZyC_AMF_Decode(&obj, p, n, form == 1);
  } else if (form == 2) {
    AMFObjectProperty prop;
    used = ZyC_AMFProp_Decode(&prop, p, n, false);
    if (used >= 0)
      ZyC_AMF_AddProp(&obj, &prop);
    else
      ZyC_AMFProp_Reset(&prop);
  } else {
    used = ZyC_AMF_DecodeArray(&obj, p, n, 16, false);
  }
  if (used > n)
    abort();
  if (used >= 0) {
    std::map<std::string, std::string> map;
    ParseAMFObject(&map, &obj);
    // What was decoded encodes within a bounded buffer or refuses.
    std::vector<char> out(bytes.size() + 64);
    ZyC_AMF_Encode(&obj, out.data(), out.data() + out.size());
  }
  ZyC_AMF_Reset(&obj);
  return 0;
}
