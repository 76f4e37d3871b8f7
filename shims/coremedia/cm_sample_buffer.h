// Stand-in for the CoreMedia objects the video classes exchange with the
// platform codec: times, block buffers (one contiguous memory block),
// video format descriptions (H.264/HEVC parameter sets, or the size and
// pixel format of an image buffer) and sample buffers (a data block or an
// image buffer, timing and size entries, per-sample flag attachments).
//
// Objects are reference counted (CFRetain / CFRelease, from any thread);
// one object's contents are touched by one owner at a time.
#ifndef SHIMS_COREMEDIA_CM_SAMPLE_BUFFER_H_
#define SHIMS_COREMEDIA_CM_SAMPLE_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "shims/audiotoolbox/core_audio_types.h"
#include "shims/corevideo/cv_pixel_buffer.h"

namespace zy_shim {

using OSStatus = int32_t;
using CMItemCount = long;
using FourCharCode = uint32_t;

inline constexpr OSStatus kCMBlockBufferStructureAllocationFailedErr = -12700;
inline constexpr OSStatus kCMBlockBufferBadLengthParameterErr = -12704;
inline constexpr OSStatus kCMBlockBufferBadOffsetParameterErr = -12703;
inline constexpr OSStatus kCMBlockBufferBadCustomBlockSourceErr = -12702;
inline constexpr OSStatus kCMFormatDescriptionError_InvalidParameter = -12710;
inline constexpr OSStatus kCMSampleBufferError_RequiredParameterMissing =
    -12731;
inline constexpr OSStatus kCMSampleBufferError_BufferHasNoSampleSizes = -12735;
inline constexpr OSStatus kCMSampleBufferError_SampleIndexOutOfRange = -12736;

// ---- Time ----
enum CMTimeFlags : uint32_t {
  kCMTimeFlags_Valid = 1,
};
struct CMTime {
  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0;
  int64_t epoch = 0;
};
inline constexpr CMTime kCMTimeInvalid{};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime CMTimeMake(int64_t value, int32_t timescale) {
  return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}
inline constexpr bool CMTIME_IS_VALID(CMTime t) {
  return (t.flags & kCMTimeFlags_Valid) != 0;
}
// NaN for an invalid time.
double CMTimeGetSeconds(CMTime t);

struct CMSampleTimingInfo {
  CMTime duration;
  CMTime presentationTimeStamp;
  CMTime decodeTimeStamp;
};

// ---- Block buffers ----
struct OpaqueCMBlockBuffer;
using CMBlockBufferRef = OpaqueCMBlockBuffer*;
using CMBlockBufferFlags = uint32_t;

// The allocator arguments: null is the default (the block buffer frees a
// caller's memory block with free()); kCFAllocatorNull leaves the memory to
// its owner.
struct CFAllocatorShim {};
using CFAllocatorRef = const CFAllocatorShim*;
extern const CFAllocatorRef kCFAllocatorNull;

// With a null `memory_block` the buffer allocates `block_length` zeroed
// bytes itself. The data are the `data_length` bytes at `offset`.
OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef structure_allocator,
                                            void* memory_block,
                                            size_t block_length,
                                            CFAllocatorRef block_allocator,
                                            const void* custom_block_source,
                                            size_t offset_to_data,
                                            size_t data_length,
                                            CMBlockBufferFlags flags,
                                            CMBlockBufferRef* out);
size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer);
// Every range of a block buffer is contiguous here.
bool CMBlockBufferIsRangeContiguous(CMBlockBufferRef buffer,
                                    size_t offset,
                                    size_t length);
OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef buffer,
                                     size_t offset,
                                     size_t* length_at_offset,
                                     size_t* total_length,
                                     char** data_pointer);
OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef buffer,
                                    size_t offset,
                                    size_t length,
                                    void* destination);
OSStatus CMBlockBufferReplaceDataBytes(const void* source,
                                       CMBlockBufferRef buffer,
                                       size_t offset,
                                       size_t length);

