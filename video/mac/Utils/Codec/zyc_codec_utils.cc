/*
 * Changes H.264 and HEVC data between start codes and length prefixes, and builds and reads Core
 * Media samples on top of that. Reading takes parameter sets from the sample's format description
 * and units from its block buffer, and joins them in one vector. Building writes the units into
 * one malloc'd block and passes it to SampleOverMemory, which makes the block buffer its owner.
 * Both prefixes written here are four bytes long, so changing a complete block between them keeps
 * its size.
 */
#include "video/mac/Utils/Codec/zyc_codec_utils.h"

#include <stdlib.h>
#include <string.h>

#include "video/common/annex_b.h"

namespace mavel {

std::optional<ZyCCodecUtils::StartCode> ZyCCodecUtils::searchNalStartFrom(
    const uint8_t* data,
    size_t length) {
  video::AnnexBStartCode code;
  // A code that ends the block has no unit after it and is refused: a three-byte code at index 3
  // of a six-byte block has its payload at 6, equal to length. This also rules out blocks under
  // four bytes, which cannot hold a code and a byte after it.
  if (!video::FindAnnexBStartCode(data, length, 0, true, &code) ||
      code.payload() >= length) {
    return std::nullopt;
  }
  return StartCode{code.payload(), static_cast<int>(code.length)};
}

std::vector<std::vector<uint8_t>> ZyCCodecUtils::annexBNalusFrom(
    const uint8_t* data,
    size_t length) {
  std::vector<std::vector<uint8_t>> units;
  video::ForEachAnnexBUnit(data, length, true,
                           [&](const uint8_t* unit, size_t size) {
                             // Copies the unit, so the result does not depend on `data` staying
                             // alive.
                             units.emplace_back(unit, unit + size);
                           });
  return units;
}

std::vector<uint8_t> ZyCCodecUtils::annexBFromLengthPrefixed(
    const uint8_t* data,
    size_t length) {
  std::vector<uint8_t> out;
  if (!data)
    return out;
  size_t at = 0;
  // length >= 4 must be tested first, because length - 4 is unsigned and would wrap for a shorter
  // block. The strict comparison ends the walk when nothing follows a length field.
  while (length >= 4 && at < length - 4) {
    // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit an int.
    const size_t n = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) |
                     (size_t{data[at + 2]} << 8) | data[at + 3];
    // Compares with the bytes left instead of adding n to `at`, so a huge length cannot overflow
    // the sum. The loop condition keeps the subtraction above zero. With 12 bytes, at = 6 and n =
    // 9, only 2 are left and the walk stops.
    if (n > length - at - 4)
      break;
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), data + at + 4, data + at + 4 + n);
    at += n + 4;
  }
  return out;
}

std::vector<uint8_t> ZyCCodecUtils::lengthPrefixedFromNalus(
    const std::vector<std::vector<uint8_t>>& nalus) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& u : nalus) {
    const uint32_t n = static_cast<uint32_t>(u.size());
    // Highest byte first: a size of 258 is written as 0, 0, 1, 2. An empty unit becomes four zero
    // bytes.
    const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
                            uint8_t(n)};
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

}  // namespace mavel

namespace mavel {
namespace {

using namespace zy_shim;

void AppendPrefixed(std::vector<uint8_t>* out,
                    const uint8_t* data,
                    size_t size,
                    bool annex_b) {
  if (annex_b) {
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    out->insert(out->end(), kStartCode, kStartCode + 4);
  } else {
    const uint32_t n = static_cast<uint32_t>(size);
    const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
                            uint8_t(n)};
    out->insert(out->end(), len, len + 4);
  }
  out->insert(out->end(), data, data + size);
}

}  // namespace

OSStatus zycGetHevcParameterSetAtIndex(
    CMFormatDescriptionRef description,
    size_t index,
    const uint8_t** parameter_set_pointer_out,
    size_t* parameter_set_size_out,
    size_t* parameter_set_count_out,
    int* nal_unit_header_length_out) {
  return CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(
      description, index, parameter_set_pointer_out, parameter_set_size_out,
      parameter_set_count_out, nal_unit_header_length_out);
}

