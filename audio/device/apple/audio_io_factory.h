// AudioIOFactory: makes the audio I/O of the iOS device, the app's own
// when it gave both factory functions, else the audio unit wrapper. Called
// on the device's work thread.
#ifndef AUDIO_DEVICE_APPLE_AUDIO_IO_FACTORY_H_
#define AUDIO_DEVICE_APPLE_AUDIO_IO_FACTORY_H_

#include <memory>

#include "audio/device/apple/audio_io_interface.h"

namespace mavel {
namespace audio {

class AudioIOFactory {
 public:
  using DestroyFunction = void (*)(AudioIOInterface* io);
  using CreateFunction = decltype(IOFactory::create);

  // The I/O with the function that must destroy it.
  struct Created {
    AudioIOInterface* io = nullptr;
    DestroyFunction destroy = nullptr;
  };

  static Created CreateIO(const AudioIOInterface::Clients& clients,
                          const AudioIOInterface::Params& params,
                          CreateFunction create,
                          DestroyFunction destroy);
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_APPLE_AUDIO_IO_FACTORY_H_
