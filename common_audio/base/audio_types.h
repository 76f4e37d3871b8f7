// The small value types the audio engine and its device pass between their
// parts: route and IO-source names, the result of a platform step, the text
// of a device event, the engine's statistics snapshot and the parameters of
// one piece of music. Plain values, copied freely; no thread of their own.
#ifndef COMMON_AUDIO_BASE_AUDIO_TYPES_H_
#define COMMON_AUDIO_BASE_AUDIO_TYPES_H_

#include <stdint.h>

#include <optional>
#include <string>

#include "mavel_base/core/audio_encode_params.h"

namespace mavel {
namespace audio {

// The engine's integer error and warning codes (passed by value).
using ZyMavelError = int32_t;
using ZyMavelWarning = int32_t;
// The audio device's warnings: a capture-side and a playout-side problem.
constexpr ZyMavelWarning kZyMavelWarningCaptureProblem = 1204;
constexpr ZyMavelWarning kZyMavelWarningPlayoutProblem = 1205;

// Abnormal audio events broadcast under notification id 55.
enum ZyAbnormalEvent : int32_t {
  kZyAbnormalEventNoMicPermission = 10003,
  kZyAbnormalEventCaptureStartFailed = 10004,
  kZyAbnormalEventAudioUnitDead = 10012,
  // Music: a file that cannot be opened, decoding that gave up, a play that
  // recovered from decode errors and ended.
  kZyAbnormalEventBgmOpenFailed = 10015,
  kZyAbnormalEventBgmDecodeFailed = 10016,
  kZyAbnormalEventBgmResumedFromError = 10017,
  kZyAbnormalEventLongSilence = 10018,
  kZyAbnormalEventBoom = 10019,
  kZyAbnormalEventSampleLost = 10020,
};

enum AudioRouteType : int32_t {
  kAudioRouteUnknown = 0,
  kAudioRouteEarPhone = 1,
  kAudioRouteSpeakerPhone = 2,
  kAudioRouteWiredHeadset = 3,
  kAudioRouteBluetoothHeadset = 4,
};
// "kUnknown" ... "kBluetoothHeadset"; "InvalidType" for any other value.
const char* AudioRouteTypeToString(AudioRouteType type);

enum IOSource : int32_t {
  kIOSourceRecorder = 0,
  kIOSourceLoopbackRecorder = 1,
  kIOSourcePlayer = 2,
};
// Each name ends with a blank so that a noun can follow it directly.
const char* IOSourceToString(IOSource source);

// The result of a platform or device step: 0 is success, anything else the
// platform's status (or -1 for the engine's own refusals).
struct SystemError {
  SystemError() = default;
  SystemError(int64_t code, const std::string& message)
      : code(code), message(message) {}

  // "<message> with system error<code>. ", empty on success.
  std::string ToString() const;
  // "system error:<code>. ", empty on success.
  std::string CodeToString() const;

  int64_t code = 0;
  std::string message;
};

// The text of an event a device reports to its state observers.
struct AudioEventMsg {
  AudioEventMsg() = default;
  explicit AudioEventMsg(const std::string& text);
  AudioEventMsg(const std::string& text, const std::string& detail);
  AudioEventMsg(const std::string& text,
                const SystemError& error,
                const std::string& detail);

  // The message followed directly by the detail.
  std::string ToString() const;

  std::string message;  // always begins with "AudioDevice: "
  std::string detail;
};

// The engine's statistics snapshot.
struct AudioStats {
  int32_t capture_energy = 0;
  int32_t playout_energy = 0;
  int32_t capture_health_ms = 0;
  int32_t playout_health_ms = 0;
  int32_t playout_buffer_ms = 0;
  // Never filled on this system.
  std::optional<int32_t> reserved_1;
  std::optional<int32_t> reserved_2;
  std::optional<int32_t> reserved_3;
  std::optional<int32_t> reserved_4;
  std::optional<int32_t> abnormal_detect_flags;
  std::optional<int32_t> reserved_5;
  std::optional<int32_t> echo_leak_count;
  std::optional<int32_t> dsp_reset_count;
};

// What the music player needs to open one piece of music.
struct AudioBgmParams {
  std::string path;
  int32_t loop_count = 0;
  int32_t cache_clean_mode = 0;
  // Negative: the whole piece.
  int32_t preload_length_ms = 400;
  int64_t start_time_ms = 0;
  int64_t end_time_ms = 0;
  bool enable_seek_precisely = false;
  bool publish = true;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_AUDIO_TYPES_H_