int ZyCCodecUtils::h264NalTypeFromValue(uint8_t value) {
  // The type is the low five bits; the bits above carry other header fields, so 0x67 and 0x27 both
  // give 7, an SPS.
  switch (value & 0x1f) {
    case 5:
      return ZyENalKindIdr;
    case 1:
      return ZyENalKindNonIdr;
    case 7:
      return ZyENalKindSps;
    case 8:
      return ZyENalKindPps;
    case 6:
      return ZyENalKindSei;
    default:
      return ZyENalKindOther;
  }
}

int ZyCCodecUtils::h265NalTypeFromValue(uint8_t value) {
  // The type is six bits wide and starts at bit 1; bit 0 belongs to the next header field. 0x40
  // gives 32, a VPS.
  switch ((value >> 1) & 0x3f) {
    case 33:
      return ZyENalKindSps;
    case 34:
      return ZyENalKindPps;
    case 32:
      return ZyENalKindVps;
    // Slices land here too, IDR ones included, so this result cannot tell an HEVC key frame.
    default:
      return ZyENalKindOther;
  }
}

bool ZyCCodecUtils::isIFrame(CMSampleBufferRef sampleBuffer) {
  // Passing false only looks the array up; the sample is not given one as a side effect.
  CMSampleAttachmentsArray* attachments =
      CMSampleBufferGetSampleAttachmentsArray(sampleBuffer, false);
  if (!attachments || attachments->empty())
    return false;
  const CMSampleAttachmentDictionary& first = attachments->front();
  auto it = first.find(kCMSampleAttachmentKey_NotSync);
  return it == first.end() || !it->second;
}

std::vector<uint8_t> ZyCCodecUtils::parameterSetDataFromSampleBuffer(
    CMSampleBufferRef sampleBuffer,
    bool isAnnexB,
    bool isHevc) {
  std::vector<uint8_t> out;
  CMFormatDescriptionRef format =
      CMSampleBufferGetFormatDescription(sampleBuffer);
  // Both getters must have the same signature for this choice to compile.
  auto get = isHevc ? zycGetHevcParameterSetAtIndex
                    : CMVideoFormatDescriptionGetH264ParameterSetAtIndex;
  size_t count = 0;
  // Index 0 with null outputs asks only for the count. A description the chosen getter cannot
  // read, such as one of the other codec, gives an empty result.
  if (get(format, 0, nullptr, nullptr, &count, nullptr) != noErr)
    return out;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* set = nullptr;
    size_t size = 0;
    // A set that cannot be read is left out and the rest still follow.
    if (get(format, i, &set, &size, nullptr, nullptr) != noErr || !set ||
        size == 0)
      continue;
    AppendPrefixed(&out, set, size, isAnnexB);
  }
  return out;
}

std::vector<uint8_t> ZyCCodecUtils::encodedDataFromSampleBuffer(
    CMSampleBufferRef sampleBuffer,
    bool isIFrame,
    bool isAnnexB,
    bool isHevc) {
  std::vector<uint8_t> out;
  // The caller's flag decides; the sample's attachments are not consulted here.
  if (isIFrame)
    out = parameterSetDataFromSampleBuffer(sampleBuffer, isAnnexB, isHevc);
  CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sampleBuffer);
  size_t total = 0;
  char* data = nullptr;
  // Without a readable block the result is what has been gathered so far: the parameter sets, or
  // nothing.
  if (!block ||
      CMBlockBufferGetDataPointer(block, 0, nullptr, &total, &data) != noErr ||
      !data)
    return out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (isAnnexB) {
    const std::vector<uint8_t> units = annexBFromLengthPrefixed(bytes, total);
    out.insert(out.end(), units.begin(), units.end());
  } else {
    out.insert(out.end(), bytes, bytes + total);
  }
  return out;
}

ZyCParameterSets ZyCCodecUtils::parameterSetsFromNalus(
    const std::vector<ZyCNalu>& nalus,
    bool forHevc) {
  ZyCParameterSets sets;
  for (const ZyCNalu& unit : nalus) {
    // Must come before unit[0] is read below.
    if (unit.empty())
      continue;
    const int kind =
        forHevc ? h265NalTypeFromValue(unit[0]) : h264NalTypeFromValue(unit[0]);
    if (kind == ZyENalKindSps || kind == ZyENalKindPps || kind == ZyENalKindVps)
      sets[kind] = unit;
  }
  return sets;
}

