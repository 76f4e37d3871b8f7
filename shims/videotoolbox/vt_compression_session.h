// Stand-in for VideoToolbox's compression session on Linux: 'avc1' on
// libavcodec's libx264, 'hvc1' on its libx265, with BGRA (converted by
// libswscale), NV12 or I420 pixel buffers in.
//
// A session owns one worker thread. VTCompressionSessionEncodeFrame queues
// the frame (the pixel buffer is retained until it is coded) and returns;
// the worker codes it and runs the output callback with one
// length-prefixed sample per coded frame (4-byte big-endian lengths), its
// format description carrying the parameter sets and, for all but key
// frames, the NotSync attachment. Properties may be set from any thread;
// the callback never runs under a lock of the session's caller.
//
// Fault hooks (VTShimSetEncodeFaults) drive the failures tests need:
// creation failures, encode-call statuses, outputs with an error or no
// sample, dropped outputs, and a session that goes stuck.
#ifndef SHIMS_VIDEOTOOLBOX_VT_COMPRESSION_SESSION_H_
#define SHIMS_VIDEOTOOLBOX_VT_COMPRESSION_SESSION_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shims/coremedia/cm_sample_buffer.h"
#include "shims/corevideo/cv_pixel_buffer.h"

namespace zy_shim {

inline constexpr OSStatus kVTPropertyNotSupportedErr = -12900;
inline constexpr OSStatus kVTParameterErr = -12902;
inline constexpr OSStatus kVTInvalidSessionErr = -12903;
inline constexpr OSStatus kVTAllocationFailedErr = -12904;
inline constexpr OSStatus kVTPixelTransferNotSupportedErr = -12905;
inline constexpr OSStatus kVTCouldNotFindVideoEncoderErr = -12908;
inline constexpr OSStatus kVTVideoEncoderMalfunctionErr = -12912;
inline constexpr OSStatus kVTVideoEncoderNotAvailableNowErr = -12915;

using VTEncodeInfoFlags = uint32_t;
inline constexpr VTEncodeInfoFlags kVTEncodeInfo_Asynchronous = 1;
inline constexpr VTEncodeInfoFlags kVTEncodeInfo_FrameDropped = 2;

// A property value: booleans, numbers, strings, a list of numbers (the
// data-rate limits: bytes, seconds, ...) or a small dictionary of strings
// (the pixel-transfer properties).
using VTStringDictionary = std::vector<std::pair<std::string, std::string>>;
using VTPropertyValue = std::variant<bool,
                                     int64_t,
                                     double,
                                     std::string,
                                     std::vector<double>,
                                     VTStringDictionary>;
using VTPropertyList = std::vector<std::pair<std::string, VTPropertyValue>>;

inline constexpr const char* kVTCompressionPropertyKey_RealTime = "RealTime";
inline constexpr const char*
    kVTCompressionPropertyKey_AllowTemporalCompression =
        "AllowTemporalCompression";
inline constexpr const char* kVTCompressionPropertyKey_AllowFrameReordering =
    "AllowFrameReordering";
inline constexpr const char* kVTCompressionPropertyKey_ProfileLevel =
    "ProfileLevel";
inline constexpr const char* kVTCompressionPropertyKey_PixelTransferProperties =
    "PixelTransferProperties";
inline constexpr const char* kVTCompressionPropertyKey_AllowOpenGOP =
    "AllowOpenGOP";
inline constexpr const char* kVTCompressionPropertyKey_H264EntropyMode =
    "H264EntropyMode";
inline constexpr const char*
    kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration =
        "MaxKeyFrameIntervalDuration";
inline constexpr const char* kVTCompressionPropertyKey_ExpectedFrameRate =
    "ExpectedFrameRate";
inline constexpr const char* kVTCompressionPropertyKey_AverageBitRate =
    "AverageBitRate";
inline constexpr const char* kVTCompressionPropertyKey_DataRateLimits =
    "DataRateLimits";
inline constexpr const char* kVTCompressionPropertyKey_YCbCrMatrix =
    "YCbCrMatrix";

inline constexpr const char* kVTProfileLevel_H264_Baseline_AutoLevel =
    "H264_Baseline_AutoLevel";
inline constexpr const char* kVTProfileLevel_H264_Main_AutoLevel =
    "H264_Main_AutoLevel";
inline constexpr const char* kVTProfileLevel_H264_High_AutoLevel =
    "H264_High_AutoLevel";
inline constexpr const char* kVTProfileLevel_HEVC_Main_AutoLevel =
    "HEVC_Main_AutoLevel";
inline constexpr const char* kVTH264EntropyMode_CAVLC = "CAVLC";
inline constexpr const char* kVTH264EntropyMode_CABAC = "CABAC";
inline constexpr const char* kVTPixelTransferPropertyKey_ScalingMode =
    "ScalingMode";
inline constexpr const char* kVTScalingMode_Trim = "Trim";

// Per-frame options of an encode call.
inline constexpr const char* kVTEncodeFrameOptionKey_ForceKeyFrame =
    "ForceKeyFrame";
using VTEncodeFrameOptions = VTPropertyList;

struct OpaqueVTCompressionSession;
using VTCompressionSessionRef = OpaqueVTCompressionSession*;

// `sample_buffer` is null when `status` is not noErr or the frame was
// dropped; it is valid for the call (retain it to keep it).
using VTCompressionOutputCallback = void (*)(void* output_callback_ref_con,
                                             void* source_frame_ref_con,
                                             OSStatus status,
                                             VTEncodeInfoFlags info_flags,
                                             CMSampleBufferRef sample_buffer);

// Fails with kVTCouldNotFindVideoEncoderErr for other codecs or a missing
// library encoder, kVTParameterErr for sizes below 16 or odd.
OSStatus VTCompressionSessionCreate(CFAllocatorRef allocator,
                                    int32_t width,
                                    int32_t height,
                                    CMVideoCodecType codec_type,
                                    const void* encoder_specification,
                                    const void* source_image_buffer_attributes,
                                    CFAllocatorRef compressed_data_allocator,
                                    VTCompressionOutputCallback output_callback,
                                    void* output_callback_ref_con,
                                    VTCompressionSessionRef* out);

// Unknown keys give kVTPropertyNotSupportedErr (the other keys of the list
// are still set), a value of the wrong kind kVTParameterErr. Properties
// that shape the coded stream take effect from the next frame; a change
// after frames were coded drains the library encoder and restarts it with
// a key frame, except the average bit rate, which changes in place.
OSStatus VTSessionSetProperty(VTCompressionSessionRef session,
                              const char* key,
                              const VTPropertyValue& value);
OSStatus VTSessionSetProperties(VTCompressionSessionRef session,
                                const VTPropertyList& properties);

OSStatus VTCompressionSessionPrepareToEncodeFrames(
    VTCompressionSessionRef session);

// `presentation_time` must be valid; the duration is not used. The
// session retains `image_buffer` until the frame is coded.
OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session,
                                         CVPixelBufferRef image_buffer,
                                         CMTime presentation_time,
                                         CMTime duration,
                                         const VTEncodeFrameOptions* options,
                                         void* source_frame_ref_con,
                                         VTEncodeInfoFlags* info_flags_out);

