// AudioUnitWrapper: the standard audio I/O of the iOS device over one
// platform output unit, the voice-processing I/O unit (unit type 2) or the
// remote I/O unit (any other type). It captures from the input bus and
// plays through the output bus in 16-bit interleaved PCM and reports
// render failures, at most once per 2 s run of failures.
//
// Start, Stop, the listener calls and destruction run on the device's work
// thread. The render and input callbacks run on the platform's audio thread
// and touch only the clients, the buffer list and the render-error gate and
// flag; Stop returns after the platform has stopped calling them, so the
// gate is reset only while no callback runs.
#ifndef AUDIO_DEVICE_APPLE_AUDIO_UNIT_WRAPPER_H_
#define AUDIO_DEVICE_APPLE_AUDIO_UNIT_WRAPPER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "audio/device/apple/audio_buffer_list_helper.h"
#include "audio/device/apple/audio_io_interface.h"
#include "base/mavel_base/base/throtter.h"
#include "shims/audiotoolbox/audio_unit.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace audio {

class AudioUnitWrapper : public AudioIOInterface {
 public:
  enum State : int32_t {
    kStateNone = 0,
    kStateInitialized = 1,
    kStateStarted = 2,
  };

  // `clock` (not owned; null = the system's) times the render-error gate.
  AudioUnitWrapper(const Clients& clients,
                   const Params& params,
                   const mav_base::TickClock* clock = nullptr);
  AudioUnitWrapper(const AudioUnitWrapper&) = delete;
  AudioUnitWrapper& operator=(const AudioUnitWrapper&) = delete;
  ~AudioUnitWrapper() override;

  // Creates, initialises and starts the unit; on a started wrapper answers
  // success and changes nothing.
  SystemError Start() override;
  SystemError Stop() override;
  Params GetParams() const override;
  IOStates GetIOStates() const override;
  int GetDelayMs() const override;

  // Who hears of stream-format changes (not owned; null = nobody). Set it
  // before AddStreamFormatListener.
  void SetPropertyClient(AudioUnitPropertyClient* client);
  // Listens to property 8 of the unit (once, however often asked).
  SystemError AddStreamFormatListener();

  State state() const { return state_; }
  zy_shim::AudioUnit unit() const { return unit_; }

 private:
  SystemError Init();
  SystemError CreateAudioUnit();
  SystemError EnableIO();
  SystemError SetAudioUnitCallback();
  SystemError SetDataFormat();
  SystemError Initialize();
  SystemError Uninitialize();
  void DisposeAudioUnit();
  SystemError AddPropertyListener(zy_shim::AudioUnitPropertyID id);
  void DisposeAllPropertyListener();
  void NotifyRenderError(zy_shim::OSStatus status);

  static zy_shim::OSStatus OnRender(void* context,
                                    zy_shim::AudioUnitRenderActionFlags* flags,
                                    const zy_shim::AudioTimeStamp* stamp,
                                    zy_shim::UInt32 bus,
                                    zy_shim::UInt32 frames,
                                    zy_shim::AudioBufferList* data);
  static zy_shim::OSStatus OnInput(void* context,
                                   zy_shim::AudioUnitRenderActionFlags* flags,
                                   const zy_shim::AudioTimeStamp* stamp,
                                   zy_shim::UInt32 bus,
                                   zy_shim::UInt32 frames,
                                   zy_shim::AudioBufferList* data);
  static void OnPropertyChanged(void* context,
                                zy_shim::AudioUnit unit,
                                zy_shim::AudioUnitPropertyID id,
                                zy_shim::AudioUnitScope scope,
                                zy_shim::AudioUnitElement element);

  const Clients clients_;
  const Params params_;
  // Set on the work thread before the listener is added; read by the
  // listener on the audio thread.
  AudioUnitPropertyClient* property_client_ = nullptr;
  std::vector<zy_shim::AudioUnitPropertyID> listened_properties_;
  zy_shim::AudioUnit unit_ = nullptr;
  State state_ = kStateNone;
  // Audio thread only while the unit runs.
  std::unique_ptr<AudioBufferListHelper> buffer_list_;
  Throtter render_error_gate_;
  bool render_error_reported_ = false;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_APPLE_AUDIO_UNIT_WRAPPER_H_
