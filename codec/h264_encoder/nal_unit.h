// Raw NAL units of the encoder and their packing into Annex B byte-stream
// units (start code, header, SVC extension bytes, emulation prevention),
// with the SEI and prefix-NAL payload writers. Stateless; runs on the
// thread that codes the layer or slice.
#ifndef CODEC_H264_ENCODER_NAL_UNIT_H_
#define CODEC_H264_ENCODER_NAL_UNIT_H_

#include <stdint.h>

#include "codec/h264_encoder/bit_writer.h"

namespace Qv264Enc {

enum EQvsNalUnitType : uint32_t {
  NAL_UNIT_CODED_SLICE = 1,
  NAL_UNIT_CODED_SLICE_IDR = 5,
  NAL_UNIT_SEI = 6,
  NAL_UNIT_SPS = 7,
  NAL_UNIT_PPS = 8,
  NAL_UNIT_FILLER_DATA = 12,
  NAL_UNIT_PREFIX = 14,
  NAL_UNIT_SUBSET_SPS = 15,
  NAL_UNIT_CODED_SLICE_EXT = 20,
};

// The NAL unit header with its SVC extension.
struct TagNalUnitHeaderExt {
  uint8_t uiForbiddenZeroBit;
  uint8_t uiNalRefIdc;
  EQvsNalUnitType eNalUnitType;
  uint8_t uiReservedOneBit;
  bool bIdrFlag;
  uint8_t uiPriorityId;
  int8_t iNoInterLayerPredFlag;
  uint8_t uiDependencyId;
  uint8_t uiQualityId;
  uint8_t uiTemporalId;
  bool bUseRefBasePicFlag;
  bool bDiscardableFlag;
  bool bOutputFlag;
  uint8_t uiReservedThree2Bits;
  uint8_t uiLayerDqId;
  bool bExtensionFlag;
};

// One raw NAL unit in a staging buffer, before packing.
struct TagQvsNalRaw {
  uint8_t* pRawData;
  int32_t iPayloadSize;
  TagNalUnitHeaderExt sNalExt;
  int32_t iStartPos;  // byte offset of the payload in the staging buffer
};

inline constexpr int32_t kNalEncodeOk = 0;
inline constexpr int32_t kNalEncodeNoRoom = 1;
inline constexpr int32_t kNalEncodeBadSize = 4;

// Opens `nal` at the writer's byte position in `staging` (the writer's own
// buffer); the writer must be flushed before the close.
void QvsLoadNal(TagQvsNalRaw* nal,
                const TagBitStringAux* bs,
                EQvsNalUnitType type,
                uint8_t ref_idc);
// Payload size = byte position − start.
void QvsUnloadNal(TagQvsNalRaw* nal, const TagBitStringAux* bs);

// Packs `nal` with a four-byte start code into `dst`. `ext` supplies the
// extension bytes of types 14 and 20 (null writes zeros there). Refuses,
// writing nothing, when `room` could not hold one emulation-prevention byte
// per two payload bytes. `*out_len` counts the start code.
int32_t QvsEncodeNal(const TagQvsNalRaw* nal,
                     const TagNalUnitHeaderExt* ext,
                     int32_t room,
                     uint8_t* dst,
                     int32_t* out_len);

// One SEI message: type and size as runs of 0xFF plus a remainder byte.
void QvsWriteSEI(TagBitStringAux* bs,
                 const uint8_t* payload,
                 int32_t size,
                 int32_t payload_type);
// One user_data_unregistered message as given (no UUID added), trailing
// bits included.
void QvsWriteUserDataNal(TagBitStringAux* bs,
                         const uint8_t* payload,
                         int32_t size);
// Prefix NAL payload: empty for nal_ref_idc 0.
int32_t QvsWriteSVCPrefixNal(TagBitStringAux* bs, uint8_t ref_idc);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_NAL_UNIT_H_
