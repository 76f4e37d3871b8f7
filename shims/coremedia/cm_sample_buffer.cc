/*
 * Implements reference-counted block buffers, format descriptions and sample buffers behind a
 * C-style Core Media interface. Encoded data goes into a block buffer, parameter sets or a sound
 * description become a format description, and a sample buffer ties either data or an image to a
 * format and timing. A sample buffer retains what it is given and releases it when its own last
 * reference goes. Frame dimensions are parsed out of the H.264 or HEVC parameter sets at creation,
 * so later queries only read stored fields. Reference counts are atomic, but the contents of the
 * objects have no lock.
 */
#include "shims/coremedia/cm_sample_buffer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <utility>

namespace zy_shim {
namespace {

// Number of upcoming block buffer creations that are to fail.
std::atomic<int> g_fail_block_buffers{0};
std::atomic<int64_t> g_live{0};

// Takes one failure from the counter, or returns false once it is zero or below. A failed exchange
// reloads n, so the loop tries again with the current value; concurrent callers cannot take more
// failures than were set or push the counter below zero.
bool TakeInjectedFailure(std::atomic<int>* counter) {
  int n = counter->load();
  while (n > 0) {
    if (counter->compare_exchange_weak(n, n - 1))
      return true;
  }
  return false;
}

// Base of the three object types. An object starts with one reference, owned by whoever created
// it, and counts as live from construction to destruction however many references it has.
struct Counted {
  Counted() { g_live.fetch_add(1); }
  virtual ~Counted() { g_live.fetch_sub(1); }
  std::atomic<int> refs{1};
};

// Null passes through, so optional members can be retained without a check.
template <typename T>
T* Retain(T* object) {
  if (object)
    object->refs.fetch_add(1);
  return object;
}

// fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
// Exactly one thread sees it and deletes the object.
template <typename T>
void Release(T* object) {
  if (object && object->refs.fetch_sub(1) == 1)
    delete object;
}

// Only the address of this object matters: it is compared by pointer to tell that a block is not
// to be freed.
const CFAllocatorShim kNullAllocator;

}  // namespace

const CFAllocatorRef kCFAllocatorNull = &kNullAllocator;

// A window of `length` bytes starting `offset` bytes into `memory`. Callers' offsets are relative
// to the window, so accesses add both offsets. `memory` keeps the start of the block because
// free() needs that address.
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

// Serves video and audio alike. Video made from parameter sets fills `parameter_sets` and
// `dimensions`, video made from an image has only `dimensions`, and audio sets `media_type` and
// `magic_cookie`.
struct OpaqueCMFormatDescription : Counted {
  CMMediaType media_type = kCMMediaType_Video;
  FourCharCode sub_type = 0;
  std::vector<uint8_t> magic_cookie;
  std::vector<std::vector<uint8_t>> parameter_sets;
  int nal_unit_header_length = 4;
  CMVideoDimensions dimensions{0, 0};
};

// Holds one reference each to its data, format and image, where present, and drops them on
// destruction. Getters hand out these pointers without a new reference.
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
  // Like `timing`, either empty, or one entry shared by the samples, or an entry per sample.
  std::vector<size_t> sizes;
  // Tells an array that was never created from one that is empty because the buffer has no
  // samples.
  bool has_attachments = false;
  CMSampleAttachmentsArray attachments;
  std::map<std::string, std::pair<CMTime, CMAttachmentMode>> buffer_attachments;
};

// Not-a-number for an invalid time or a zero timescale. The cast comes before the division to keep
// the fraction: 3000 at timescale 90000 gives 0.0333, not 0.
double CMTimeGetSeconds(CMTime t) {
  if (!CMTIME_IS_VALID(t) || t.timescale == 0)
    return NAN;
  return static_cast<double>(t.value) / t.timescale;
}

