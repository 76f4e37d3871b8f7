#include "codec/h264_encoder/nal_unit.h"

#include <string.h>

namespace Qv264Enc {
namespace {

void WriteFfRun(TagBitStringAux* bs, int32_t value) {
  while (value >= 255) {
    BsWriteBits(bs, 8, 0xff);
    value -= 255;
  }
  BsWriteBits(bs, 8, static_cast<uint32_t>(value));
}

}  // namespace

void QvsLoadNal(TagQvsNalRaw* nal,
                const TagBitStringAux* bs,
                EQvsNalUnitType type,
                uint8_t ref_idc) {
  memset(&nal->sNalExt, 0, sizeof(nal->sNalExt));
  nal->sNalExt.eNalUnitType = type;
  nal->sNalExt.uiNalRefIdc = ref_idc;
  nal->iStartPos = BsGetBytePos(bs);
  nal->pRawData = bs->pStartBuf + nal->iStartPos;
  nal->iPayloadSize = 0;
}

void QvsUnloadNal(TagQvsNalRaw* nal, const TagBitStringAux* bs) {
  nal->iPayloadSize = BsGetBytePos(bs) - nal->iStartPos;
}

int32_t QvsEncodeNal(const TagQvsNalRaw* nal,
                     const TagNalUnitHeaderExt* ext,
                     int32_t room,
                     uint8_t* dst,
                     int32_t* out_len) {
  const EQvsNalUnitType type = nal->sNalExt.eNalUnitType;
  const bool has_ext =
      type == NAL_UNIT_PREFIX || type == NAL_UNIT_CODED_SLICE_EXT;
  const int64_t size =
      static_cast<int64_t>(has_ext ? 7 : 4) + nal->iPayloadSize;
  if (size < 0)
    return kNalEncodeBadSize;
  if (room < (size + 1) + (size + 1) / 2)
    return kNalEncodeNoRoom;

  uint8_t* p = dst;
  *p++ = 0;
  *p++ = 0;
  *p++ = 0;
  *p++ = 1;
  *p++ =
      static_cast<uint8_t>((nal->sNalExt.uiNalRefIdc & 3) << 5 | (type & 0x1f));
  if (has_ext) {
    const bool idr = ext && ext->bIdrFlag;
    const uint8_t did = ext ? ext->uiDependencyId & 7 : 0;
    const uint8_t tid = ext ? ext->uiTemporalId & 7 : 0;
    const bool discardable = ext && ext->bDiscardableFlag;
    *p++ = static_cast<uint8_t>(0x80 | (idr ? 0x40 : 0));
    *p++ = static_cast<uint8_t>(0x80 | did << 4);
    *p++ = static_cast<uint8_t>(tid << 5 | (discardable ? 0x08 : 0) | 0x07);
  }
  // Eight bytes at a time while no zero byte is pending or among them
  // (most of a coded slice): nothing to escape, copied as they are; else
  // byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint8_t* raw = nal->pRawData;
  const int32_t payload = nal->iPayloadSize;
  int32_t zeros = 0;
  int32_t i = 0;
  while (i < payload) {
    if (zeros == 0 && payload - i >= 8) {
      uint64_t word;
      memcpy(&word, raw + i, 8);
      if (((word - kOnes) & ~word & kHighs) == 0) {
        memcpy(p, &word, 8);
        p += 8;
        i += 8;
        continue;
      }
    }
    const uint8_t b = raw[i++];
    if (zeros == 2 && b <= 3) {
      *p++ = 3;
      zeros = 0;
    }
    *p++ = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  *out_len = static_cast<int32_t>(p - dst);
  return kNalEncodeOk;
}

void QvsWriteSEI(TagBitStringAux* bs,
                 const uint8_t* payload,
                 int32_t size,
                 int32_t payload_type) {
  WriteFfRun(bs, payload_type);
  WriteFfRun(bs, size);
  for (int32_t i = 0; i < size; ++i)
    BsWriteBits(bs, 8, payload[i]);
}

void QvsWriteUserDataNal(TagBitStringAux* bs,
                         const uint8_t* payload,
                         int32_t size) {
  QvsWriteSEI(bs, payload, size, 5);
  BsRbspTrailingBits(bs);
}

int32_t QvsWriteSVCPrefixNal(TagBitStringAux* bs, uint8_t ref_idc) {
  if (ref_idc == 0)
    return 0;
  BsWriteOneBit(bs, 0);  // store_ref_base_pic_flag
  BsWriteOneBit(bs, 0);  // additional_prefix_nal_unit_extension_flag
  BsRbspTrailingBits(bs);
  return 0;
}

}  // namespace Qv264Enc
