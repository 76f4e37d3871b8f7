// ZyCAudioSession: the one doorway through which the engine changes the
// platform audio session. An app may take over any of its calls with a
// ZyCAudioSessionDelegate; a call the delegate does not handle goes to the
// platform's shared session. Process-wide, made on first use and never
// destroyed; every call may be made from any thread (the delegate is read
// under a lock, and called outside it).
#ifndef AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_H_
#define AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shims/avfoundation/av_audio_session.h"
#include "shims/foundation/ns_error.h"

namespace mavel {
namespace audio {

// The session's system version is `version` or later ("14.5").
bool IsAudioSessionSystemAtLeast(const char* version);

// The app's takeover of the session calls. Each call answers nullopt ("not
// handled") unless the app overrides it; an override answers true on
// success, or false and fills `error` (which may be null).
class ZyCAudioSessionDelegate {
 public:
  using Result = std::optional<bool>;

  virtual Result setActive(bool active, zy_shim::NSError* error);
  virtual Result setActiveWithOptions(bool active,
                                      unsigned long options,
                                      zy_shim::NSError* error);
  virtual Result setMode(const std::string& mode, zy_shim::NSError* error);
  virtual Result setCategory(const std::string& category,
                             zy_shim::NSError* error);
  virtual Result setCategoryWithOptions(const std::string& category,
                                        unsigned long options,
                                        zy_shim::NSError* error);
  virtual Result setCategoryModeOptions(const std::string& category,
                                        const std::string& mode,
                                        unsigned long options,
                                        zy_shim::NSError* error);
  virtual Result setPreferredIOBufferDuration(double seconds,
                                              zy_shim::NSError* error);
  virtual Result setPreferredSampleRate(double rate, zy_shim::NSError* error);
  virtual Result setPreferredOutputNumberOfChannels(long channels,
                                                    zy_shim::NSError* error);
  virtual Result overrideOutputAudioPort(
      zy_shim::AVAudioSessionPortOverride port,
      zy_shim::NSError* error);
  virtual Result setPreferredInput(const std::string& port_type,
                                   zy_shim::NSError* error);
  virtual Result setInputGain(float gain, zy_shim::NSError* error);

  virtual ~ZyCAudioSessionDelegate() = default;
};

class ZyCAudioSession {
 public:
  static ZyCAudioSession* sharedInstance();

  ZyCAudioSession(const ZyCAudioSession&) = delete;
  ZyCAudioSession& operator=(const ZyCAudioSession&) = delete;

  // Each answers true, or false with `error` (may be null) filled: the
  // delegate's answer when it handles the call, else the platform's.
  bool setActive(bool active, zy_shim::NSError* error);
  bool setActive(bool active, unsigned long options, zy_shim::NSError* error);
  bool setMode(const std::string& mode, zy_shim::NSError* error);
  bool setCategory(const std::string& category, zy_shim::NSError* error);
  bool setCategory(const std::string& category,
                   unsigned long options,
                   zy_shim::NSError* error);
  // The platform takes the three together from system 10.0 on; before, it
  // answers false and leaves `error` alone.
  bool setCategory(const std::string& category,
                   const std::string& mode,
                   unsigned long options,
                   zy_shim::NSError* error);
  bool setPreferredIOBufferDuration(double seconds, zy_shim::NSError* error);
  bool setPreferredSampleRate(double rate, zy_shim::NSError* error);
  bool overrideOutputAudioPort(zy_shim::AVAudioSessionPortOverride port,
                               zy_shim::NSError* error);
  bool setPreferredInput(const std::string& port_type, zy_shim::NSError* error);
  // On the platform path, a route whose gain cannot be set answers false
  // with code -1 of the Cocoa domain and the app's text for "unsettable".
  bool setInputGain(float gain, zy_shim::NSError* error);

  // Held weakly; may be replaced (or dropped) at any time.
  std::shared_ptr<ZyCAudioSessionDelegate> delegate() const;
  void setDelegate(std::weak_ptr<ZyCAudioSessionDelegate> delegate);

 private:
  ZyCAudioSession() = default;

  mutable std::mutex mutex_;
  std::weak_ptr<ZyCAudioSessionDelegate> delegate_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_H_
