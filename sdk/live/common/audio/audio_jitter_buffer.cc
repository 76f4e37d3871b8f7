#include "sdk/live/common/audio/audio_jitter_buffer.h"

namespace mavel {
namespace live {

AudioJitterBuffer::~AudioJitterBuffer() = default;

}  // namespace live
}  // namespace mavel
