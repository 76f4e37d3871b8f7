// PcmStreamWriter: a raw PCM file, the audio payloads one after another
// without a header (16-bit, 48 kHz mono as the recorder delivers them).
// One thread at a time (the recorder's).
#ifndef SDK_COMMON_LOCAL_RECORDING_PCM_STREAM_WRITER_H_
#define SDK_COMMON_LOCAL_RECORDING_PCM_STREAM_WRITER_H_

#include "sdk/common/local_recording/media_stream_writer_impl_base.h"

namespace mavel {
namespace recording {

class PcmStreamWriter : public MediaStreamWriterImplBase {
 public:
  PcmStreamWriter() = default;

 private:
  ~PcmStreamWriter() override = default;
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_PCM_STREAM_WRITER_H_