// Codes every queued frame and gives out every held output (any time, or
// kCMTimeInvalid, means all) before returning. A stuck session gives
// kVTVideoEncoderNotAvailableNowErr after the stuck timeout.
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session,
                                            CMTime complete_until);

// Stops the worker (frames still queued are given to the callback as
// dropped) and wakes an encode call blocked by a stuck session. Later calls
// give kVTInvalidSessionErr.
void VTCompressionSessionInvalidate(VTCompressionSessionRef session);

VTCompressionSessionRef CFRetain(VTCompressionSessionRef session);
// The last release invalidates the session.
void CFRelease(VTCompressionSessionRef session);

// ---- Linux only, for tests and the probe ----

// Whether the library encoder of a codec is present ('hvc1' needs libx265).
bool VTShimHasEncoder(CMVideoCodecType codec_type);

// Faults apply to the sessions of the whole process. Frame numbers count
// encode calls (from 0) since the faults were set, over all sessions.
struct VTShimEncodeFaults {
  // The next `create_fail_count` creations fail (-1: all of them).
  int create_fail_count = 0;
  OSStatus create_status = kVTCouldNotFindVideoEncoderErr;
  // Encode calls from `encode_status_frame` on, `encode_status_count` of
  // them, return `encode_status` without queueing the frame.
  int64_t encode_status_frame = -1;
  int encode_status_count = 1;
  OSStatus encode_status = kVTVideoEncoderMalfunctionErr;
  // The output of that frame carries `output_error` and no sample.
  int64_t output_error_frame = -1;
  OSStatus output_error = kVTVideoEncoderMalfunctionErr;
  // The output of that frame carries noErr and no sample.
  int64_t no_sample_frame = -1;
  // The output of that frame is flagged kVTEncodeInfo_FrameDropped.
  int64_t dropped_frame = -1;
  // From that frame on the session is stuck: the encode call blocks until
  // the session is invalidated, and completing frames fails after
  // `stuck_timeout_ms`.
  int64_t stuck_frame = -1;
  int stuck_timeout_ms = 1000;
};
void VTShimSetEncodeFaults(const VTShimEncodeFaults& faults);
void VTShimResetEncodeFaults();

// Counters since the process started: sessions created, sessions alive,
// and how often a key was set on any session (a matrix set once).
int64_t VTShimCreatedSessionCount();
int64_t VTShimLiveSessionCount();
// Encode calls blocked in stuck sessions at this moment; a call counts
// until its session is invalidated (which wakes it), so a count of 0 means
// nothing stays blocked.
int64_t VTShimBlockedEncodeCallCount();
int64_t VTShimPropertySetCount(const char* key);
// The value last set on a session for `key` (false when never set).
bool VTShimGetSessionProperty(VTCompressionSessionRef session,
                              const char* key,
                              VTPropertyValue* value_out);

}  // namespace zy_shim

#endif  // SHIMS_VIDEOTOOLBOX_VT_COMPRESSION_SESSION_H_
