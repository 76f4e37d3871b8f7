#include "shims/coremedia/cm_sample_buffer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace zy_shim {
namespace {

std::atomic<int> g_fail_block_buffers{0};
std::atomic<int64_t> g_live{0};

bool TakeInjectedFailure(std::atomic<int>* counter) {
  int n = counter->load();
  while (n > 0) {
    if (counter->compare_exchange_weak(n, n - 1))
      return true;
  }
  return false;
}

struct Counted {
  Counted() { g_live.fetch_add(1); }
  virtual ~Counted() { g_live.fetch_sub(1); }
  std::atomic<int> refs{1};
};

template <typename T>
T* Retain(T* object) {
  if (object)
    object->refs.fetch_add(1);
  return object;
}

template <typename T>
void Release(T* object) {
  if (object && object->refs.fetch_sub(1) == 1)
    delete object;
}

const CFAllocatorShim kNullAllocator;

}  // namespace

const CFAllocatorRef kCFAllocatorNull = &kNullAllocator;

struct OpaqueCMBlockBuffer : Counted {
  ~OpaqueCMBlockBuffer() override {
    if (owned)
      free(memory);
  }
  uint8_t* memory = nullptr;
  bool owned = false;
  size_t offset = 0;
  size_t length = 0;
};

struct OpaqueCMFormatDescription : Counted {
  FourCharCode sub_type = 0;
  std::vector<std::vector<uint8_t>> parameter_sets;
  int nal_unit_header_length = 4;
  CMVideoDimensions dimensions{0, 0};
};

struct OpaqueCMSampleBuffer : Counted {
  ~OpaqueCMSampleBuffer() override {
    Release(data);
    Release(format);
    if (image)
      CVPixelBufferRelease(image);
  }
  CMBlockBufferRef data = nullptr;
  CMFormatDescriptionRef format = nullptr;
  CVPixelBufferRef image = nullptr;
  CMItemCount samples = 0;
  std::vector<CMSampleTimingInfo> timing;
  std::vector<size_t> sizes;
  bool has_attachments = false;
  CMSampleAttachmentsArray attachments;
};

double CMTimeGetSeconds(CMTime t) {
  if (!CMTIME_IS_VALID(t) || t.timescale == 0)
    return NAN;
  return static_cast<double>(t.value) / t.timescale;
}

OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef,
                                            void* memory_block,
                                            size_t block_length,
                                            CFAllocatorRef block_allocator,
                                            const void* custom_block_source,
                                            size_t offset_to_data,
                                            size_t data_length,
                                            CMBlockBufferFlags,
                                            CMBlockBufferRef* out) {
  if (!out)
    return kCMBlockBufferBadLengthParameterErr;
  *out = nullptr;
  if (custom_block_source)
    return kCMBlockBufferBadCustomBlockSourceErr;
  if (offset_to_data > block_length ||
      data_length > block_length - offset_to_data)
    return kCMBlockBufferBadOffsetParameterErr;
  if (TakeInjectedFailure(&g_fail_block_buffers))
    return kCMBlockBufferStructureAllocationFailedErr;
  auto* b = new OpaqueCMBlockBuffer;
  if (memory_block) {
    b->memory = static_cast<uint8_t*>(memory_block);
    b->owned = block_allocator != kCFAllocatorNull;
  } else {
    b->memory =
        static_cast<uint8_t*>(calloc(block_length ? block_length : 1, 1));
    b->owned = true;
  }
  b->offset = offset_to_data;
  b->length = data_length;
  *out = b;
  return noErr;
}

size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer) {
  return buffer ? buffer->length : 0;
}

bool CMBlockBufferIsRangeContiguous(CMBlockBufferRef buffer,
                                    size_t offset,
                                    size_t length) {
  return buffer && offset <= buffer->length &&
         length <= buffer->length - offset;
}

OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef buffer,
                                     size_t offset,
                                     size_t* length_at_offset,
                                     size_t* total_length,
                                     char** data_pointer) {
  if (!buffer)
    return kCMBlockBufferBadLengthParameterErr;
  if (offset > buffer->length)
    return kCMBlockBufferBadOffsetParameterErr;
  if (length_at_offset)
    *length_at_offset = buffer->length - offset;
  if (total_length)
    *total_length = buffer->length;
  if (data_pointer)
    *data_pointer =
        reinterpret_cast<char*>(buffer->memory + buffer->offset + offset);
  return noErr;
}

OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef buffer,
                                    size_t offset,
                                    size_t length,
                                    void* destination) {
  if (!buffer || !destination)
    return kCMBlockBufferBadLengthParameterErr;
  if (!CMBlockBufferIsRangeContiguous(buffer, offset, length))
    return kCMBlockBufferBadOffsetParameterErr;
  memcpy(destination, buffer->memory + buffer->offset + offset, length);
  return noErr;
}

OSStatus CMBlockBufferReplaceDataBytes(const void* source,
                                       CMBlockBufferRef buffer,
                                       size_t offset,
                                       size_t length) {
  if (!buffer || !source)
    return kCMBlockBufferBadLengthParameterErr;
  if (!CMBlockBufferIsRangeContiguous(buffer, offset, length))
    return kCMBlockBufferBadOffsetParameterErr;
  memcpy(buffer->memory + buffer->offset + offset, source, length);
  return noErr;
}

namespace {

OSStatus CreateFromParameterSets(FourCharCode sub_type,
                                 size_t count,
                                 const uint8_t* const* pointers,
                                 const size_t* sizes,
                                 int header_length,
                                 CMFormatDescriptionRef* out) {
  if (!out)
    return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  if (count == 0 || !pointers || !sizes ||
      (header_length != 1 && header_length != 2 && header_length != 4))
    return kCMFormatDescriptionError_InvalidParameter;
  auto* d = new OpaqueCMFormatDescription;
  d->sub_type = sub_type;
  d->nal_unit_header_length = header_length;
  for (size_t i = 0; i < count; ++i) {
    if (!pointers[i] || sizes[i] == 0) {
      delete d;
      return kCMFormatDescriptionError_InvalidParameter;
    }
    d->parameter_sets.emplace_back(pointers[i], pointers[i] + sizes[i]);
  }
  *out = d;
  return noErr;
}

OSStatus GetParameterSet(FourCharCode sub_type,
                         CMFormatDescriptionRef d,
                         size_t index,
                         const uint8_t** pointer_out,
                         size_t* size_out,
                         size_t* count_out,
                         int* header_length_out) {
  if (!d || d->sub_type != sub_type)
    return kCMFormatDescriptionError_InvalidParameter;
  if (count_out)
    *count_out = d->parameter_sets.size();
  if (header_length_out)
    *header_length_out = d->nal_unit_header_length;
  if (!pointer_out && !size_out)
    return noErr;
  if (index >= d->parameter_sets.size())
    return kCMFormatDescriptionError_InvalidParameter;
  if (pointer_out)
    *pointer_out = d->parameter_sets[index].data();
  if (size_out)
    *size_out = d->parameter_sets[index].size();
  return noErr;
}

}  // namespace

OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(
    CFAllocatorRef,
    size_t parameter_set_count,
    const uint8_t* const* parameter_set_pointers,
    const size_t* parameter_set_sizes,
    int nal_unit_header_length,
    CMFormatDescriptionRef* out) {
  return CreateFromParameterSets(kCMVideoCodecType_H264, parameter_set_count,
                                 parameter_set_pointers, parameter_set_sizes,
                                 nal_unit_header_length, out);
}

OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(
    CFAllocatorRef,
    size_t parameter_set_count,
    const uint8_t* const* parameter_set_pointers,
    const size_t* parameter_set_sizes,
    int nal_unit_header_length,
    const void*,
    CMFormatDescriptionRef* out) {
  return CreateFromParameterSets(kCMVideoCodecType_HEVC, parameter_set_count,
                                 parameter_set_pointers, parameter_set_sizes,
                                 nal_unit_header_length, out);
}

