/*
 * Turns a file format into the concrete writer for it, so that calling code needs only the
 * MediaStreamWriter interface.
 */
#include "sdk/common/local_recording/media_stream_writer.h"

#include "sdk/common/local_recording/aac_stream_writer.h"
#include "sdk/common/local_recording/mp4_stream_writer_base.h"
#include "sdk/common/local_recording/pcm_stream_writer.h"
#include "sdk/common/local_recording/wav_stream_writer.h"

namespace mavel {
namespace recording {

scoped_refptr<MediaStreamWriter> MediaStreamWriter::Create(MediaFormat format) {
  switch (format) {
    // M4A shares the MP4 writer; the format is not passed on, so this call is the same for both.
    case kMediaFormatMp4:
    case kMediaFormatM4a:
      return Mp4StreamWriterBase::Create();
    case kMediaFormatWav:
      return mav_base::MakeRefCounted<WavStreamWriter>();
    case kMediaFormatPcm:
      return mav_base::MakeRefCounted<PcmStreamWriter>();
    case kMediaFormatAac:
      return mav_base::MakeRefCounted<AacStreamWriter>();
    // Test the result for null before calling Start on it.
    default:
      return nullptr;
  }
}

}  // namespace recording
}  // namespace mavel