bool ZyCCodecUtils::isParameterSetsComplete(const ZyCParameterSets& sets,
                                            bool forHevc) {
  // Checks only that the kinds are present, not what the sets contain.
  return sets.count(ZyENalKindSps) && sets.count(ZyENalKindPps) &&
         (!forHevc || sets.count(ZyENalKindVps));
}

namespace {

// A one-sample buffer over `memory` (malloc'd, `size` bytes), which the
// block buffer then owns.
CMSampleBufferRef SampleOverMemory(void* memory,
                                   size_t size,
                                   CMFormatDescriptionRef format,
                                   int64_t pts) {
  CMBlockBufferRef block = nullptr;
  if (CMBlockBufferCreateWithMemoryBlock(nullptr, memory, size, nullptr,
                                         nullptr, 0, size, 0,
                                         &block) != noErr) {
    // The block buffer did not take the memory, so it is released here; after a successful create
    // it must not be.
    free(memory);
    return nullptr;
  }
  CMSampleTimingInfo timing;
  timing.duration = CMTimeMake(1, 100000000);
  // pts counts milliseconds: 2500 becomes 2.5 s.
  timing.presentationTimeStamp = CMTimeMake(pts, 1000);
  timing.decodeTimeStamp = kCMTimeInvalid;
  CMSampleBufferRef sample = nullptr;
  CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr, format, 1, 1,
                       &timing, 1, &size, &sample);
  // The sample holds its own reference to the block. If the sample was not created, this drops the
  // last one, and `sample` is still null.
  CFRelease(block);
  return sample;
}

}  // namespace

CMSampleBufferRef ZyCCodecUtils::avccBufferFromEncodedNals(
    const std::vector<ZyCNalu>& nalus,
    CMFormatDescriptionRef format,
    int64_t pts) {
  const std::vector<uint8_t> bytes = lengthPrefixedFromNalus(nalus);
  // The block buffer owns a malloc'd copy, so the sample keeps its bytes.
  void* memory = malloc(bytes.empty() ? 1 : bytes.size());
  // One byte is requested when there are no units, because malloc(0) may return null and would
  // look like a failure.
  if (!memory)
    return nullptr;
  // memcpy must not be given a null pointer even for zero bytes, and an empty vector's data() may
  // be null.
  if (!bytes.empty())
    memcpy(memory, bytes.data(), bytes.size());
  return SampleOverMemory(memory, bytes.size(), format, pts);
}

CMSampleBufferRef ZyCCodecUtils::avccBufferFromAnnexB(
    const uint8_t* data,
    size_t length,
    CMFormatDescriptionRef format,
    int64_t pts) {
  // The first pass measures and the second writes. Both must walk the block with the same
  // arguments, or the writes would not match the allocation. Units of 2 and 3 bytes need 6 + 7 =
  // 13.
  size_t total = 0;
  video::ForEachAnnexBUnit(data, length, true,
                           [&](const uint8_t*, size_t size) {
                             total += 4 + size;
                           });
  auto* memory = static_cast<uint8_t*>(malloc(total == 0 ? 1 : total));
  if (!memory)
    return nullptr;
  uint8_t* out = memory;
  video::ForEachAnnexBUnit(data, length, true,
                           [&](const uint8_t* unit, size_t size) {
                             const uint32_t n = static_cast<uint32_t>(size);
                             out[0] = static_cast<uint8_t>(n >> 24);
                             out[1] = static_cast<uint8_t>(n >> 16);
                             out[2] = static_cast<uint8_t>(n >> 8);
                             out[3] = static_cast<uint8_t>(n);
                             memcpy(out + 4, unit, size);
                             // Moves past the length field and the unit, by the same amount the
                             // first pass counted.
                             out += 4 + size;
                           });
  // Ownership of `memory` passes on here, on failure as well, so it must not be freed afterwards.
  return SampleOverMemory(memory, total, format, pts);
}

}  // namespace mavel