// Wraps the caller's memory, or allocates zeroed memory when `memory_block` is null. The checks
// come before anything is taken over, so on an error the caller still owns its block. The
// allocator and flags arguments without names are ignored.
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
  // The second test subtracts instead of adding, so that a huge length cannot wrap round. With a
  // block of 100 and offset 40, a length of 60 passes and 61 fails.
  if (offset_to_data > block_length ||
      data_length > block_length - offset_to_data)
    return kCMBlockBufferBadOffsetParameterErr;
  // Comes after the argument checks, so a call with bad arguments does not use up an injected
  // failure.
  if (TakeInjectedFailure(&g_fail_block_buffers))
    return kCMBlockBufferStructureAllocationFailedErr;
  auto* b = new OpaqueCMBlockBuffer;
  if (memory_block) {
    b->memory = static_cast<uint8_t*>(memory_block);
    // With any allocator other than kCFAllocatorNull, a null one included, the block is passed to
    // free() at the end and so must come from malloc or its kin. With kCFAllocatorNull the caller
    // must keep the memory alive as long as the buffer.
    b->owned = block_allocator != kCFAllocatorNull;
  } else {
    // At least one byte is requested, because calloc may return null for a size of zero.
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

// The data is a single block, so contiguous just means inside the window. An empty range at the
// very end passes; a null buffer does not.
bool CMBlockBufferIsRangeContiguous(CMBlockBufferRef buffer,
                                    size_t offset,
                                    size_t length) {
  return buffer && offset <= buffer->length &&
         length <= buffer->length - offset;
}

// The pointer is borrowed and lasts as long as the buffer. An offset equal to the length is
// accepted and gives a length of 0 with a pointer just past the data. The three outputs are
// optional.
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

// The range is checked as a whole, so either all `length` bytes are copied or none are.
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

// Writes in place, so holders of the same buffer see the change, and so does the caller's own
// memory if the buffer wraps it.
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

// Reads an SPS (NAL header included) bit by bit, emulation-prevention
// bytes removed first. A read past the end sets `failed`.
class SpsBits {
 public:
  // The header is skipped: one byte for H.264, two for HEVC. A 3 after two zero bytes is dropped
  // and the zero count starts again, so 00 00 03 01 becomes 00 00 01. Without this, the bits after
  // such a byte would be read eight places off.
  SpsBits(const std::vector<uint8_t>& nal, size_t header_bytes) {
    int zeros = 0;
    for (size_t i = header_bytes; i < nal.size(); ++i) {
      if (zeros >= 2 && nal[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = nal[i] == 0 ? zeros + 1 : 0;
      rbsp_.push_back(nal[i]);
    }
  }
  // Most significant bit first. Past the end it returns 0 and leaves `failed` set, so a parser can
  // run on and test the flag once before it uses the values.
  uint32_t Bit() {
    if (pos_ >= rbsp_.size() * 8) {
      failed = true;
      return 0;
    }
    const uint32_t b = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // Up to 32 bits, first bit highest.
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
      v = (v << 1) | Bit();
    return v;
  }
  // Unsigned Exp-Golomb: count the zeros before a 1, then read as many bits again. 00101 has two
  // zeros and the rest 01, so it gives 3 + 1 = 4. A run of 32 zeros is refused, as the shift below
  // would be too wide for 32 bits.
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0 && !failed && zeros < 32)
      ++zeros;
    if (zeros >= 32) {
      failed = true;
      return 0;
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  // Signed form: odd codes are positive, even ones zero or negative, so 1, 2, 3, 4 become 1, -1,
  // 2, -2.
  int32_t Se() {
    const uint32_t v = Ue();
    return (v & 1) ? static_cast<int32_t>((v + 1) / 2)
                   : -static_cast<int32_t>(v / 2);
  }
  bool failed = false;

 private:
  std::vector<uint8_t> rbsp_;
  size_t pos_ = 0;
};

// Walks the SPS in order up to the cropping fields. Fields have variable length, so even unused
// ones must be read to keep the position. Returns {0, 0} if the data ends early or the size is out
// of range.
CMVideoDimensions H264Dimensions(const std::vector<uint8_t>& sps) {
  SpsBits r(sps, 1);
  const uint32_t profile = r.Bits(8);
  r.Bits(16);  // constraint flags, level
  r.Ue();      // sps id
  uint32_t chroma_format = 1;
  bool separate_planes = false;
  // Only these profiles carry the chroma format, bit depths and scaling lists. For others the
  // fields are absent, and chroma format 1 (4:2:0) stands.
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 ||
      profile == 44 || profile == 83 || profile == 86 || profile == 118 ||
      profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
      profile == 135) {
    chroma_format = r.Ue();
    if (chroma_format == 3)
      separate_planes = r.Bit();
    r.Ue();  // luma bit depth
    r.Ue();  // chroma bit depth
    r.Bit();
    if (r.Bit()) {  // scaling matrices
      const int lists = chroma_format == 3 ? 12 : 8;
      for (int i = 0; i < lists && !r.failed; ++i) {
        if (!r.Bit())
          continue;
        const int size = i < 6 ? 16 : 64;
        // The list values are thrown away, but they decide how many bits follow: once `next`
        // reaches 0, the rest of the list has no deltas in the stream.
        int last = 8, next = 8;
        for (int j = 0; j < size && !r.failed; ++j) {
          if (next != 0)
            next = (last + r.Se() + 256) % 256;
          last = next == 0 ? last : next;
        }
      }
    }
  }
  r.Ue();  // log2 max frame num
  const uint32_t poc_type = r.Ue();
  if (poc_type == 0) {
    r.Ue();
  } else if (poc_type == 1) {
    r.Bit();
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    // The count comes from the stream, so the loop is capped and also stops at the end of the
    // data.
    for (uint32_t i = 0; i < cycle && i < 256 && !r.failed; ++i)
      r.Se();
  }
  r.Ue();  // reference frames
  r.Bit();
  const uint32_t width_mbs = r.Ue() + 1;
  const uint32_t height_units = r.Ue() + 1;
  // When this is 0 the height is counted in field units, so the height and the vertical crop are
  // both doubled below.
  const uint32_t frame_mbs_only = r.Bit();
  if (!frame_mbs_only)
    r.Bit();
  r.Bit();
  uint32_t crop[4] = {0, 0, 0, 0};
  if (r.Bit()) {
    for (uint32_t& c : crop)
      c = r.Ue();
  }
  if (r.failed)
    return {0, 0};
  // Separately coded planes crop like monochrome, in single samples. Otherwise the crop unit
  // follows the chroma subsampling.
  const uint32_t array_type = separate_planes ? 0 : chroma_format;
  const uint32_t crop_x = array_type == 0 ? 1 : (array_type == 3 ? 1 : 2);
  const uint32_t crop_y =
      (array_type == 0 || array_type == 3 ? 1 : 2) * (2 - frame_mbs_only);
  // For 1920x1080 in 4:2:0 frames: 120 macroblocks give 1920, and 68 give 1088. A bottom crop of 4
  // in units of 2 takes off 8, leaving 1080.
  const int64_t w = int64_t{width_mbs} * 16 - crop_x * (crop[0] + crop[1]);
  const int64_t h = int64_t{height_units} * 16 * (2 - frame_mbs_only) -
                    crop_y * (crop[2] + crop[3]);
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
    return {0, 0};
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// Same approach as for H.264, but the size is stored in luma samples, not macroblocks. The profile
// and level block before it varies with the number of sub-layers and has to be stepped over
// exactly.
CMVideoDimensions HevcDimensions(const std::vector<uint8_t>& sps) {
  SpsBits r(sps, 2);
  r.Bits(4);  // vps id
  const uint32_t sub_layers = r.Bits(3);
  r.Bit();
  // profile_tier_level: the general part, then the sub-layer flags.
  r.Bits(8);
  r.Bits(32);
  r.Bits(32);
  r.Bits(16);
  r.Bits(8);  // general level
  bool profile_present[8] = {}, level_present[8] = {};
  for (uint32_t i = 0; i < sub_layers; ++i) {
    profile_present[i] = r.Bit();
    level_present[i] = r.Bit();
  }
  // With at least one sub-layer the flag pairs are padded to eight entries: 2 sub-layers leave 6
  // pairs to skip. With none there is no padding.
  if (sub_layers > 0) {
    for (uint32_t i = sub_layers; i < 8; ++i)
      r.Bits(2);
  }
  // Runs after all the flags, since the stream holds the flags first and then the data. A profile
  // takes 88 bits and a level 8, each only where its flag was set.
  for (uint32_t i = 0; i < sub_layers; ++i) {
    if (profile_present[i]) {
      r.Bits(32);
      r.Bits(32);
      r.Bits(24);
    }
    if (level_present[i])
      r.Bits(8);
  }
  r.Ue();  // sps id
  const uint32_t chroma_format = r.Ue();
  if (chroma_format == 3)
    r.Bit();
  const uint32_t width = r.Ue();
  const uint32_t height = r.Ue();
  uint32_t crop[4] = {0, 0, 0, 0};
  if (r.Bit()) {
    for (uint32_t& c : crop)
      c = r.Ue();
  }
  if (r.failed)
    return {0, 0};
  // Horizontal crop counts in twos for 4:2:0 and 4:2:2, vertical only for 4:2:0. A height of 1088
  // with a bottom crop of 4 in 4:2:0 gives 1080.
  const uint32_t sub_w = (chroma_format == 1 || chroma_format == 2) ? 2 : 1;
  const uint32_t sub_h = chroma_format == 1 ? 2 : 1;
  const int64_t w = int64_t{width} - sub_w * (crop[0] + crop[1]);
  const int64_t h = int64_t{height} - sub_h * (crop[2] + crop[3]);
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
    return {0, 0};
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// The SPS is the unit of type 7 (H.264) or 33 (HEVC).
CMVideoDimensions DimensionsFromParameterSets(
    FourCharCode sub_type,
    const std::vector<std::vector<uint8_t>>& sets) {
  // The first matching unit decides, even if its parse fails. The type is in the low five bits for
  // H.264 (0x67 gives 7) and in the six bits above the lowest for HEVC (0x42 gives 33).
  for (const std::vector<uint8_t>& set : sets) {
    if (set.empty())
      continue;
    if (sub_type == kCMVideoCodecType_H264 && (set[0] & 0x1F) == 7)
      return H264Dimensions(set);
    if (sub_type == kCMVideoCodecType_HEVC && ((set[0] >> 1) & 0x3F) == 33)
      return HevcDimensions(set);
  }
  return {0, 0};
}

// Shared by the H.264 and HEVC entry points. The sets are copied, so the caller's arrays may go
// after the call. An SPS that is absent or cannot be parsed is no error: the description is made
// with dimensions {0, 0}.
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
    // One null or empty set rejects the whole call. The half-built description is deleted and
    // `*out` stays null.
    if (!pointers[i] || sizes[i] == 0) {
      delete d;
      return kCMFormatDescriptionError_InvalidParameter;
    }
    d->parameter_sets.emplace_back(pointers[i], pointers[i] + sizes[i]);
  }
  d->dimensions = DimensionsFromParameterSets(sub_type, d->parameter_sets);
  *out = d;
  return noErr;
}

// Fails for a description of another codec. The returned pointer is into the description's own
// storage and lasts as long as the description.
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
  // A caller that wants only the count or header length passes null for both pointers. The index
  // is then not checked, so this works before any valid index is known.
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

// The unnamed pointer argument is ignored.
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

// The sub type is the buffer's pixel format and no parameter sets are stored. Only the type and
// size are taken; the image itself is not retained.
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

namespace {

// A descriptor's size after its tag: up to four 7-bit groups.
bool ReadDescriptor(const uint8_t* data,
                    size_t size,
                    size_t* pos,
                    uint8_t* tag,
                    size_t* length) {
  // On success `*pos` is at the first payload byte and the payload is known to fit before `size`.
  // The top bit of a length byte means another follows: 0x81 0x00 gives 1 * 128 + 0 = 128.
  if (*pos >= size)
    return false;
  *tag = data[(*pos)++];
  *length = 0;
  for (int i = 0; i < 4; ++i) {
    if (*pos >= size)
      return false;
    const uint8_t b = data[(*pos)++];
    *length = (*length << 7) | (b & 0x7F);
    if (!(b & 0x80))
      break;
  }
  return *length <= size - *pos;
}

// Big-endian. The bytes are widened before the shift so that a high first byte does not shift into
// the sign of an int.
uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}

// The AudioSpecificConfig inside an esds box's payload (after the box
// header), or false.
bool AudioSpecificConfigFromEsds(const uint8_t* data,
                                 size_t size,
                                 std::vector<uint8_t>* config) {
  // Descends through nested descriptors, tag 0x03 holding 0x04 holding 0x05, whose payload is the
  // config. Each inner read is limited by the end of its parent, not by the end of the box.
  size_t pos = 4;  // version and flags
  uint8_t tag = 0;
  size_t length = 0;
  if (!ReadDescriptor(data, size, &pos, &tag, &length) || tag != 0x03)
    return false;
  const size_t es_end = pos + length;
  if (es_end - pos < 3)
    return false;
  // Three optional fields follow, in this order: two bytes for 0x80, a string with a leading
  // length byte for 0x40, two bytes for 0x20. They may carry `pos` past `es_end`, which is tested
  // before the next read.
  const uint8_t flags = data[pos + 2];
  pos += 3;
  if (flags & 0x80)
    pos += 2;
  if (flags & 0x40) {
    if (pos >= es_end)
      return false;
    pos += 1 + data[pos];
  }
  if (flags & 0x20)
    pos += 2;
  if (pos >= es_end || !ReadDescriptor(data, es_end, &pos, &tag, &length) ||
      tag != 0x04 || length < 13)
    return false;
  const size_t config_end = pos + length;
  // Skips the fixed fields ahead of the nested descriptor; the length test above made sure that
  // they are there.
  pos += 13;
  if (!ReadDescriptor(data, config_end, &pos, &tag, &length) || tag != 0x05 ||
      length == 0)
    return false;
  config->assign(data + pos, data + pos + length);
  return true;
}

}  // namespace

// Accepts an ISO-style mp4a entry and keeps only the config from its esds box, as the magic
// cookie. Channel count and sample rate in the entry are not read.
OSStatus CMAudioFormatDescriptionCreateFromBigEndianSoundDescriptionData(
    CFAllocatorRef,
    const uint8_t* data,
    size_t size,
    CMSoundDescriptionFlavor flavor,
    CMAudioFormatDescriptionRef* out) {
  if (!out)
    return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  // The fixed part of the entry; child boxes start right after it.
  constexpr size_t kEntrySize = 36;
  if (!data || size < kEntrySize || !flavor ||
      strcmp(flavor, kCMSoundDescriptionFlavor_ISOFamily) != 0)
    return kCMFormatDescriptionError_InvalidParameter;
  const size_t entry_size = ReadU32(data);
  if (entry_size < kEntrySize || entry_size > size ||
      ReadU32(data + 4) != CVFourCC("mp4a") || data[16] != 0 || data[17] != 0)
    return kCMFormatDescriptionError_InvalidParameter;
  std::vector<uint8_t> config;
  // Steps from box to box until esds is found. A size below 8 ends the walk, since 0 would never
  // advance, and so does one that runs past the entry. The config is then still empty and the call
  // fails below.
  for (size_t pos = kEntrySize; pos + 8 <= entry_size;) {
    const size_t box_size = ReadU32(data + pos);
    if (box_size < 8 || box_size > entry_size - pos)
      break;
    if (ReadU32(data + pos + 4) == CVFourCC("esds")) {
      if (!AudioSpecificConfigFromEsds(data + pos + 8, box_size - 8, &config))
        return kCMFormatDescriptionError_InvalidParameter;
      break;
    }
    pos += box_size;
  }
  if (config.empty())
    return kCMFormatDescriptionError_InvalidParameter;
  auto* d = new OpaqueCMFormatDescription;
  d->media_type = kCMMediaType_Audio;
  d->sub_type = kCMAudioCodecType_AAC;
  d->magic_cookie = std::move(config);
  *out = d;
  return noErr;
}

// The pointer is borrowed from the description. Without a cookie, or for null, it is null and the
// size is set to 0.
const void* CMAudioFormatDescriptionGetMagicCookie(
    CMAudioFormatDescriptionRef description,
    size_t* size_out) {
  const bool has = description && !description->magic_cookie.empty();
  if (size_out)
    *size_out = has ? description->magic_cookie.size() : 0;
  return has ? description->magic_cookie.data() : nullptr;
}

CMMediaType CMFormatDescriptionGetMediaType(
    CMFormatDescriptionRef description) {
  return description ? description->media_type : 0;
}

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(
    CMFormatDescriptionRef description) {
  return description ? description->dimensions : CMVideoDimensions{0, 0};
}

// Checks counts and arrays before allocating, so a failure retains nothing. Data and format may be
// null. The timing and size arrays are copied; the unnamed arguments are ignored.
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

// Makes a single-sample buffer around an image, which it retains along with the format. No data or
// sizes are set, so its data buffer is null and its sample size reads 0.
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

// With no samples or no timing, any index is out of range, and `*out` is left untouched.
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

// The time of the first sample stands for the buffer. `t` starts without a value and is read only
// after success. The decode time and duration getters work the same way.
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

// A single entry is the size of each sample, not of the whole buffer. Returns 0 for a bad index or
// when no sizes were given.
size_t CMSampleBufferGetSampleSize(CMSampleBufferRef buffer,
                                   CMItemCount index) {
  if (!buffer || index < 0 || index >= buffer->samples || buffer->sizes.empty())
    return 0;
  return buffer->sizes.size() == 1 ? buffer->sizes[0]
                                   : buffer->sizes[static_cast<size_t>(index)];
}

// Adds up sample by sample so that a shared entry counts once per sample: one entry of 100 with 3
// samples gives 300.
size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef buffer) {
  size_t total = 0;
  for (CMItemCount i = 0; i < CMSampleBufferGetNumSamples(buffer); ++i)
    total += CMSampleBufferGetSampleSize(buffer, i);
  return total;
}

