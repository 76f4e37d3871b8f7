// AudioDump: the audio engine's front of the developer dumps. Audio threads
// hand it the PCM at seventeen named points; it names each point's file
// after the audio's format ("RATE-CHANNELS.pcm") and passes the bytes to
// the process's dump writer, which drops them unless the dump
// configuration enables the point.
//
// One process-wide front (Get), made on first use; every method may be
// called from any thread. A write of a disabled point costs a lookup and
// allocates nothing.
#ifndef AUDIO_COMMON_AUDIO_DUMP_H_
#define AUDIO_COMMON_AUDIO_DUMP_H_

#include <stddef.h>

#include <atomic>
#include <string>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

// In the order the points restart.
enum class AudioDumpPoint {
  kRawCapture = 0,
  kBeforeDspProcessed,
  kDspProcessed,
  kUserCaptureProcessed,
  kEffectsProcessed,
  kResampledForSend,
  kMixedBgm,
  kMixedCustomTrack,
  kMixedLoopback,
  kUserSendStreamProcessed,
  kLoopbackRawCapture,
  kLoopbackResampled,
  kLoopbackDspProcessed,
  kRemoteTracks,
  kUserPlayoutProcessed,
  kEarMonitoring,
  kDspCommand,
};
constexpr int kAudioDumpPointCount = 17;

// The point's name in the dump configuration ("audio_raw_capture", ...).
const std::string& AudioDumpPointName(AudioDumpPoint point);

// "RATE-CHANNELS.pcm", the file suffix of audio in that format.
std::string AudioDumpSuffix(int sample_rate, int channels);

class AudioDump {
 public:
  // Where the bytes go: the process's dump writer unless a test says
  // otherwise. Called on the writing thread.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void Write(const std::string& point,
                       const std::string& suffix,
                       const void* data,
                       size_t length) = 0;
    virtual void Restart(const std::string& point) = 0;
  };

  static AudioDump* Get();

  AudioDump();
  AudioDump(const AudioDump&) = delete;
  AudioDump& operator=(const AudioDump&) = delete;
  ~AudioDump();

  void Write(AudioDumpPoint point,
             int sample_rate,
             int channels,
             const void* bytes,
             size_t length);
  // The frame's rate, channels and payload; nothing for a frame without
  // a payload.
  void Write(AudioDumpPoint point, const AudioFrame* frame);
  // Restarts every point's file, in point order.
  void Restart();

  // Tests: sends everything to `sink` (not owned; null goes back to the
  // dump writer) and returns the sink it replaces. The sink must outlive
  // the writes that may reach it.
  Sink* SetSinkForTesting(Sink* sink);

 private:
  Sink* sink();

  std::atomic<Sink*> test_sink_{nullptr};
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_COMMON_AUDIO_DUMP_H_
