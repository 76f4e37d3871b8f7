// The AMF0 value codec of the RTMP client, with AMF3 objects accepted
// inside AMF0 data: big-endian integer and number helpers, encoders for
// what the client sends and decoders that turn a command or metadata
// message into a tree of properties.
//
// C-style free functions over plain records. Decoded strings point into
// the buffer they were decoded from, so a tree lives no longer than that
// buffer; property arrays are owned by their object and freed by
// ZyC_AMF_Reset. Stateless; any thread, one tree per caller.
//
// Decoders never read past the size they are given and refuse nesting
// deeper than kZyCAMFMaxDepth objects with -1.
#ifndef SDK_LIVE_COMMON_NET_RTMP_AMF_H_
#define SDK_LIVE_COMMON_NET_RTMP_AMF_H_

#include <stdint.h>

namespace mavel {
namespace live {

enum AMFDataType : uint8_t {
  AMF_NUMBER = 0,
  AMF_BOOLEAN = 1,
  AMF_STRING = 2,
  AMF_OBJECT = 3,
  AMF_MOVIECLIP = 4,
  AMF_NULL = 5,
  AMF_UNDEFINED = 6,
  AMF_REFERENCE = 7,
  AMF_ECMA_ARRAY = 8,
  AMF_OBJECT_END = 9,
  AMF_STRICT_ARRAY = 10,
  AMF_DATE = 11,
  AMF_LONG_STRING = 12,
  AMF_UNSUPPORTED = 13,
  AMF_RECORDSET = 14,
  AMF_XML_DOC = 15,
  AMF_TYPED_OBJECT = 16,
  AMF_AVMPLUS = 17,
  AMF_INVALID = 0xff,
};

enum AMF3DataType : uint8_t {
  AMF3_UNDEFINED = 0,
  AMF3_NULL = 1,
  AMF3_FALSE = 2,
  AMF3_TRUE = 3,
  AMF3_INTEGER = 4,
  AMF3_DOUBLE = 5,
  AMF3_STRING = 6,
  AMF3_XML_DOC = 7,
  AMF3_DATE = 8,
  AMF3_ARRAY = 9,
  AMF3_OBJECT = 10,
  AMF3_XML = 11,
  AMF3_BYTE_ARRAY = 12,
};

constexpr int kZyCAMFMaxDepth = 64;

// A byte string that is not owned.
struct AVal {
  const char* av_val;
  int32_t av_len;
};

struct AMFObjectProperty;

struct AMFObject {
  int32_t o_num;
  AMFObjectProperty* o_props;
};

struct AMFObjectProperty {
  AVal p_name;
  AMFDataType p_type;
  union {
    double p_number;
    AVal p_aval;
    AMFObject p_object;
  } p_vu;
  int16_t p_UTCoffset;
};

struct AMF3ClassDef {
  AVal cd_name;
  char cd_externalizable;
  char cd_dynamic;
  int32_t cd_num;
  AVal* cd_props;
};

// Encoders: return the position after what they wrote, or null when it
// does not fit before `outend`.
char* ZyC_AMF_EncodeInt16(char* output, char* outend, int16_t n);
char* ZyC_AMF_EncodeInt24(char* output, char* outend, int32_t n);
char* ZyC_AMF_EncodeInt32(char* output, char* outend, int32_t n);
char* ZyC_AMF_EncodeString(char* output, char* outend, const AVal* str);
char* ZyC_AMF_EncodeNumber(char* output, char* outend, double d);
char* ZyC_AMF_EncodeBoolean(char* output, char* outend, int b);
char* ZyC_AMF_EncodeNamedString(char* output,
                                char* outend,
                                const AVal* name,
                                const AVal* value);
char* ZyC_AMF_EncodeNamedNumber(char* output,
                                char* outend,
                                const AVal* name,
                                double d);
char* ZyC_AMF_EncodeNamedBoolean(char* output,
                                 char* outend,
                                 const AVal* name,
                                 int b);
char* ZyC_AMFProp_Encode(const AMFObjectProperty* prop,
                         char* output,
                         char* outend);
char* ZyC_AMF_Encode(const AMFObject* obj, char* output, char* outend);

// Fixed-size readers; the caller checks the room. 0 for a null pointer.
uint16_t ZyC_AMF_DecodeInt16(const char* data);
uint32_t ZyC_AMF_DecodeInt24(const char* data);
uint32_t ZyC_AMF_DecodeInt32(const char* data);
double ZyC_AMF_DecodeNumber(const char* data);
int ZyC_AMF_DecodeBoolean(const char* data);
void ZyC_AMF_DecodeString(const char* data, AVal* str);
void ZyC_AMF_DecodeLongString(const char* data, AVal* str);

// Decoders: the bytes consumed, or -1.
int ZyC_AMFProp_Decode(AMFObjectProperty* prop,
                       const char* data,
                       int size,
                       bool names);
int ZyC_AMF_Decode(AMFObject* obj, const char* data, int size, bool names);
int ZyC_AMF_DecodeArray(AMFObject* obj,
                        const char* data,
                        int size,
                        int count,
                        bool names);
int ZyC_AMF3Prop_Decode(AMFObjectProperty* prop,
                        const char* data,
                        int size,
                        bool names);
int ZyC_AMF3_Decode(AMFObject* obj, const char* data, int size, bool marker);
// The 29-bit variable integer; the bytes used (1 to 4), or -1 when `size`
// ends first.
int ZyC_AMF3_ReadInteger(const char* data, int size, int32_t* value);
// An inline string or a (not followed) reference; the bytes used or -1.
int ZyC_AMF3_ReadString(const char* data, int size, AVal* str);

void ZyC_AMF_AddProp(AMFObject* obj, const AMFObjectProperty* prop);
int ZyC_AMF_CountProp(const AMFObject* obj);
// By index when `index` >= 0, else the first property named `name`; the
// shared invalid property when there is none.
AMFObjectProperty* ZyC_AMF_GetProp(AMFObject* obj, const AVal* name, int index);
void ZyC_AMF_Reset(AMFObject* obj);

AMFDataType ZyC_AMFProp_GetType(const AMFObjectProperty* prop);
void ZyC_AMFProp_GetName(const AMFObjectProperty* prop, AVal* name);
double ZyC_AMFProp_GetNumber(const AMFObjectProperty* prop);
int ZyC_AMFProp_GetBoolean(const AMFObjectProperty* prop);
void ZyC_AMFProp_GetString(const AMFObjectProperty* prop, AVal* str);
void ZyC_AMFProp_GetObject(const AMFObjectProperty* prop, AMFObject* obj);
int ZyC_AMFProp_IsValid(const AMFObjectProperty* prop);
void ZyC_AMFProp_Reset(AMFObjectProperty* prop);

void ZyC_AMF3CD_AddProp(AMF3ClassDef* cd, const AVal* prop);
AVal* ZyC_AMF3CD_GetProp(AMF3ClassDef* cd, int idx);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_AMF_H_
