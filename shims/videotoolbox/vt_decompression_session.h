// Stand-in for VideoToolbox's decompression session on Linux: 'avc1' on
// libavcodec's H.264 decoder, 'hvc1' on its HEVC decoder, with planar
// 4:2:0 pixel buffers out ('y420' for video range, 'f420' for full range,
// the stream's matrix attached).
//
// A session owns one worker thread. VTDecompressionSessionDecodeFrame queues
// the sample (retained until it is decoded) and returns; the worker decodes
// it and runs the output callback once for every accepted frame, in decode
// order, with the frame's reference: a picture, an error and no picture, or
// noErr and no picture. Pictures the library holds for reordering are given
// out when their frame's turn comes, so a frame's callback may follow later
// decode calls. The callback never runs under a lock of the caller's.
//
// Fault hooks (VTShimSetDecodeFaults) drive the failures tests need:
// creation failures, decode-call statuses (bad data, invalid session, any
// other) and outputs without a picture.
#ifndef SHIMS_VIDEOTOOLBOX_VT_DECOMPRESSION_SESSION_H_
#define SHIMS_VIDEOTOOLBOX_VT_DECOMPRESSION_SESSION_H_

#include <stdint.h>

#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/videotoolbox/vt_compression_session.h"

namespace zy_shim {

// The codec's "bad data" status: the decode call refuses the sample, and
// its output callback still follows with the same status.
inline constexpr OSStatus codecBadDataErr = -8969;
inline constexpr OSStatus kVTCouldNotFindVideoDecoderErr = -12906;
inline constexpr OSStatus kVTVideoDecoderBadDataErr = -12909;
inline constexpr OSStatus kVTVideoDecoderUnsupportedDataFormatErr = -12910;
inline constexpr OSStatus kVTVideoDecoderMalfunctionErr = -12911;

using VTDecodeFrameFlags = uint32_t;
inline constexpr VTDecodeFrameFlags
    kVTDecodeFrame_EnableAsynchronousDecompression = 1;
using VTDecodeInfoFlags = uint32_t;
inline constexpr VTDecodeInfoFlags kVTDecodeInfo_Asynchronous = 1;
inline constexpr VTDecodeInfoFlags kVTDecodeInfo_FrameDropped = 2;

struct OpaqueVTDecompressionSession;
using VTDecompressionSessionRef = OpaqueVTDecompressionSession*;

// `image_buffer` is null with an error or when the frame gave no picture;
// it is valid for the call (retain it to keep it).
using VTDecompressionOutputCallback =
    void (*)(void* decompression_output_ref_con,
             void* source_frame_ref_con,
             OSStatus status,
             VTDecodeInfoFlags info_flags,
             CVPixelBufferRef image_buffer,
             CMTime presentation_time_stamp,
             CMTime presentation_duration);

struct VTDecompressionOutputCallbackRecord {
  VTDecompressionOutputCallback decompressionOutputCallback;
  void* decompressionOutputRefCon;
};

// Fails with kVTCouldNotFindVideoDecoderErr for other codecs or a missing
// library decoder, kVTParameterErr without a description or callback, and
// kVTVideoDecoderBadDataErr when the description's parameter sets do not
// open the library decoder. The decoder specification and the destination
// attributes are not used (pictures come in the session's own format).
OSStatus VTDecompressionSessionCreate(
    CFAllocatorRef allocator,
    CMFormatDescriptionRef video_format_description,
    const void* video_decoder_specification,
    const void* destination_image_buffer_attributes,
    const VTDecompressionOutputCallbackRecord* output_callback,
    VTDecompressionSessionRef* out);

// The sample holds one access unit of length-prefixed NAL units (the
// description's header length). Decoding is always asynchronous. Gives
// noErr when the frame was queued (its callback follows), codecBadDataErr
// for an unreadable sample (its callback follows with that status), or
// kVTInvalidSessionErr / kVTParameterErr without a callback.
OSStatus VTDecompressionSessionDecodeFrame(VTDecompressionSessionRef session,
                                           CMSampleBufferRef sample_buffer,
                                           VTDecodeFrameFlags decode_flags,
                                           void* source_frame_ref_con,
                                           VTDecodeInfoFlags* info_flags_out);

// Returns when every accepted frame has had its callback; pictures the
// library held for reordering are given out, so decoding continues well
// only from the next key frame.
OSStatus VTDecompressionSessionWaitForAsynchronousFrames(
    VTDecompressionSessionRef session);

// Stops the worker (frames still queued get their callback as dropped).
// Later calls give kVTInvalidSessionErr.
void VTDecompressionSessionInvalidate(VTDecompressionSessionRef session);

VTDecompressionSessionRef CFRetain(VTDecompressionSessionRef session);
// The last release invalidates the session.
void CFRelease(VTDecompressionSessionRef session);

// Whether the library decoder of a codec is present.
bool VTIsHardwareDecodeSupported(CMVideoCodecType codec_type);

// ---- Linux only, for tests and the probe ----

// Faults apply to the sessions of the whole process. Frame numbers count
// decode calls (from 0) since the faults were set, over all sessions.
struct VTShimDecodeFaults {
  // The next `create_fail_count` creations fail (-1: all of them).
  int create_fail_count = 0;
  OSStatus create_status = kVTCouldNotFindVideoDecoderErr;
  // Decode calls from `decode_status_frame` on, `decode_status_count` of
  // them, return `decode_status`. codecBadDataErr still gives the frame's
  // callback (with that status); kVTInvalidSessionErr also invalidates the
  // session; any other status gives no callback.
  int64_t decode_status_frame = -1;
  int decode_status_count = 1;
  OSStatus decode_status = codecBadDataErr;
  // From that frame on, outputs carry noErr and no picture.
  int64_t no_output_frame = -1;
};
void VTShimSetDecodeFaults(const VTShimDecodeFaults& faults);
void VTShimResetDecodeFaults();

// Decompression sessions created since the process started, and alive.
int64_t VTShimCreatedDecompressionSessionCount();
int64_t VTShimLiveDecompressionSessionCount();

}  // namespace zy_shim

#endif  // SHIMS_VIDEOTOOLBOX_VT_DECOMPRESSION_SESSION_H_