// ---- Format descriptions ----
struct OpaqueCMFormatDescription;
using CMFormatDescriptionRef = OpaqueCMFormatDescription*;
using CMVideoFormatDescriptionRef = CMFormatDescriptionRef;
using CMVideoCodecType = FourCharCode;
inline constexpr CMVideoCodecType kCMVideoCodecType_H264 = CVFourCC("avc1");
inline constexpr CMVideoCodecType kCMVideoCodecType_HEVC = CVFourCC("hvc1");

struct CMVideoDimensions {
  int32_t width;
  int32_t height;
};

// Parameter sets are copied. Fails for no sets, an empty set, or a header
// length other than 1, 2 or 4.
OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(
    CFAllocatorRef allocator,
    size_t parameter_set_count,
    const uint8_t* const* parameter_set_pointers,
    const size_t* parameter_set_sizes,
    int nal_unit_header_length,
    CMFormatDescriptionRef* out);
OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(
    CFAllocatorRef allocator,
    size_t parameter_set_count,
    const uint8_t* const* parameter_set_pointers,
    const size_t* parameter_set_sizes,
    int nal_unit_header_length,
    const void* extensions,
    CMFormatDescriptionRef* out);
// The size and pixel format type of an image buffer.
OSStatus CMVideoFormatDescriptionCreateForImageBuffer(
    CFAllocatorRef allocator,
    CVPixelBufferRef image_buffer,
    CMFormatDescriptionRef* out);
// Any out-pointer may be null; with a null `parameter_set_pointer_out` only
// the count and header length are given. Each getter answers only for its
// own codec's descriptions (InvalidParameter otherwise).
OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
    CMFormatDescriptionRef description,
    size_t index,
    const uint8_t** parameter_set_pointer_out,
    size_t* parameter_set_size_out,
    size_t* parameter_set_count_out,
    int* nal_unit_header_length_out);
OSStatus CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(
    CMFormatDescriptionRef description,
    size_t index,
    const uint8_t** parameter_set_pointer_out,
    size_t* parameter_set_size_out,
    size_t* parameter_set_count_out,
    int* nal_unit_header_length_out);
FourCharCode CMFormatDescriptionGetMediaSubType(
    CMFormatDescriptionRef description);
// From H.264 or HEVC parameter sets the dimensions are the SPS's picture
// size after its cropping window (0 by 0 when the SPS cannot be read).
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(
    CMFormatDescriptionRef description);

// Audio descriptions, from a big-endian ISO-family sound description: an
// "mp4a" entry (version 0) followed by its "esds" box. The subtype is
// kAudioFormatMPEG4AAC; the magic cookie is the AudioSpecificConfig of the
// esds box's decoder-specific information.
using CMAudioFormatDescriptionRef = CMFormatDescriptionRef;
using CMSoundDescriptionFlavor = const char*;
using CMMediaType = FourCharCode;
inline constexpr CMMediaType kCMMediaType_Video = CVFourCC("vide");
inline constexpr CMMediaType kCMMediaType_Audio = CVFourCC("soun");
inline constexpr FourCharCode kCMAudioCodecType_AAC = CVFourCC("aac ");
inline constexpr CMSoundDescriptionFlavor kCMSoundDescriptionFlavor_ISOFamily =
    "com.apple.iso.sound-description";
OSStatus CMAudioFormatDescriptionCreateFromBigEndianSoundDescriptionData(
    CFAllocatorRef allocator,
    const uint8_t* sound_description_data,
    size_t size,
    CMSoundDescriptionFlavor flavor,
    CMAudioFormatDescriptionRef* out);
// Null (size 0) for a description without one.
const void* CMAudioFormatDescriptionGetMagicCookie(
    CMAudioFormatDescriptionRef description,
    size_t* size_out);
CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef description);

