/*
 * Applies the engine's changes to the platform audio session, offering each one to the app's
 * delegate first. The setters share one path: take a strong reference to the delegate, call it,
 * return its answer if it gave one, and otherwise run the platform call through Platform(), which
 * turns a failure status into an error. The delegate reference is the only state kept here,
 * guarded by mutex_; the settings themselves live in the platform session. The base delegate's
 * methods all decline, so an app overrides just the calls it wants to take over.
 */
#include "audio/device/ios/zyc_audio_session.h"

#include <utility>

#include "audio/device/ios/audio_device_model.h"
#include "shims/foundation/ns_bundle.h"

namespace mavel {
namespace audio {

namespace {

using zy_shim::AVAudioSession;
using zy_shim::NSError;

// Runs one platform setter; a failure's status becomes the error's code.
template <typename Call>
bool Platform(Call call, NSError* error) {
  // Starts at 0, so a setter that fails without writing a status yields code 0. Callers must go by
  // the returned bool, not by the code.
  long status = 0;
  const bool ok = call(&status);
  // On success the caller's error is left as it was, so an object reused across calls can still
  // hold an earlier failure.
  if (!ok && error) {
    *error = NSError();
    error->domain = zy_shim::NSOSStatusErrorDomain;
    error->code = status;
  }
  return ok;
}

}  // namespace

// Needs a numeric comparison: as plain text "9.3" would sort after "10.0". A result of 0 counts,
// so the named version itself answers true.
bool IsAudioSessionSystemAtLeast(const char* version) {
  return NumericStringCompare(zy_shim::AVAudioSessionSystemVersion(),
                              version) >= 0;
}

// nullopt is not the same as false: it sends the session on to the platform, while false would end
// the call as a failure. The other defaults below work the same way.
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setActive(bool,
                                                                   NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result
ZyCAudioSessionDelegate::setActiveWithOptions(bool, unsigned long, NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setMode(
    const std::string&,
    NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setCategory(
    const std::string&,
    NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setCategoryWithOptions(
    const std::string&,
    unsigned long,
    NSError*) {
  return std::nullopt;
}
// Declining this one on a system before 10.0 makes the session's three-part setCategory() fail,
// because it makes no platform call there.
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setCategoryModeOptions(
    const std::string&,
    const std::string&,
    unsigned long,
    NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result
ZyCAudioSessionDelegate::setPreferredIOBufferDuration(double, NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setPreferredSampleRate(
    double,
    NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result
ZyCAudioSessionDelegate::setPreferredOutputNumberOfChannels(long, NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result
ZyCAudioSessionDelegate::overrideOutputAudioPort(
    zy_shim::AVAudioSessionPortOverride,
    NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setPreferredInput(
    const std::string&,
    NSError*) {
  return std::nullopt;
}
ZyCAudioSessionDelegate::Result ZyCAudioSessionDelegate::setInputGain(
    float,
    NSError*) {
  return std::nullopt;
}

// static
ZyCAudioSession* ZyCAudioSession::sharedInstance() {
  // The language initialises a local static once even when several threads arrive together. The
  // object is not deleted, so threads still running while the process exits can go on using it.
  static ZyCAudioSession* session = new ZyCAudioSession;
  return session;
}

// Turns the weak reference into a strong one, so the delegate stays alive through a call even if
// the app drops it meanwhile. Null when none was set or it is already gone. The lock ends on
// return, so a delegate may itself call setDelegate() or another setter without deadlock.
std::shared_ptr<ZyCAudioSessionDelegate> ZyCAudioSession::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

void ZyCAudioSession::setDelegate(
    std::weak_ptr<ZyCAudioSessionDelegate> delegate) {
  // Replacing a weak reference cannot run the delegate's destructor, so no app code runs under the
  // lock. A setter that already holds its strong reference finishes with the old delegate.
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
}

bool ZyCAudioSession::setActive(bool active, NSError* error) {
  if (auto d = delegate()) {
    // Tests whether there is an answer, not whether it is true: a delegate that answers false ends
    // the call with false, and the platform is not tried.
    if (auto handled = d->setActive(active, error))
      return *handled;
  }
  // The lambda may capture by reference because Platform() runs it before returning.
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setActive(active, status);
      },
      error);
}

bool ZyCAudioSession::setActive(bool active,
                                unsigned long options,
                                NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->setActiveWithOptions(active, options, error))
      return *handled;
  }
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setActive(active, options,
                                                           status);
      },
      error);
}

bool ZyCAudioSession::setMode(const std::string& mode, NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->setMode(mode, error))
      return *handled;
  }
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setMode(mode, status);
      },
      error);
}

bool ZyCAudioSession::setCategory(const std::string& category, NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->setCategory(category, error))
      return *handled;
  }
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setCategory(category, status);
      },
      error);
}

