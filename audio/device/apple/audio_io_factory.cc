/*
 * Picks who makes the I/O and pairs each object with the function that frees it, so creation and
 * destruction match.
 */
#include "audio/device/apple/audio_io_factory.h"

#include "audio/device/apple/audio_unit_wrapper.h"

namespace mavel {
namespace audio {

namespace {

void DeleteWrapper(AudioIOInterface* io) {
  delete io;
}

}  // namespace

// static
AudioIOFactory::Created AudioIOFactory::CreateIO(
    const AudioIOInterface::Clients& clients,
    const AudioIOInterface::Params& params,
    CreateFunction create,
    DestroyFunction destroy) {
  // One function without the other counts as none.
  if (create && destroy)
    return {create(clients, params), destroy};
  return {new AudioUnitWrapper(clients, params), &DeleteWrapper};
}

}  // namespace audio
}  // namespace mavel