// ---- Sample buffers ----
struct OpaqueCMSampleBuffer;
using CMSampleBufferRef = OpaqueCMSampleBuffer*;

// Per-sample attachments: one dictionary of flags per sample.
inline constexpr const char* kCMSampleAttachmentKey_NotSync = "NotSync";
inline constexpr const char* kCMSampleAttachmentKey_DependsOnOthers =
    "DependsOnOthers";
using CMSampleAttachmentDictionary = std::map<std::string, bool>;
using CMSampleAttachmentsArray = std::vector<CMSampleAttachmentDictionary>;

// The sample buffer retains `data_buffer` and `format_description`.
OSStatus CMSampleBufferCreate(CFAllocatorRef allocator,
                              CMBlockBufferRef data_buffer,
                              bool data_ready,
                              const void* make_data_ready_callback,
                              void* make_data_ready_refcon,
                              CMFormatDescriptionRef format_description,
                              CMItemCount num_samples,
                              CMItemCount num_sample_timing_entries,
                              const CMSampleTimingInfo* sample_timing_array,
                              CMItemCount num_sample_size_entries,
                              const size_t* sample_size_array,
                              CMSampleBufferRef* out);
// One sample over a retained image buffer.
OSStatus CMSampleBufferCreateReadyWithImageBuffer(
    CFAllocatorRef allocator,
    CVPixelBufferRef image_buffer,
    CMFormatDescriptionRef format_description,
    const CMSampleTimingInfo* sample_timing,
    CMSampleBufferRef* out);
// Not retained for the caller (the platform's Get rule).
CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef buffer);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(
    CMSampleBufferRef buffer);
CVPixelBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef buffer);
CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef buffer);
OSStatus CMSampleBufferGetSampleTimingInfo(CMSampleBufferRef buffer,
                                           CMItemCount index,
                                           CMSampleTimingInfo* out);
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef buffer);
CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef buffer);
CMTime CMSampleBufferGetDuration(CMSampleBufferRef buffer);
size_t CMSampleBufferGetSampleSize(CMSampleBufferRef buffer, CMItemCount index);
size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef buffer);
// Null when the buffer has none and `create_if_necessary` is false; made
// with one empty dictionary per sample otherwise. Owned by the buffer.
CMSampleAttachmentsArray* CMSampleBufferGetSampleAttachmentsArray(
    CMSampleBufferRef buffer,
    bool create_if_necessary);

// Buffer-level attachments. Only time values are kept (the trim keys);
// CMGetAttachment gives kCMTimeInvalid for a key that is not set.
using CMAttachmentMode = uint32_t;
inline constexpr CMAttachmentMode kCMAttachmentMode_ShouldNotPropagate = 0;
inline constexpr CMAttachmentMode kCMAttachmentMode_ShouldPropagate = 1;
inline constexpr const char* kCMSampleBufferAttachmentKey_TrimDurationAtStart =
    "TrimDurationAtStart";
void CMSetAttachment(CMSampleBufferRef target,
                     const char* key,
                     CMTime value,
                     CMAttachmentMode mode);
CMTime CMGetAttachment(CMSampleBufferRef target,
                       const char* key,
                       CMAttachmentMode* mode_out);

// ---- Reference counts ----
CMBlockBufferRef CFRetain(CMBlockBufferRef buffer);
CMFormatDescriptionRef CFRetain(CMFormatDescriptionRef description);
CMSampleBufferRef CFRetain(CMSampleBufferRef buffer);
void CFRelease(CMBlockBufferRef buffer);
void CFRelease(CMFormatDescriptionRef description);
void CFRelease(CMSampleBufferRef buffer);

// Linux only, for tests: the next `count` block-buffer creations fail; the
// number of CoreMedia objects alive.
void CMShimFailNextBlockBufferCreations(int count);
int64_t CMShimLiveObjectCount();

}  // namespace zy_shim

#endif  // SHIMS_COREMEDIA_CM_SAMPLE_BUFFER_H_
