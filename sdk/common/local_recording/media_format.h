// MediaFormat: the file formats the local recorder writes, as the callers
// pass them (the numbers are part of the recorder's interface).
#ifndef SDK_COMMON_LOCAL_RECORDING_MEDIA_FORMAT_H_
#define SDK_COMMON_LOCAL_RECORDING_MEDIA_FORMAT_H_

#include <stdint.h>

namespace mavel {
namespace recording {

enum MediaFormat : int32_t {
  kMediaFormatUnsupported = 0,
  kMediaFormatMp4 = 1,
  kMediaFormatWav = 2,
  kMediaFormatPcm = 3,
  kMediaFormatAac = 4,
  kMediaFormatM4a = 5,
};

}  // namespace recording
}  // namespace mavel

#endif  // SDK_COMMON_LOCAL_RECORDING_MEDIA_FORMAT_H_