bool ZyCAudioSession::setCategory(const std::string& category,
                                  unsigned long options,
                                  NSError* error) {
  // This overload has its own hook, so a delegate that overrides only the plain setCategory() is
  // not asked about calls that carry options.
  if (auto d = delegate()) {
    if (auto handled = d->setCategoryWithOptions(category, options, error))
      return *handled;
  }
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setCategory(category, options,
                                                             status);
      },
      error);
}

bool ZyCAudioSession::setCategory(const std::string& category,
                                  const std::string& mode,
                                  unsigned long options,
                                  NSError* error) {
  if (auto d = delegate()) {
    if (auto handled =
            d->setCategoryModeOptions(category, mode, options, error)) {
      return *handled;
    }
  }
  // Checked after the delegate, so an app can still serve the call on older systems. Otherwise
  // category, options and mode have to be set there in separate steps.
  if (!IsAudioSessionSystemAtLeast("10.0"))
    return false;
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setCategory(category, mode,
                                                             options, status);
      },
      error);
}

bool ZyCAudioSession::setPreferredIOBufferDuration(double seconds,
                                                   NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->setPreferredIOBufferDuration(seconds, error))
      return *handled;
  }
  // The duration is a preference in seconds. The platform may settle on another value, so the one
  // in effect has to be read back from the session.
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setPreferredIOBufferDuration(
            seconds, status);
      },
      error);
}

bool ZyCAudioSession::setPreferredSampleRate(double rate, NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->setPreferredSampleRate(rate, error))
      return *handled;
  }
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setPreferredSampleRate(rate,
                                                                        status);
      },
      error);
}

bool ZyCAudioSession::overrideOutputAudioPort(
    zy_shim::AVAudioSessionPortOverride port,
    NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->overrideOutputAudioPort(port, error))
      return *handled;
  }
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->overrideOutputAudioPort(
            port, status);
      },
      error);
}

bool ZyCAudioSession::setPreferredInput(const std::string& port_type,
                                        NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->setPreferredInput(port_type, error))
      return *handled;
  }
  return Platform(
      [&](long* status) {
        return AVAudioSession::sharedInstance()->setPreferredInput(port_type,
                                                                   status);
      },
      error);
}

bool ZyCAudioSession::setInputGain(float gain, NSError* error) {
  if (auto d = delegate()) {
    if (auto handled = d->setInputGain(gain, error))
      return *handled;
  }
  AVAudioSession* session = AVAudioSession::sharedInstance();
  // Whether gain can be set depends on the current input route, so it is asked on each call and
  // not remembered.
  if (!session->isInputGainSettable()) {
    if (error) {
      // Looked up only when the caller wants an error; the one text then fills all three message
      // fields.
      const std::string text =
          zy_shim::NSBundleMainBundleLocalizedString("unsettable", "", "");
      *error = NSError();
      error->domain = zy_shim::NSCocoaErrorDomain;
      error->code = -1;
      error->localizedDescription = text;
      error->localizedFailureReason = text;
      error->localizedRecoverySuggestion = text;
    }
    return false;
  }
  return Platform(
      [&](long* status) { return session->setInputGain(gain, status); }, error);
}

}  // namespace audio
}  // namespace mavel
