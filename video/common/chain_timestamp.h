// The times a frame collects on its way through the publish and play
// chains, in milliseconds of the engine's presentation clock. They travel
// with the encoded frame and with the native frame's metadata, and the
// video statistics average their differences. Plain values.
#ifndef VIDEO_COMMON_CHAIN_TIMESTAMP_H_
#define VIDEO_COMMON_CHAIN_TIMESTAMP_H_

#include <stdint.h>

namespace mavel {
namespace video {

struct ProducerChainTimestamp {
  uint32_t capture_time = 0;
  uint32_t preprocess_time = 0;
  // Written when the frame is rendered locally; the data cache replaces it
  // with its mark time when the encoded frame gets its times.
  uint32_t third_time = 0;
  uint32_t encode_output_time = 0;
};

struct ConsumerChainTimestamp {
  uint32_t receive_time = 0;
  uint32_t decode_time = 0;
  uint32_t render_time = 0;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_CHAIN_TIMESTAMP_H_
