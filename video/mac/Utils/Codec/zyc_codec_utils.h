// ZyCCodecUtils: moves H.264/HEVC bitstreams between Annex B (units after
// start codes, as encoded frames and the network carry them) and the
// length-prefixed layout (each unit after its 4-byte big-endian length) of
// the platform codec's sample buffers; classifies NAL units, collects
// parameter sets and tells key frames. Input comes from the network:
// lengths that run past the end end a walk, and nothing is read past the
// block.
//
// Stateless; any thread.
#ifndef VIDEO_MAC_UTILS_CODEC_ZYC_CODEC_UTILS_H_
#define VIDEO_MAC_UTILS_CODEC_ZYC_CODEC_UTILS_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <vector>

#include "shims/coremedia/cm_sample_buffer.h"

namespace mavel {

// NAL kind codes of the classifiers, also the keys of parameter-set maps.
enum ZyENalKind : int {
  ZyENalKindOther = -1,
  ZyENalKindIdr = 0,
  ZyENalKindNonIdr = 1,
  ZyENalKindSps = 2,
  ZyENalKindPps = 3,
  ZyENalKindVps = 4,
  ZyENalKindSei = 5,
};

using ZyCNalu = std::vector<uint8_t>;
using ZyCParameterSets = std::map<int, ZyCNalu>;

// Reads parameter set `index` of an HEVC description (the HEVC getter; every
// system this runs on has it).
zy_shim::OSStatus zycGetHevcParameterSetAtIndex(
    zy_shim::CMFormatDescriptionRef description,
    size_t index,
    const uint8_t** parameter_set_pointer_out,
    size_t* parameter_set_size_out,
    size_t* parameter_set_count_out,
    int* nal_unit_header_length_out);

class ZyCCodecUtils {
 public:
  // The NAL kind of a unit's first byte.
  static int h264NalTypeFromValue(uint8_t value);
  static int h265NalTypeFromValue(uint8_t value);

  // True unless the first sample's attachments mark it as not a sync
  // sample; false when there are no sample attachments.
  static bool isIFrame(zy_shim::CMSampleBufferRef sampleBuffer);
  // Every non-empty parameter set of the buffer's format description, in
  // index order, after a four-byte start code (Annex B) or its 4-byte
  // big-endian length.
  static std::vector<uint8_t> parameterSetDataFromSampleBuffer(
      zy_shim::CMSampleBufferRef sampleBuffer,
      bool isAnnexB,
      bool isHevc);
  // The frame's bitstream: the parameter sets first for a key frame, then
  // the sample's block (rewritten as Annex B when asked).
  static std::vector<uint8_t> encodedDataFromSampleBuffer(
      zy_shim::CMSampleBufferRef sampleBuffer,
      bool isIFrame,
      bool isAnnexB,
      bool isHevc);
  // Parameter sets by kind (2, 3 and for HEVC 4); a later unit of a kind
  // replaces an earlier one, other kinds are skipped.
  static ZyCParameterSets parameterSetsFromNalus(
      const std::vector<ZyCNalu>& nalus,
      bool forHevc);
  // H.264: SPS and PPS present; HEVC: VPS too.
  static bool isParameterSetsComplete(const ZyCParameterSets& sets,
                                      bool forHevc);
  // A new one-sample buffer (owned by the caller) holding the units
  // length-prefixed, with `format`, presentation time pts/1000 s, duration
  // 1/100,000,000 s and no decoding time; null when the block buffer cannot
  // be made.
  static zy_shim::CMSampleBufferRef avccBufferFromEncodedNals(
      const std::vector<ZyCNalu>& nalus,
      zy_shim::CMFormatDescriptionRef format,
      int64_t pts);

  // The same sample straight from an Annex B block: each unit (the edges of
  // video/common/annex_b.h) copied once, after its 4-byte length, into the
  // block's own memory; no unit lists on the way.
  static zy_shim::CMSampleBufferRef avccBufferFromAnnexB(
      const uint8_t* data,
      size_t length,
      zy_shim::CMFormatDescriptionRef format,
      int64_t pts);

  struct StartCode {
    size_t position;  // just after the code
    int length;       // 3 or 4
  };

  // The first start code (0,0,1 or 0,0,0,1) that has at least one byte
  // after it; none for blocks under 4 bytes.
  static std::optional<StartCode> searchNalStartFrom(const uint8_t* data,
                                                     size_t length);
  // The units between start codes, without them (the edges of
  // video/common/annex_b.h).
  static std::vector<std::vector<uint8_t>> annexBNalusFrom(const uint8_t* data,
                                                           size_t length);
  // Length-prefixed units rewritten after four-byte start codes; a length
  // past the end of the block ends the walk.
  static std::vector<uint8_t> annexBFromLengthPrefixed(const uint8_t* data,
                                                       size_t length);
  // Each unit after its 4-byte big-endian length, in order.
  static std::vector<uint8_t> lengthPrefixedFromNalus(
      const std::vector<std::vector<uint8_t>>& nalus);
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_CODEC_ZYC_CODEC_UTILS_H_