OSStatus CMVideoFormatDescriptionCreateForImageBuffer(
    CFAllocatorRef,
    CVPixelBufferRef image_buffer,
    CMFormatDescriptionRef* out) {
  if (!out)
    return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  if (!image_buffer)
    return kCMFormatDescriptionError_InvalidParameter;
  auto* d = new OpaqueCMFormatDescription;
  d->sub_type = CVPixelBufferGetPixelFormatType(image_buffer);
  d->dimensions = {static_cast<int32_t>(CVPixelBufferGetWidth(image_buffer)),
                   static_cast<int32_t>(CVPixelBufferGetHeight(image_buffer))};
  *out = d;
  return noErr;
}

OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
    CMFormatDescriptionRef description,
    size_t index,
    const uint8_t** parameter_set_pointer_out,
    size_t* parameter_set_size_out,
    size_t* parameter_set_count_out,
    int* nal_unit_header_length_out) {
  return GetParameterSet(kCMVideoCodecType_H264, description, index,
                         parameter_set_pointer_out, parameter_set_size_out,
                         parameter_set_count_out, nal_unit_header_length_out);
}

OSStatus CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(
    CMFormatDescriptionRef description,
    size_t index,
    const uint8_t** parameter_set_pointer_out,
    size_t* parameter_set_size_out,
    size_t* parameter_set_count_out,
    int* nal_unit_header_length_out) {
  return GetParameterSet(kCMVideoCodecType_HEVC, description, index,
                         parameter_set_pointer_out, parameter_set_size_out,
                         parameter_set_count_out, nal_unit_header_length_out);
}

FourCharCode CMFormatDescriptionGetMediaSubType(
    CMFormatDescriptionRef description) {
  return description ? description->sub_type : 0;
}

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(
    CMFormatDescriptionRef description) {
  return description ? description->dimensions : CMVideoDimensions{0, 0};
}

OSStatus CMSampleBufferCreate(CFAllocatorRef,
                              CMBlockBufferRef data_buffer,
                              bool,
                              const void*,
                              void*,
                              CMFormatDescriptionRef format_description,
                              CMItemCount num_samples,
                              CMItemCount num_sample_timing_entries,
                              const CMSampleTimingInfo* sample_timing_array,
                              CMItemCount num_sample_size_entries,
                              const size_t* sample_size_array,
                              CMSampleBufferRef* out) {
  if (!out)
    return kCMSampleBufferError_RequiredParameterMissing;
  *out = nullptr;
  if (num_samples < 0 || num_sample_timing_entries < 0 ||
      num_sample_size_entries < 0 ||
      (num_sample_timing_entries > 0 && !sample_timing_array) ||
      (num_sample_size_entries > 0 && !sample_size_array))
    return kCMSampleBufferError_RequiredParameterMissing;
  auto* s = new OpaqueCMSampleBuffer;
  s->data = Retain(data_buffer);
  s->format = Retain(format_description);
  s->samples = num_samples;
  if (num_sample_timing_entries > 0)
    s->timing.assign(sample_timing_array,
                     sample_timing_array + num_sample_timing_entries);
  if (num_sample_size_entries > 0)
    s->sizes.assign(sample_size_array,
                    sample_size_array + num_sample_size_entries);
  *out = s;
  return noErr;
}

OSStatus CMSampleBufferCreateReadyWithImageBuffer(
    CFAllocatorRef,
    CVPixelBufferRef image_buffer,
    CMFormatDescriptionRef format_description,
    const CMSampleTimingInfo* sample_timing,
    CMSampleBufferRef* out) {
  if (!out)
    return kCMSampleBufferError_RequiredParameterMissing;
  *out = nullptr;
  if (!image_buffer || !format_description || !sample_timing)
    return kCMSampleBufferError_RequiredParameterMissing;
  auto* s = new OpaqueCMSampleBuffer;
  s->image = CVPixelBufferRetain(image_buffer);
  s->format = Retain(format_description);
  s->samples = 1;
  s->timing.push_back(*sample_timing);
  *out = s;
  return noErr;
}

CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef buffer) {
  return buffer ? buffer->data : nullptr;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(
    CMSampleBufferRef buffer) {
  return buffer ? buffer->format : nullptr;
}

CVPixelBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef buffer) {
  return buffer ? buffer->image : nullptr;
}

CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef buffer) {
  return buffer ? buffer->samples : 0;
}

OSStatus CMSampleBufferGetSampleTimingInfo(CMSampleBufferRef buffer,
                                           CMItemCount index,
                                           CMSampleTimingInfo* out) {
  if (!buffer || !out)
    return kCMSampleBufferError_RequiredParameterMissing;
  if (index < 0 || index >= buffer->samples || buffer->timing.empty())
    return kCMSampleBufferError_SampleIndexOutOfRange;
  // A single entry serves every sample.
  *out = buffer->timing.size() == 1
             ? buffer->timing[0]
             : buffer->timing[static_cast<size_t>(index)];
  return noErr;
}

CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef buffer) {
  CMSampleTimingInfo t;
  return CMSampleBufferGetSampleTimingInfo(buffer, 0, &t) == noErr
             ? t.presentationTimeStamp
             : kCMTimeInvalid;
}

CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef buffer) {
  CMSampleTimingInfo t;
  return CMSampleBufferGetSampleTimingInfo(buffer, 0, &t) == noErr
             ? t.decodeTimeStamp
             : kCMTimeInvalid;
}

CMTime CMSampleBufferGetDuration(CMSampleBufferRef buffer) {
  CMSampleTimingInfo t;
  return CMSampleBufferGetSampleTimingInfo(buffer, 0, &t) == noErr
             ? t.duration
             : kCMTimeInvalid;
}

size_t CMSampleBufferGetSampleSize(CMSampleBufferRef buffer,
                                   CMItemCount index) {
  if (!buffer || index < 0 || index >= buffer->samples || buffer->sizes.empty())
    return 0;
  return buffer->sizes.size() == 1 ? buffer->sizes[0]
                                   : buffer->sizes[static_cast<size_t>(index)];
}

size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef buffer) {
  size_t total = 0;
  for (CMItemCount i = 0; i < CMSampleBufferGetNumSamples(buffer); ++i)
    total += CMSampleBufferGetSampleSize(buffer, i);
  return total;
}

CMSampleAttachmentsArray* CMSampleBufferGetSampleAttachmentsArray(
    CMSampleBufferRef buffer,
    bool create_if_necessary) {
  if (!buffer)
    return nullptr;
  if (!buffer->has_attachments) {
    if (!create_if_necessary)
      return nullptr;
    buffer->attachments.assign(static_cast<size_t>(buffer->samples), {});
    buffer->has_attachments = true;
  }
  return &buffer->attachments;
}

CMBlockBufferRef CFRetain(CMBlockBufferRef buffer) {
  return Retain(buffer);
}
CMFormatDescriptionRef CFRetain(CMFormatDescriptionRef description) {
  return Retain(description);
}
CMSampleBufferRef CFRetain(CMSampleBufferRef buffer) {
  return Retain(buffer);
}
void CFRelease(CMBlockBufferRef buffer) {
  Release(buffer);
}
void CFRelease(CMFormatDescriptionRef description) {
  Release(description);
}
void CFRelease(CMSampleBufferRef buffer) {
  Release(buffer);
}

void CMShimFailNextBlockBufferCreations(int count) {
  g_fail_block_buffers.store(count);
}

int64_t CMShimLiveObjectCount() {
  return g_live.load();
}

}  // namespace zy_shim