// The array belongs to the buffer and is edited in place through the pointer, which must not
// outlive the buffer. It is made on first request with an empty entry per sample; later calls
// return the same one, whatever `create_if_necessary` says.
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

// Setting a key again replaces both its value and its mode. The key text is copied into the map. A
// null target or key is ignored.
void CMSetAttachment(CMSampleBufferRef target,
                     const char* key,
                     CMTime value,
                     CMAttachmentMode mode) {
  if (target && key)
    target->buffer_attachments[key] = {value, mode};
}

// `*mode_out` is written only when the key is found, so test the returned time before using the
// mode.
CMTime CMGetAttachment(CMSampleBufferRef target,
                       const char* key,
                       CMAttachmentMode* mode_out) {
  if (!target || !key)
    return kCMTimeInvalid;
  auto it = target->buffer_attachments.find(key);
  if (it == target->buffer_attachments.end())
    return kCMTimeInvalid;
  if (mode_out)
    *mode_out = it->second.second;
  return it->second.first;
}

// The overloads pick the object type at compile time. Each retain returns the same pointer and
// must be matched by one release; null is accepted by both.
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

// Replaces whatever count was left instead of adding to it, so 0 cancels pending failures.
void CMShimFailNextBlockBufferCreations(int count) {
  g_fail_block_buffers.store(count);
}

// Counts block buffers, format descriptions and sample buffers together. Pixel buffers are not
// included.
int64_t CMShimLiveObjectCount() {
  return g_live.load();
}

}  // namespace zy_shim
