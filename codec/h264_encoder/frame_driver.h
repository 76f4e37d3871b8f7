// The frame driver: turns one input picture into the NAL units of one
// access unit (frame type, numbering, parameter sets before IDR pictures,
// prefix and filler NAL units, the layer records of SFrameBSInfo), with the
// stand-alone parameter-set output, the IDR request and the reconstruction
// dump. Runs on the encoder's calling thread inside EncodeFrame.
#ifndef CODEC_H264_ENCODER_FRAME_DRIVER_H_
#define CODEC_H264_ENCODER_FRAME_DRIVER_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

inline constexpr int32_t ENC_RESULT_OK = 0;
inline constexpr int32_t ENC_RESULT_MEMORY = 1;
inline constexpr int32_t ENC_RESULT_UNSUPPORTED = 2;
inline constexpr int32_t ENC_RESULT_UNEXPECTED = 4;
inline constexpr int32_t ENC_RESULT_CORRECTED = 8;
inline constexpr int32_t ENC_RESULT_INVALID_INPUT = 16;
inline constexpr int32_t ENC_RESULT_MEM_OVERFLOW = 0x20;
inline constexpr int32_t ENC_RESULT_VLC_OVERFLOW = 0x40;
inline constexpr int32_t ENC_RESULT_LOOKAHEAD_PENDING = 0x100;

// A null picture flushes: the oldest queued picture is coded, and 0x100
// comes back once none is left.
int32_t QvsEncoderEncodeExt(TagQvsEncCtx* ctx,
                            SFrameBSInfo* info,
                            const Source_Picture_s* picture);
// Only the parameter sets (and the banner SEI when asked for), as one
// layer record.
int32_t QvsEncoderEncodeParameterSets(TagQvsEncCtx* ctx, SFrameBSInfo* info);
// 0, or 1 without a context.
int32_t ForceCodingIDR(TagQvsEncCtx* ctx, int32_t layer);

// The list maintenance after each layer's last reference picture, once;
// the result of the base layer's (true when it has nothing pending).
bool QvsMoveRefLists(TagQvsEncCtx* ctx);

EVideoFrameType DecideFrameType(TagQvsEncCtx* ctx,
                                int32_t spatial_count,
                                int32_t layer);
void InitFrameCoding(TagQvsEncCtx* ctx, EVideoFrameType type, int32_t layer);
// frame_num + 1 after a reference picture, wrapping at MaxFrameNum.
void UpdateFrameNum(TagQvsEncCtx* ctx, int32_t layer);
int32_t GetSubSequenceId(const TagQvsEncCtx* ctx, EVideoFrameType type);
// The NAL priority of a picture of `temporal_id` in a layer of `stages`
// temporal decomposition stages.
uint8_t NalPriorityOf(EVideoFrameType type,
                      int32_t temporal_id,
                      int32_t stages);

// Writes `bytes` filler bytes as one NAL unit into the frame buffer; 0x20
// when they do not fit.
int32_t WritePadding(TagQvsEncCtx* ctx, int32_t bytes, int32_t* out_len);

// Writes the picture area of `pic` (cropped by the layer's SPS when it
// crops) as I420 to `file_name` ("rec<layer>.yuv" when empty), appending or
// starting anew.
void Qv264DumpDependencyRec(const TagPicture* pic,
                            const char* file_name,
                            int32_t layer,
                            bool append,
                            const TagQvsSPS* sps);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_FRAME_DRIVER_H_
