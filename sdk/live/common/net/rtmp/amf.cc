#include "sdk/live/common/net/rtmp/amf.h"

#include <stdlib.h>
#include <string.h>

#include "base/logging.h"

#define AMF_LOG(severity) LOG(severity) << "[amf] " << __func__ << ": "

namespace mavel {
namespace live {

namespace {

const AMFObjectProperty kInvalidProp = {{nullptr, 0}, AMF_INVALID, {0}, 0};
AMFObjectProperty g_invalid_prop = kInvalidProp;

int PropDecode(AMFObjectProperty* prop,
               const char* data,
               int size,
               bool names,
               int depth);
int ObjectDecode(AMFObject* obj,
                 const char* data,
                 int size,
                 bool names,
                 int depth);
int ArrayDecode(AMFObject* obj,
                const char* data,
                int size,
                int count,
                bool names,
                int depth);
int AMF3PropDecode(AMFObjectProperty* prop,
                   const char* data,
                   int size,
                   bool names,
                   int depth);
int AMF3ObjectDecode(AMFObject* obj,
                     const char* data,
                     int size,
                     bool marker,
                     int depth);

// Nesting past the limit: unlike other failures, recovery does not skip
// over it, so the whole decode fails without walking the rest.
constexpr int kTooDeep = -2;

int Public(int result) {
  return result < 0 ? -1 : result;
}

void ClearProp(AMFObjectProperty* prop) {
  *prop = kInvalidProp;
}

void AMF3CDReset(AMF3ClassDef* cd) {
  free(cd->cd_props);
  cd->cd_props = nullptr;
  cd->cd_num = 0;
}

}  // namespace

char* ZyC_AMF_EncodeInt16(char* output, char* outend, int16_t n) {
  if (!output || output + 2 > outend)
    return nullptr;
  output[1] = static_cast<char>(n & 0xff);
  output[0] = static_cast<char>((n >> 8) & 0xff);
  return output + 2;
}

char* ZyC_AMF_EncodeInt24(char* output, char* outend, int32_t n) {
  if (!output || output + 3 > outend)
    return nullptr;
  output[2] = static_cast<char>(n & 0xff);
  output[1] = static_cast<char>((n >> 8) & 0xff);
  output[0] = static_cast<char>((n >> 16) & 0xff);
  return output + 3;
}

char* ZyC_AMF_EncodeInt32(char* output, char* outend, int32_t n) {
  if (!output || output + 4 > outend)
    return nullptr;
  const uint32_t u = static_cast<uint32_t>(n);
  output[3] = static_cast<char>(u & 0xff);
  output[2] = static_cast<char>((u >> 8) & 0xff);
  output[1] = static_cast<char>((u >> 16) & 0xff);
  output[0] = static_cast<char>((u >> 24) & 0xff);
  return output + 4;
}

char* ZyC_AMF_EncodeString(char* output, char* outend, const AVal* str) {
  if (!output || !str || str->av_len < 0 ||
      outend - output < static_cast<int64_t>(str->av_len) + 5) {
    return nullptr;
  }
  if (str->av_len < 65536) {
    *output++ = AMF_STRING;
    output =
        ZyC_AMF_EncodeInt16(output, outend, static_cast<int16_t>(str->av_len));
  } else {
    *output++ = AMF_LONG_STRING;
    output = ZyC_AMF_EncodeInt32(output, outend, str->av_len);
  }
  if (str->av_len > 0)
    memcpy(output, str->av_val, str->av_len);
  return output + str->av_len;
}

char* ZyC_AMF_EncodeNumber(char* output, char* outend, double d) {
  if (!output || output + 9 > outend)
    return nullptr;
  *output++ = AMF_NUMBER;
  uint64_t bits;
  memcpy(&bits, &d, sizeof(bits));
  for (int i = 7; i >= 0; --i) {
    output[7 - i] = static_cast<char>((bits >> (i * 8)) & 0xff);
  }
  return output + 8;
}

char* ZyC_AMF_EncodeBoolean(char* output, char* outend, int b) {
  if (!output || output + 2 > outend)
    return nullptr;
  *output++ = AMF_BOOLEAN;
  *output++ = b ? 0x01 : 0x00;
  return output;
}

static char* EncodeName(char* output, char* outend, const AVal* name) {
  if (!output || !name || name->av_len < 0 ||
      output + 2 + name->av_len > outend) {
    return nullptr;
  }
  output =
      ZyC_AMF_EncodeInt16(output, outend, static_cast<int16_t>(name->av_len));
  if (name->av_len > 0)
    memcpy(output, name->av_val, name->av_len);
  return output + name->av_len;
}

char* ZyC_AMF_EncodeNamedString(char* output,
                                char* outend,
                                const AVal* name,
                                const AVal* value) {
  return ZyC_AMF_EncodeString(EncodeName(output, outend, name), outend, value);
}

char* ZyC_AMF_EncodeNamedNumber(char* output,
                                char* outend,
                                const AVal* name,
                                double d) {
  return ZyC_AMF_EncodeNumber(EncodeName(output, outend, name), outend, d);
}

char* ZyC_AMF_EncodeNamedBoolean(char* output,
                                 char* outend,
                                 const AVal* name,
                                 int b) {
  return ZyC_AMF_EncodeBoolean(EncodeName(output, outend, name), outend, b);
}

char* ZyC_AMFProp_Encode(const AMFObjectProperty* prop,
                         char* output,
                         char* outend) {
  if (!prop || !output || prop->p_type == AMF_INVALID)
    return nullptr;
  if (prop->p_type == AMF_NULL) {
    if (output + 1 >= outend)
      return nullptr;
    *output++ = AMF_NULL;
    return output;
  }
  if (output + prop->p_name.av_len + 3 >= outend)
    return nullptr;
  if (prop->p_name.av_len > 0) {
    output = EncodeName(output, outend, &prop->p_name);
    if (!output)
      return nullptr;
  }
  switch (prop->p_type) {
    case AMF_NUMBER:
      return ZyC_AMF_EncodeNumber(output, outend, prop->p_vu.p_number);
    case AMF_BOOLEAN:
      return ZyC_AMF_EncodeBoolean(output, outend, prop->p_vu.p_number != 0.0);
    case AMF_STRING:
      return ZyC_AMF_EncodeString(output, outend, &prop->p_vu.p_aval);
    case AMF_OBJECT:
      return ZyC_AMF_Encode(&prop->p_vu.p_object, output, outend);
    default:
      AMF_LOG(ERROR) << "invalid type. " << static_cast<int>(prop->p_type);
      return nullptr;
  }
}

char* ZyC_AMF_Encode(const AMFObject* obj, char* output, char* outend) {
  if (!obj || !output || outend - output <= 4)
    return nullptr;
  *output++ = AMF_OBJECT;
  for (int i = 0; i < obj->o_num; ++i) {
    char* next = ZyC_AMFProp_Encode(&obj->o_props[i], output, outend);
    if (!next) {
      AMF_LOG(ERROR) << "AMF_Encode - failed to encode property in index " << i;
      break;
    }
    output = next;
  }
  if (outend - output <= 3)
    return nullptr;
  return ZyC_AMF_EncodeInt24(output, outend, AMF_OBJECT_END);
}

uint16_t ZyC_AMF_DecodeInt16(const char* data) {
  if (!data)
    return 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(data);
  return static_cast<uint16_t>((c[0] << 8) | c[1]);
}

uint32_t ZyC_AMF_DecodeInt24(const char* data) {
  if (!data)
    return 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(data);
  return (static_cast<uint32_t>(c[0]) << 16) | (c[1] << 8) | c[2];
}

uint32_t ZyC_AMF_DecodeInt32(const char* data) {
  if (!data)
    return 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(data);
  return (static_cast<uint32_t>(c[0]) << 24) | (c[1] << 16) | (c[2] << 8) |
         c[3];
}

double ZyC_AMF_DecodeNumber(const char* data) {
  if (!data)
    return 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(data);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits = (bits << 8) | c[i];
  double d;
  memcpy(&d, &bits, sizeof(d));
  return d;
}

int ZyC_AMF_DecodeBoolean(const char* data) {
  return data && *data != 0;
}

void ZyC_AMF_DecodeString(const char* data, AVal* str) {
  str->av_len = ZyC_AMF_DecodeInt16(data);
  str->av_val = str->av_len > 0 ? data + 2 : nullptr;
  if (str->av_len == 0) {
    AMF_LOG(WARNING)
        << "amf decode string error, av_val is null, data maybe wrong";
  }
}

void ZyC_AMF_DecodeLongString(const char* data, AVal* str) {
  str->av_len = static_cast<int32_t>(ZyC_AMF_DecodeInt32(data));
  str->av_val = str->av_len > 0 ? data + 4 : nullptr;
  if (str->av_len <= 0) {
    str->av_len = 0;
    AMF_LOG(WARNING)
        << "amf decode long string error, av_val is null, data maybe wrong";
  }
}

namespace {

int PropDecode(AMFObjectProperty* prop,
               const char* data,
               int size,
               bool names,
               int depth) {
  ClearProp(prop);
  if (!data || size <= 0) {
    AMF_LOG(ERROR) << "Empty buffer/no buffer pointer!";
    return -1;
  }
  if (depth > kZyCAMFMaxDepth) {
    AMF_LOG(ERROR) << "nesting deeper than " << kZyCAMFMaxDepth;
    return kTooDeep;
  }
  const int original_size = size;
  if (names) {
    if (size < 4) {
      AMF_LOG(ERROR)
          << "Not enough data for decoding with name, less than 4 bytes!";
      return -1;
    }
    const int name_size = ZyC_AMF_DecodeInt16(data);
    if (name_size > size - 2) {
      AMF_LOG(ERROR) << "Name size out of range: namesize (" << name_size
                     << ") > len (" << size << ") - 2";
      return -1;
    }
    ZyC_AMF_DecodeString(data, &prop->p_name);
    size -= 2 + name_size;
    data += 2 + name_size;
  }
  if (size == 0)
    return -1;
  size--;
  prop->p_type = static_cast<AMFDataType>(static_cast<uint8_t>(*data++));
  switch (prop->p_type) {
    case AMF_NUMBER:
      if (size < 8)
        return -1;
      prop->p_vu.p_number = ZyC_AMF_DecodeNumber(data);
      size -= 8;
      break;
    case AMF_BOOLEAN:
      if (size < 1)
        return -1;
      prop->p_vu.p_number = ZyC_AMF_DecodeBoolean(data) ? 1.0 : 0.0;
      size--;
      break;
    case AMF_STRING: {
      if (size < 2)
        return -1;
      const int length = ZyC_AMF_DecodeInt16(data);
      if (size < length + 2)
        return -1;
      ZyC_AMF_DecodeString(data, &prop->p_vu.p_aval);
      size -= 2 + length;
      break;
    }
    case AMF_OBJECT: {
      const int n =
          ObjectDecode(&prop->p_vu.p_object, data, size, true, depth + 1);
      if (n < 0)
        return n;
      size -= n;
      break;
    }
    case AMF_MOVIECLIP:
    case AMF_OBJECT_END:
      return -1;
    case AMF_REFERENCE:
      AMF_LOG(ERROR) << "AMF_REFERENCE not supported!";
      return -1;
    case AMF_ECMA_ARRAY: {
      if (size < 4)
        return -1;
      size -= 4;
      // Typed first so that a reset frees what a failed decode kept.
      prop->p_type = AMF_OBJECT;
      const int n =
          ObjectDecode(&prop->p_vu.p_object, data + 4, size, true, depth + 1);
      if (n < 0)
        return n;
      size -= n;
      prop->p_type = AMF_OBJECT;
      break;
    }
    case AMF_STRICT_ARRAY: {
      if (size < 4)
        return -1;
      const uint32_t count = ZyC_AMF_DecodeInt32(data);
      size -= 4;
      prop->p_type = AMF_OBJECT;
      const int n =
          ArrayDecode(&prop->p_vu.p_object, data + 4, size,
                      static_cast<int>(count > 0x7fffffff ? 0x7fffffff : count),
                      false, depth + 1);
      if (n < 0)
        return n;
      size -= n;
      prop->p_type = AMF_OBJECT;
      break;
    }
    case AMF_DATE:
      if (size < 10)
        return -1;
      prop->p_vu.p_number = ZyC_AMF_DecodeNumber(data);
      prop->p_UTCoffset = static_cast<int16_t>(ZyC_AMF_DecodeInt16(data + 8));
      size -= 10;
      break;
    case AMF_LONG_STRING: {
      if (size < 4)
        return -1;
      const uint32_t length = ZyC_AMF_DecodeInt32(data);
      if (static_cast<int64_t>(size) < static_cast<int64_t>(length) + 4)
        return -1;
      ZyC_AMF_DecodeLongString(data, &prop->p_vu.p_aval);
      size -= 4 + static_cast<int>(length);
      prop->p_type = AMF_STRING;
      break;
    }
    case AMF_RECORDSET:
      AMF_LOG(ERROR) << "AMF_RECORDSET reserved!";
      return -1;
    case AMF_XML_DOC:
      AMF_LOG(ERROR) << "AMF_XML_DOC not supported!";
      return -1;
    case AMF_TYPED_OBJECT:
      AMF_LOG(ERROR) << "AMF_TYPED_OBJECT not supported!";
      return -1;
    case AMF_AVMPLUS: {
      prop->p_type = AMF_OBJECT;
      const int n =
          AMF3ObjectDecode(&prop->p_vu.p_object, data, size, true, depth + 1);
      if (n < 0)
        return n;
      size -= n;
      prop->p_type = AMF_OBJECT;
      break;
    }
    case AMF_NULL:
    case AMF_UNDEFINED:
    case AMF_UNSUPPORTED:
      prop->p_type = AMF_NULL;
      break;
    default:
      AMF_LOG(ERROR) << "unknown datatype " << static_cast<int>(prop->p_type);
      prop->p_type = AMF_INVALID;
      return -1;
  }
  return original_size - size;
}

int ObjectDecode(AMFObject* obj,
                 const char* data,
                 int size,
                 bool names,
                 int depth) {
  obj->o_num = 0;
  obj->o_props = nullptr;
  if (depth > kZyCAMFMaxDepth) {
    AMF_LOG(ERROR) << "nesting deeper than " << kZyCAMFMaxDepth;
    return kTooDeep;
  }
  const int original_size = size;
  bool error = false;
  int skipped = 0;
  while (size > 0) {
    if (size > 2 && ZyC_AMF_DecodeInt24(data) == AMF_OBJECT_END) {
      size -= 3;
      error = false;
      break;
    }
    if (error) {
      // Logged once per recovery: a line per skipped byte, at every level
      // of a nested object, made a few kilobytes of bad data take seconds.
      if (skipped++ == 0) {
        AMF_LOG(ERROR)
            << "DECODING ERROR, IGNORING BYTES UNTIL NEXT KNOWN PATTERN!";
      }
      size--;
      data++;
      continue;
    }
    AMFObjectProperty prop;
    const int n = PropDecode(&prop, data, size, names, depth);
    if (n == kTooDeep) {
      ZyC_AMFProp_Reset(&prop);
      return kTooDeep;
    }
    if (n < 0) {
      ZyC_AMFProp_Reset(&prop);
      error = true;
      continue;
    }
    size -= n;
    data += n;
    ZyC_AMF_AddProp(obj, &prop);
  }
  if (skipped > 0)
    AMF_LOG(ERROR) << "skipped " << skipped << " bytes";
  if (error)
    return -1;
  return original_size - size;
}

int ArrayDecode(AMFObject* obj,
                const char* data,
                int size,
                int count,
                bool names,
                int depth) {
  obj->o_num = 0;
  obj->o_props = nullptr;
  const int original_size = size;
  // A failed value ends the array: its position cannot advance past the
  // value, so counting on could only fail again, up to 2^32 times.
  while (count-- > 0) {
    if (size <= 0)
      return -1;
    AMFObjectProperty prop;
    const int n = PropDecode(&prop, data, size, names, depth);
    if (n < 0) {
      ZyC_AMFProp_Reset(&prop);
      return n;
    }
    size -= n;
    data += n;
    ZyC_AMF_AddProp(obj, &prop);
  }
  return original_size - size;
}

int AMF3PropDecode(AMFObjectProperty* prop,
                   const char* data,
                   int size,
                   bool names,
                   int depth) {
  ClearProp(prop);
  if (!data || size < 1) {
    AMF_LOG(ERROR) << "empty buffer/no buffer pointer!";
    return -1;
  }
  const int original_size = size;
  if (names) {
    AVal name;
    const int n = ZyC_AMF3_ReadString(data, size, &name);
    if (n < 0)
      return -1;
    size -= n;
    data += n;
    if (size < 1)
      return -1;
    prop->p_name = name;
  }
  const uint8_t type = static_cast<uint8_t>(*data++);
  size--;
  switch (type) {
    case AMF3_UNDEFINED:
    case AMF3_NULL:
      prop->p_type = AMF_NULL;
      break;
    case AMF3_FALSE:
      prop->p_type = AMF_BOOLEAN;
      prop->p_vu.p_number = 0.0;
      break;
    case AMF3_TRUE:
      prop->p_type = AMF_BOOLEAN;
      prop->p_vu.p_number = 1.0;
      break;
    case AMF3_INTEGER: {
      int32_t value = 0;
      const int n = ZyC_AMF3_ReadInteger(data, size, &value);
      if (n < 0)
        return -1;
      size -= n;
      prop->p_type = AMF_NUMBER;
      prop->p_vu.p_number = value;
      break;
    }
    case AMF3_DOUBLE:
      if (size < 8)
        return -1;
      prop->p_type = AMF_NUMBER;
      prop->p_vu.p_number = ZyC_AMF_DecodeNumber(data);
      size -= 8;
      break;
    case AMF3_STRING: {
      const int n = ZyC_AMF3_ReadString(data, size, &prop->p_vu.p_aval);
      if (n < 0)
        return -1;
      size -= n;
      prop->p_type = AMF_STRING;
      break;
    }
    case AMF3_DATE: {
      int32_t header = 0;
      const int n = ZyC_AMF3_ReadInteger(data, size, &header);
      if (n < 0)
        return -1;
      size -= n;
      data += n;
      prop->p_type = AMF_NUMBER;
      if ((header & 1) == 0) {
        AMF_LOG(ERROR) << "AMF3_DATE reference: " << (header >> 1)
                       << ", not supported!";
        prop->p_vu.p_number = 0;
        break;
      }
      if (size < 8)
        return -1;
      prop->p_vu.p_number = ZyC_AMF_DecodeNumber(data);
      size -= 8;
      break;
    }
    case AMF3_OBJECT: {
      prop->p_type = AMF_OBJECT;
      const int n =
          AMF3ObjectDecode(&prop->p_vu.p_object, data, size, false, depth + 1);
      if (n < 0)
        return n;
      size -= n;
      prop->p_type = AMF_OBJECT;
      break;
    }
    default:
      AMF_LOG(ERROR) << "AMF3 unknown/unsupported datatype "
                     << static_cast<int>(type);
      prop->p_type = AMF_INVALID;
      return -1;
  }
  return original_size - size;
}

int AMF3ObjectDecode(AMFObject* obj,
                     const char* data,
                     int size,
                     bool marker,
                     int depth) {
  obj->o_num = 0;
  obj->o_props = nullptr;
  if (depth > kZyCAMFMaxDepth) {
    AMF_LOG(ERROR) << "nesting deeper than " << kZyCAMFMaxDepth;
    return kTooDeep;
  }
  const int original_size = size;
  if (marker) {
    if (size < 1)
      return -1;
    if (static_cast<uint8_t>(*data) != AMF3_OBJECT) {
      AMF_LOG(ERROR) << "AMF3 Object encapsulated in AMF stream does not "
                        "start with AMF3_OBJECT!";
    }
    data++;
    size--;
  }
  int32_t header = 0;
  int n = ZyC_AMF3_ReadInteger(data, size, &header);
  if (n < 0)
    return -1;
  data += n;
  size -= n;
  if ((header & 1) == 0) {
    // An object reference: not followed, an empty object.
    return original_size - size;
  }
  AMF3ClassDef cd = {{nullptr, 0}, 0, 0, 0, nullptr};
  const int32_t class_bits = header >> 1;
  if (class_bits & 1) {
    cd.cd_externalizable = (class_bits & 2) != 0;
    cd.cd_dynamic = (class_bits & 4) != 0;
    const int32_t members = class_bits >> 3;
    n = ZyC_AMF3_ReadString(data, size, &cd.cd_name);
    if (n < 0)
      return -1;
    data += n;
    size -= n;
    for (int32_t i = 0; i < members; ++i) {
      AVal member;
      n = size > 0 ? ZyC_AMF3_ReadString(data, size, &member) : -1;
      if (n < 0) {
        AMF_LOG(ERROR) << "invalid class encoding!";
        AMF3CDReset(&cd);
        return -1;
      }
      data += n;
      size -= n;
      ZyC_AMF3CD_AddProp(&cd, &member);
    }
  }
  if (cd.cd_externalizable) {
    AMFObjectProperty prop;
    n = AMF3PropDecode(&prop, data, size, false, depth);
    if (n < 0) {
      ZyC_AMFProp_Reset(&prop);
      AMF3CDReset(&cd);
      ZyC_AMF_Reset(obj);
      return n;
    }
    data += n;
    size -= n;
    ZyC_AMF_AddProp(obj, &prop);
  } else {
    for (int32_t i = 0; i < cd.cd_num; ++i) {
      AMFObjectProperty prop;
      n = AMF3PropDecode(&prop, data, size, false, depth);
      if (n < 0) {
        AMF_LOG(ERROR) << "failed to decode AMF3 property!";
        ZyC_AMFProp_Reset(&prop);
        AMF3CDReset(&cd);
        ZyC_AMF_Reset(obj);
        return n;
      }
      prop.p_name = cd.cd_props[i];
      data += n;
      size -= n;
      ZyC_AMF_AddProp(obj, &prop);
    }
    if (cd.cd_dynamic) {
      while (size > 0) {
        AVal name;
        n = ZyC_AMF3_ReadString(data, size, &name);
        if (n < 0)
          break;
        data += n;
        size -= n;
        if (name.av_len <= 0)
          break;
        AMFObjectProperty prop;
        n = AMF3PropDecode(&prop, data, size, false, depth);
        if (n < 0) {
          AMF_LOG(ERROR) << "failed to decode AMF3 property!";
          ZyC_AMFProp_Reset(&prop);
          AMF3CDReset(&cd);
          ZyC_AMF_Reset(obj);
          return n;
        }
        prop.p_name = name;
        data += n;
        size -= n;
        ZyC_AMF_AddProp(obj, &prop);
      }
    }
  }
  AMF3CDReset(&cd);
  return original_size - size;
}

}  // namespace

int ZyC_AMFProp_Decode(AMFObjectProperty* prop,
                       const char* data,
                       int size,
                       bool names) {
  return Public(PropDecode(prop, data, size, names, 0));
}

int ZyC_AMF_Decode(AMFObject* obj, const char* data, int size, bool names) {
  return Public(ObjectDecode(obj, data, size, names, 0));
}

int ZyC_AMF_DecodeArray(AMFObject* obj,
                        const char* data,
                        int size,
                        int count,
                        bool names) {
  return Public(ArrayDecode(obj, data, size, count, names, 0));
}

int ZyC_AMF3Prop_Decode(AMFObjectProperty* prop,
                        const char* data,
                        int size,
                        bool names) {
  return Public(AMF3PropDecode(prop, data, size, names, 0));
}

int ZyC_AMF3_Decode(AMFObject* obj, const char* data, int size, bool marker) {
  return Public(AMF3ObjectDecode(obj, data, size, marker, 0));
}

int ZyC_AMF3_ReadInteger(const char* data, int size, int32_t* value) {
  const unsigned char* c = reinterpret_cast<const unsigned char*>(data);
  int32_t v = 0;
  int i = 0;
  while (i < 3) {
    if (i >= size)
      return -1;
    v = (v << 7) | (c[i] & 0x7f);
    if (!(c[i] & 0x80))
      break;
    ++i;
  }
  if (i == 3) {
    if (i >= size)
      return -1;
    v = (v << 8) | c[3];
  }
  if (v >= 0x10000000)
    v -= 0x20000000;
  *value = v;
  return i + 1;
}

int ZyC_AMF3_ReadString(const char* data, int size, AVal* str) {
  str->av_val = nullptr;
  str->av_len = 0;
  int32_t header = 0;
  const int n = ZyC_AMF3_ReadInteger(data, size, &header);
  if (n < 0)
    return -1;
  if ((header & 1) == 0) {
    AMF_LOG(WARNING) << "string reference, index: " << (header >> 1)
                     << ", not supported, ignoring!";
    return n;
  }
  const int32_t length = header >> 1;
  if (length < 0 || length > size - n)
    return -1;
  str->av_val = length > 0 ? data + n : nullptr;
  str->av_len = length;
  return n + length;
}

void ZyC_AMF_AddProp(AMFObject* obj, const AMFObjectProperty* prop) {
  if (!(obj->o_num & 0x0f)) {
    void* grown =
        realloc(obj->o_props, (obj->o_num + 16) * sizeof(AMFObjectProperty));
    CHECK(grown);
    obj->o_props = static_cast<AMFObjectProperty*>(grown);
  }
  memcpy(&obj->o_props[obj->o_num++], prop, sizeof(AMFObjectProperty));
}

int ZyC_AMF_CountProp(const AMFObject* obj) {
  return obj->o_num;
}

AMFObjectProperty* ZyC_AMF_GetProp(AMFObject* obj,
                                   const AVal* name,
                                   int index) {
  if (index >= 0) {
    if (index < obj->o_num)
      return &obj->o_props[index];
  } else if (name) {
    for (int n = 0; n < obj->o_num; ++n) {
      const AVal& p = obj->o_props[n].p_name;
      if (p.av_len == name->av_len &&
          (p.av_len == 0 || !memcmp(p.av_val, name->av_val, p.av_len))) {
        return &obj->o_props[n];
      }
    }
  }
  g_invalid_prop = kInvalidProp;
  return &g_invalid_prop;
}

void ZyC_AMF_Reset(AMFObject* obj) {
  for (int n = 0; n < obj->o_num; ++n)
    ZyC_AMFProp_Reset(&obj->o_props[n]);
  free(obj->o_props);
  obj->o_props = nullptr;
  obj->o_num = 0;
}

AMFDataType ZyC_AMFProp_GetType(const AMFObjectProperty* prop) {
  return prop->p_type;
}

void ZyC_AMFProp_GetName(const AMFObjectProperty* prop, AVal* name) {
  *name = prop->p_name;
}

double ZyC_AMFProp_GetNumber(const AMFObjectProperty* prop) {
  return prop->p_vu.p_number;
}

int ZyC_AMFProp_GetBoolean(const AMFObjectProperty* prop) {
  return prop->p_vu.p_number != 0;
}

void ZyC_AMFProp_GetString(const AMFObjectProperty* prop, AVal* str) {
  if (prop->p_type == AMF_STRING)
    *str = prop->p_vu.p_aval;
  else
    *str = AVal{nullptr, 0};
}

void ZyC_AMFProp_GetObject(const AMFObjectProperty* prop, AMFObject* obj) {
  if (prop->p_type == AMF_OBJECT)
    *obj = prop->p_vu.p_object;
  else
    *obj = AMFObject{0, nullptr};
}

int ZyC_AMFProp_IsValid(const AMFObjectProperty* prop) {
  return prop->p_type != AMF_INVALID;
}

void ZyC_AMFProp_Reset(AMFObjectProperty* prop) {
  if (prop->p_type == AMF_OBJECT)
    ZyC_AMF_Reset(&prop->p_vu.p_object);
  ClearProp(prop);
}

void ZyC_AMF3CD_AddProp(AMF3ClassDef* cd, const AVal* prop) {
  if (!(cd->cd_num & 0x0f)) {
    void* grown = realloc(cd->cd_props, (cd->cd_num + 16) * sizeof(AVal));
    CHECK(grown);
    cd->cd_props = static_cast<AVal*>(grown);
  }
  cd->cd_props[cd->cd_num++] = *prop;
}

AVal* ZyC_AMF3CD_GetProp(AMF3ClassDef* cd, int idx) {
  static AVal empty = {nullptr, 0};
  if (idx < 0 || idx >= cd->cd_num) {
    empty = AVal{nullptr, 0};
    return &empty;
  }
  return &cd->cd_props[idx];
}

}  // namespace live
}  // namespace mavel
