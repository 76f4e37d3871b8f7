// amf-decode [--names] [--amf3] HEX: decodes the bytes as AMF0 values (with
// names: as object members) or, with --amf3, as one AMF3 object after its
// marker; one "prop depth=D name=N type=T value=V" line per property,
// depth-first, then "consumed=N" or "error=-1".
// amf-meta HEX: the metadata map of the decoded values, "KEY=VALUE" lines.
#include <stdio.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/live/common/net/rtmp/amf.h"
#include "sdk/live/common/stream_metadata.h"
#include "tools/kora-probe/live/live_commands.h"
#include "tools/kora-probe/udt_probe_util.h"

namespace kora_probe {

namespace {

using mavel::live::AMFObject;
using mavel::live::AMFObjectProperty;

// An AVal is a pointer with a length and need not end in a zero byte. A length of zero or less
// gives an empty string without touching the pointer.
std::string Text(const mavel::live::AVal& v) {
  return v.av_len > 0 ? std::string(v.av_val, v.av_len) : std::string();
}

// Prints an object's own line before its members, which follow one level deeper. A type without a
// case here prints as "null", though its number still shows in the type field.
void PrintObject(const AMFObject& obj, int depth) {
  for (int i = 0; i < obj.o_num; ++i) {
    const AMFObjectProperty& p = obj.o_props[i];
    std::ostringstream value;
    switch (p.p_type) {
      case mavel::live::AMF_NUMBER:
      case mavel::live::AMF_BOOLEAN:
      case mavel::live::AMF_DATE:
        // Numbers, booleans and dates are all read from the same numeric field.
        value << p.p_vu.p_number;
        break;
      case mavel::live::AMF_STRING:
        value << Text(p.p_vu.p_aval);
        break;
      case mavel::live::AMF_OBJECT:
        value << "object(" << p.p_vu.p_object.o_num << ")";
        break;
      default:
        value << "null";
        break;
    }
    printf("prop depth=%d name=%s type=%d value=%s\n", depth,
           Text(p.p_name).c_str(), static_cast<int>(p.p_type),
           value.str().c_str());
    if (p.p_type == mavel::live::AMF_OBJECT)
      PrintObject(p.p_vu.p_object, depth + 1);
  }
}

}  // namespace

int RunAmfDecode(const std::vector<std::string>& args) {
  bool names = false;
  bool amf3 = false;
  std::string hex;
  for (const std::string& a : args) {
    if (a == "--names")
      names = true;
    else if (a == "--amf3")
      amf3 = true;
    else if (hex.empty())
      hex = a;
    else
      return UsageError("amf-decode");
  }
  std::string bytes;
  if (!DecodeHexText(hex, &bytes))
    return UsageError("amf-decode");
  AMFObject obj = {0, nullptr};
  const int size = static_cast<int>(bytes.size());
  // Empty input is passed to the decoder as a null pointer with size 0.
  const char* data = bytes.empty() ? nullptr : bytes.data();
  // `names` goes to the AMF0 decoder alone; the AMF3 call passes a fixed true, so --names changes
  // nothing together with --amf3.
  const int used = amf3 ? mavel::live::ZyC_AMF3_Decode(&obj, data, size, true)
                        : mavel::live::ZyC_AMF_Decode(&obj, data, size, names);
  // The object is reset on this path too, because properties decoded before the error may already
  // be in it.
  if (used < 0) {
    printf("error=-1\n");
    mavel::live::ZyC_AMF_Reset(&obj);
    return 1;
  }
  // Must run before the reset, which clears the properties being printed.
  PrintObject(obj, 0);
  printf("consumed=%d\n", used);
  mavel::live::ZyC_AMF_Reset(&obj);
  return 0;
}

int RunAmfMeta(const std::vector<std::string>& args) {
  std::string bytes;
  if (args.size() != 1 || !DecodeHexText(args[0], &bytes))
    return UsageError("amf-meta");
  AMFObject obj = {0, nullptr};
  if (mavel::live::ZyC_AMF_Decode(&obj, bytes.data(),
                                  static_cast<int>(bytes.size()), false) < 0) {
    printf("error=-1\n");
    mavel::live::ZyC_AMF_Reset(&obj);
    return 1;
  }
  std::map<std::string, std::string> map;
  // The map holds its own strings, so the object can be reset before they are printed. Being a
  // std::map, it lists the keys in sorted order, not in stream order, and each key once.
  mavel::live::ParseAMFObject(&map, &obj);
  mavel::live::ZyC_AMF_Reset(&obj);
  for (const auto& [key, value] : map)
    printf("%s=%s\n", key.c_str(), value.c_str());
  return 0;
}

}  // namespace kora_probe
