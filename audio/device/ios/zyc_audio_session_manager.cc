/*
 * Applies audio session configurations and turns platform events into delegate calls. Create() and
 * then setup() come first: setup() registers the notification handlers, seeds the cached state and
 * makes the queue that startStatusTimer() needs. Notifications and timer ticks reach the object
 * through weak pointers, update atomics where they carry state, and go out through the notify
 * methods. applyConfig() compares with the live session and sets what differs, mostly through
 * ZyCAudioSession so that the app's takeover applies. mutex_ guards the delegate, the observer
 * list, the timer and its queue, and is not held while a delegate runs.
 */
#include "audio/device/ios/zyc_audio_session_manager.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "audio/device/ios/zyc_audio_session.h"
#include "audio/device/scoped_duration_calculator.h"
#include "base/logging.h"
#include "shims/foundation/ns_error.h"
#include "shims/uikit/ui_application_state.h"
#include "shims/uikit/ui_device.h"

namespace mavel {
namespace audio {

namespace {

using zy_shim::AVAudioSession;
using zy_shim::NSError;
using zy_shim::NSNotification;

constexpr char kSetCategoryModeOptionsFailed[] =
    "set audio session cateogry mode options failed";
constexpr char kSetCategoryWithOptionsFailed[] =
    "set audio session cateogry with options failed";
constexpr char kSetModeFailed[] = "set audio session mode failed";
constexpr char kResetOptionsFailed[] =
    "re-set audio session options failed after setting mode";

// The platform's 0.0 to 1.0, times 100, cut toward zero.
int32_t ReadOutputVolume() {
  // A platform volume of 0.567 becomes 56. Changes that stay within one whole step, such as 0.501
  // to 0.507, read as the same volume and cause no notification.
  return static_cast<int32_t>(AVAudioSession::sharedInstance()->outputVolume() *
                              100);
}

bool ReadAppActive() {
  return zy_shim::UIApplicationSharedApplicationState() ==
         zy_shim::UIApplicationStateActive;
}

}  // namespace

// static
std::shared_ptr<ZyCAudioSessionManager> ZyCAudioSessionManager::Create(
    zy_shim::NSNotificationCenter* center) {
  // Shared ownership is required, not just convenient: setup(), the timer and the main-queue hop
  // use weak_from_this(), which would be empty for an object no shared_ptr owns, and their
  // handlers would then do nothing.
  return std::make_shared<ZyCAudioSessionManager>(Passkey(), center);
}

ZyCAudioSessionManager::ZyCAudioSessionManager(
    Passkey,
    zy_shim::NSNotificationCenter* center)
    : center_(center) {}

// No lock is needed for the observer list: once destruction starts, weak.lock() in the handlers
// yields null, so no handler can enter the object any more. The timer goes before the queue it was
// created on.
ZyCAudioSessionManager::~ZyCAudioSessionManager() {
  for (zy_shim::NSNotificationObserver observer : observers_)
    center_->RemoveObserver(observer);
  stopStatusTimer();
  if (timer_queue_)
    zy_shim::dispatch_release(timer_queue_);
}

// Must run before startStatusTimer(), which does nothing until the queue made here exists.
void ZyCAudioSessionManager::setup() {
  updateAppActiveState();

  // Handlers hold the manager weakly. A strong reference inside the center would keep it alive for
  // good, and its destructor, which removes the observers, would not run.
  std::weak_ptr<ZyCAudioSessionManager> weak = weak_from_this();
  using Handler = void (ZyCAudioSessionManager::*)(const NSNotification&);
  const struct {
    const char* name;
    Handler handler;
  } kObserved[] = {
      {zy_shim::AVAudioSessionInterruptionNotification,
       &ZyCAudioSessionManager::handleInterruptionNotification},
      {zy_shim::AVAudioSessionRouteChangeNotification,
       &ZyCAudioSessionManager::handleRouteChangeNotification},
      {zy_shim::AVAudioSessionMediaServicesWereLostNotification,
       &ZyCAudioSessionManager::handleMediaServicesWereLost},
      {zy_shim::AVAudioSessionMediaServicesWereResetNotification,
       &ZyCAudioSessionManager::handleMediaServicesWereReset},
      {zy_shim::AVAudioSessionSilenceSecondaryAudioHintNotification,
       &ZyCAudioSessionManager::handleSilenceSecondaryAudioHintNotification},
      {zy_shim::UIApplicationDidBecomeActiveNotification,
       &ZyCAudioSessionManager::handleApplicationDidBecomeActive},
      {zy_shim::UIApplicationWillResignActiveNotification,
       &ZyCAudioSessionManager::handleApplicationWillResignActive},
  };
  // Collected in a local list so that mutex_ is not held during registration. Handlers lock the
  // same non-recursive mutex through delegate(), so one run from inside the registration would
  // deadlock.
  std::vector<zy_shim::NSNotificationObserver> observers;
  for (const auto& observed : kObserved) {
    // Copied out of the table because the lambda outlives this function, and with it kObserved.
    const Handler handler = observed.handler;
    observers.push_back(center_->AddObserverForName(
        observed.name, nullptr, [weak, handler](const NSNotification& n) {
          if (auto self = weak.lock())
            ((*self).*handler)(n);
        }));
  }

  // Seeds the cached values, so the first timer tick reports only what changed since setup and not
  // the starting state.
  output_volume_.store(ReadOutputVolume());
  other_app_playing_.store(
      AVAudioSession::sharedInstance()->isOtherAudioPlaying());
  // The starting orientation is cached so that a first device turn mapping to the same value
  // causes no callback.
  if (IsAudioSessionSystemAtLeast("14.0")) {
    current_stereo_orientation_.store(
        transferOrientation(zy_shim::UIDeviceCurrentDeviceOrientation()));
  }

  std::lock_guard<std::mutex> lock(mutex_);
  observers_.insert(observers_.end(), observers.begin(), observers.end());
  // An existing queue is kept, since a running timer may be bound to it.
  if (!timer_queue_) {
    timer_queue_ = zy_shim::dispatch_queue_create(
        kTimerQueueLabel, zy_shim::DISPATCH_QUEUE_SERIAL);
  }
}

void ZyCAudioSessionManager::startStatusTimer() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second start while a timer runs is ignored, so there is at most one timer and one stop ends
  // it.
  if (timer_ || !timer_queue_)
    return;
  timer_ = zy_shim::dispatch_source_create(zy_shim::DISPATCH_SOURCE_TYPE_TIMER,
                                           0, 0, timer_queue_);
  // The first tick is due at once, the later ones every kTimerIntervalNs with no leeway asked for.
  zy_shim::dispatch_source_set_timer(timer_, zy_shim::DISPATCH_TIME_NOW,
                                     kTimerIntervalNs, 0);
  std::weak_ptr<ZyCAudioSessionManager> weak = weak_from_this();
  zy_shim::dispatch_source_set_event_handler(timer_, [weak] {
    if (auto self = weak.lock())
      self->onTimer();
  });
  // Dispatch sources are created suspended; without this call the handler would not run.
  zy_shim::dispatch_resume(timer_);
}

void ZyCAudioSessionManager::stopStatusTimer() {
  zy_shim::dispatch_source_t timer = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the handle out under the lock means that of two threads stopping together only one
    // gets it, so it is cancelled and released once. The other finds null and returns.
    std::swap(timer, timer_);
  }
  if (!timer)
    return;
  // Cancelling stops further ticks but does not wait for one already running. Such a tick holds
  // its own strong reference to the manager, so a delegate call can still arrive shortly after the
  // stop.
  zy_shim::dispatch_source_cancel(timer);
  zy_shim::dispatch_release(timer);
}

bool ZyCAudioSessionManager::hasStatusTimer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timer_ != nullptr;
}

// Polls volume and other-app playback and reports only differences from the cached values. Ticks
// run on a serial queue and so do not overlap. The new value is stored before the delegate is
// told, so a delegate that asks for the state during the callback sees the new one.
void ZyCAudioSessionManager::onTimer() {
  const int32_t volume = ReadOutputVolume();
  if (volume != output_volume_.load()) {
    output_volume_.store(volume);
    notifyDidChangeOutputVolume(volume);
  }
  const bool playing = AVAudioSession::sharedInstance()->isOtherAudioPlaying();
  if (playing != other_app_playing_.load()) {
    other_app_playing_.store(playing);
    notifyDidChangeOtherAppPlayoutState(playing);
  }
}

void ZyCAudioSessionManager::updateAppActiveState() {
  // UIKit's application state may be read only on the main thread. There the value is fresh on
  // return; from other threads the read is queued, and app_active_ keeps its old value until the
  // main queue gets to it.
  if (zy_shim::DispatchIsMainQueueThread()) {
    app_active_.store(ReadAppActive());
    return;
  }
  std::weak_ptr<ZyCAudioSessionManager> weak = weak_from_this();
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(), [weak] {
    if (auto self = weak.lock())
      self->app_active_.store(ReadAppActive());
  });
}

// Only a category failure is returned, and it skips the sample rate and buffer duration. The
// channel count, rate and duration are preferences the platform need not honour, so their failures
// are logged and the call still succeeds.
SystemError ZyCAudioSessionManager::applyConfig(
    const ZyCAudioSessionConfig& config) {
  LOG(INFO) << "applyConfig " << config.description();
  ScopedDurationCalculator duration("ZyCAudioSessionManager.applyConfig", 20);
  ZyCAudioSession* session = ZyCAudioSession::sharedInstance();
  AVAudioSession* platform = AVAudioSession::sharedInstance();

  // When enabled, the session is deactivated before the changes and other apps are told they may
  // resume. The null error means a failed deactivation is ignored. Nothing in this method
  // activates the session again; that is left to the caller.
  if (inactivate_session_enabled_.load()) {
    session->setActive(
        false, zy_shim::AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation,
        nullptr);
  }

  long status = 0;
  // Goes straight to the platform because ZyCAudioSession has no such setter, so the app's
  // delegate is not asked about this value.
  if (!platform->setPreferredInputNumberOfChannels(
          static_cast<long>(config.inputNumberOfChannels), &status)) {
    NSError error{zy_shim::NSOSStatusErrorDomain, status, "", "", ""};
    LOG(WARNING) << "Failed to set preferred input number of channels : "
                 << error.description();
  }

  const SystemError result =
      updateCategory(config.category, config.mode, config.categoryOptions);
  if (result.code != 0)
    return result;

  // Compared with the preferred rate, not the actual one: hardware may run at another rate than
  // requested, and comparing with that would repeat the request on each call.
  if (platform->preferredSampleRate() != config.sampleRate) {
    NSError error;
    if (!session->setPreferredSampleRate(config.sampleRate, &error)) {
      LOG(WARNING) << "Failed to set preferred sample rate: "
                   << error.description();
    }
  }
  const double duration_diff =
      platform->preferredIOBufferDuration() - config.ioBufferDuration;
  // Durations are compared with a tolerance of 10 microseconds, because an exact test on doubles
  // could see a change where only rounding differs. Going from 0.02 to 0.005 differs by 0.015 and
  // is set; 0.02 against 0.020001 is left alone.
  if (duration_diff > 0.00001 || duration_diff < -0.00001) {
    NSError error;
    if (!session->setPreferredIOBufferDuration(config.ioBufferDuration,
                                               &error)) {
      LOG(WARNING) << "Failed to set preferred IO buffer duration: "
                   << error.description();
    }
  }
  return SystemError();
}

SystemError ZyCAudioSessionManager::updateCategory(const std::string& category,
                                                   const std::string& mode,
                                                   unsigned long options) {
  // The combined setter exists only from system 10.0 on, so older systems take the stepwise path.
  if (!IsAudioSessionSystemAtLeast("10.0"))
    return UpdateCategoryBefore10(category, mode, options);
  AVAudioSession* platform = AVAudioSession::sharedInstance();
  // Setting a category can itself raise a route change notification, so an unchanged triple
  // returns early. The comparison reads the platform's own state: if the app's delegate handles
  // the call without changing the platform, the next update asks it again.
  if (platform->category() == category &&
      platform->categoryOptions() == options && platform->mode() == mode) {
    return SystemError();
  }
  NSError error;
  if (!ZyCAudioSession::sharedInstance()->setCategory(category, mode, options,
                                                      &error)) {
    return SystemError(error.code, kSetCategoryModeOptionsFailed);
  }
  enableBuiltInStereoCaptureIfNeeded();
  return SystemError();
}

// Sets category with options, then mode, each only if it differs, and finally checks the options
// once more. Each step has its own message, so the returned error tells which one failed. A
// failure stops the sequence, and the earlier steps stay in effect.
SystemError ZyCAudioSessionManager::UpdateCategoryBefore10(
    const std::string& category,
    const std::string& mode,
    unsigned long options) {
  AVAudioSession* platform = AVAudioSession::sharedInstance();
  ZyCAudioSession* session = ZyCAudioSession::sharedInstance();
  if (platform->category() != category ||
      platform->categoryOptions() != options) {
    NSError error;
    if (!session->setCategory(category, options, &error))
      return SystemError(error.code, kSetCategoryWithOptionsFailed);
  }
  if (platform->mode() != mode) {
    NSError error;
    if (!session->setMode(mode, &error))
      return SystemError(error.code, kSetModeFailed);
  }
  // Setting a mode can reset the options.
  if (platform->categoryOptions() != options) {
    // For example, if category and options were set, and changing the mode then cleared an option,
    // the same category call is repeated to bring it back. This failure is reported apart from the
    // first category step.
    NSError error;
    if (!session->setCategory(category, options, &error))
      return SystemError(error.code, kResetOptionsFailed);
  }
  return SystemError();
}

SystemError ZyCAudioSessionManager::updateCategory(const std::string& category,
                                                   const std::string& mode) {
  AVAudioSession* platform = AVAudioSession::sharedInstance();
  if (platform->category() == category && platform->mode() == mode)
    return SystemError();
  // Keeps the options the session has now and hands over to the three-part version, which does the
  // system version check.
  return updateCategory(category, mode, platform->categoryOptions());
}

SystemError ZyCAudioSessionManager::updateCategory(
    const std::string& category) {
  // An empty category means there is nothing to change and counts as success. Mode and options are
  // not passed on, so this overload makes no promise about them.
  if (category.empty() ||
      category == AVAudioSession::sharedInstance()->category()) {
    return SystemError();
  }
  NSError error;
  if (!ZyCAudioSession::sharedInstance()->setCategory(category, &error))
    return SystemError(error.code, kSetCategoryWithOptionsFailed);
  return SystemError();
}

// Builds a one-line diagnosis for logs: the live settings, with "but need" and the wanted value
// after each mismatch. Activity, other-app playback and volume come from the cached atomics, so
// volume and playback are only as recent as setup() or the last timer tick.
std::string ZyCAudioSessionManager::categoryToString(
    const ZyCAudioSessionConfig& wanted) const {
  AVAudioSession* platform = AVAudioSession::sharedInstance();
  const std::string category = platform->category();
  const unsigned long options = platform->categoryOptions();
  const std::string mode = platform->mode();
  std::ostringstream text;
  text << "category:" << category;
  if (category != wanted.category)
    text << " but need " << wanted.category;
  text << ", options:" << options;
  if (options != wanted.categoryOptions)
    text << " but need " << wanted.categoryOptions;
  text << ", mode:" << mode;
  if (mode != wanted.mode)
    text << " but need " << wanted.mode;
  text << ", hardware sample rate:" << platform->sampleRate()
       << ", IO duration: " << platform->IOBufferDuration();
  if (!app_active_.load())
    text << ", APP is in backgroud";
  if (other_app_playing_.load())
    text << ", other APP is playing";
  const int32_t volume = output_volume_.load();
  // 19 adds the warning, 20 does not.
  if (volume < 20)
    text << ", playout volume[" << volume << "] is too low";
  text << ", system in "
       << (category == zy_shim::AVAudioSessionCategoryPlayAndRecord &&
                   mode == zy_shim::AVAudioSessionModeVoiceChat
               ? "VOIP mode"
               : "media mode");
  return text.str();
}

void ZyCAudioSessionManager::enableInactivateAudioSession(bool enable) {
  inactivate_session_enabled_.store(enable);
}

void ZyCAudioSessionManager::enableBuiltInStereoCaptureIfNeeded() {
  // Built-in stereo capture is not switched on by the engine.
}

bool ZyCAudioSessionManager::updateStereoCaptureDirectrion(bool front) {
  // exchange() returns the old value in the same atomic step, so of several threads setting the
  // same new direction only one gets true. Changing from back to front answers true, a second call
  // with front answers false.
  return stereo_capture_in_front_.exchange(front) != front;
}

bool ZyCAudioSessionManager::updateStereoOrientation() {
  // Stereo input orientation is available from system 14.0 on. False here means not applied, just
  // as a platform refusal below does, but without a log line.
  if (!IsAudioSessionSystemAtLeast("14.0"))
    return false;
  // Reads the device afresh and leaves current_stereo_orientation_ alone; that cached value only
  // serves to filter change callbacks.
  const long orientation =
      transferOrientation(zy_shim::UIDeviceCurrentDeviceOrientation());
  long status = 0;
  if (!AVAudioSession::sharedInstance()->setPreferredInputOrientation(
          static_cast<zy_shim::AVAudioStereoOrientation>(orientation),
          &status)) {
    NSError error{zy_shim::NSOSStatusErrorDomain, status, "", "", ""};
    LOG(WARNING) << "setPreferredInputOrientation " << error.description();
    return false;
  }
  return true;
}

std::optional<zy_shim::AVAudioSessionDataSourceDescription>
ZyCAudioSessionManager::findSuitableDatasource() const {
  const char* wanted = stereo_capture_in_front_.load()
                           ? zy_shim::AVAudioSessionOrientationFront
                           : zy_shim::AVAudioSessionOrientationBack;
  for (const auto& source :
       AVAudioSession::sharedInstance()->preferredInputDataSources()) {
    // Both location and direction must match, and the first match in the platform's order wins.
    // With no match the result is nullopt, and the caller has no source to pass to
    // setStereoCaptureWithDatasource().
    if (source.location == zy_shim::AVAudioSessionLocationUpper &&
        source.orientation == wanted) {
      return source;
    }
  }
  return std::nullopt;
}

bool ZyCAudioSessionManager::setStereoCaptureWithDatasource(
    const zy_shim::AVAudioSessionDataSourceDescription& source) {
  if (!IsAudioSessionSystemAtLeast("14.0"))
    return false;
  const auto& patterns = source.supportedPolarPatterns;
  // A source that does not list the stereo pattern is turned down before any platform call, so the
  // session stays untouched.
  if (std::find(patterns.begin(), patterns.end(),
                zy_shim::AVAudioSessionPolarPatternStereo) == patterns.end()) {
    return false;
  }
  AVAudioSession* platform = AVAudioSession::sharedInstance();
  long status = 0;
  // The pattern is set on the source first and the source selected afterwards, so it is already
  // configured for stereo when it becomes the preferred input.
  if (!platform->setDataSourcePreferredPolarPattern(
          source.dataSourceName, zy_shim::AVAudioSessionPolarPatternStereo,
          &status)) {
    NSError error{zy_shim::NSOSStatusErrorDomain, status, "", "", ""};
    LOG(WARNING) << "dataSource setPreferredPolarPattern "
                 << error.description();
    return false;
  }
  if (!platform->setPreferredInputDataSource(source.dataSourceName, &status)) {
    NSError error{zy_shim::NSOSStatusErrorDomain, status, "", "", ""};
    LOG(WARNING) << "session.preferredInput setPreferredDataSource "
                 << error.description();
    return false;
  }
  return true;
}

// static
long ZyCAudioSessionManager::transferOrientation(long device_orientation) {
  // Lying flat or unknown counts as portrait, since neither says which way the device is turned.
  // Thus going from upright to face up changes nothing, while going from landscape left to face up
  // gives portrait. A value not listed gives none.
  switch (device_orientation) {
    case zy_shim::UIDeviceOrientationUnknown:
    case zy_shim::UIDeviceOrientationPortrait:
    case zy_shim::UIDeviceOrientationFaceUp:
    case zy_shim::UIDeviceOrientationFaceDown:
      return zy_shim::AVAudioStereoOrientationPortrait;
    case zy_shim::UIDeviceOrientationPortraitUpsideDown:
      return zy_shim::AVAudioStereoOrientationPortraitUpsideDown;
    case zy_shim::UIDeviceOrientationLandscapeLeft:
      return zy_shim::AVAudioStereoOrientationLandscapeLeft;
    case zy_shim::UIDeviceOrientationLandscapeRight:
      return zy_shim::AVAudioStereoOrientationLandscapeRight;
    default:
      return zy_shim::AVAudioStereoOrientationNone;
  }
}

// Splits the event into begin and end. A type that is neither is logged and otherwise ignored.
void ZyCAudioSessionManager::handleInterruptionNotification(
    const NSNotification& n) {
  LOG(INFO) << "AudioSession Interrupt "
            << zy_shim::NSNotificationDescription(n);
  uint64_t type = 0;
  if (!zy_shim::NSNotificationUserInfoNumber(
          n, zy_shim::AVAudioSessionInterruptionTypeKey, &type)) {
    // A missing number reads as 0 (ended), as a nil object's value would.
    type = zy_shim::AVAudioSessionInterruptionTypeEnded;
  }
  if (type == zy_shim::AVAudioSessionInterruptionTypeBegan) {
    std::optional<uint64_t> reason;
    // The key depends on the system: the reason from 14.5 on, the was-suspended flag from 10.3 up
    // to then, and nothing earlier. Both arrive in the same optional, so the delegate has to know
    // the system version to read the number correctly.
    if (IsAudioSessionSystemAtLeast("10.3")) {
      const char* key =
          IsAudioSessionSystemAtLeast("14.5")
              ? zy_shim::AVAudioSessionInterruptionReasonKey
              : zy_shim::AVAudioSessionInterruptionWasSuspendedKey;
      uint64_t value = 0;
      // Stays nullopt when the notification lacks the key, which keeps "not given" apart from a
      // given 0.
      if (zy_shim::NSNotificationUserInfoNumber(n, key, &value))
        reason = value;
    }
    notifyDidBeginInterruption(reason);
  } else if (type == zy_shim::AVAudioSessionInterruptionTypeEnded) {
    uint64_t options = 0;
    zy_shim::NSNotificationUserInfoNumber(
        n, zy_shim::AVAudioSessionInterruptionOptionKey, &options);
    notifyDidEndInterruptionWithShouldResumeSession(
        (options & zy_shim::AVAudioSessionInterruptionOptionShouldResume) != 0);
  }
}

void ZyCAudioSessionManager::handleRouteChangeNotification(
    const NSNotification& n) {
  LOG(INFO) << "AudioSession RouteChange "
            << zy_shim::NSNotificationDescription(n);
  uint64_t reason = 0;
  zy_shim::NSNotificationUserInfoNumber(
      n, zy_shim::AVAudioSessionRouteChangeReasonKey, &reason);
  const zy_shim::AVAudioSessionRouteDescription* previous = nullptr;
  auto it =
      n.user_info.find(zy_shim::AVAudioSessionRouteChangePreviousRouteKey);
  if (it != n.user_info.end()) {
    // The pointer form of any_cast gives null for a value of another type and does not throw, so a
    // missing and a mistyped route look the same to the delegate. The pointer leads into the
    // notification's own data: a delegate that needs the route after the callback must copy it.
    previous =
        std::any_cast<zy_shim::AVAudioSessionRouteDescription>(&it->second);
  }
  notifyDidChangeRouteWithReason(reason, previous);
}

void ZyCAudioSessionManager::handleMediaServicesWereLost(
    const NSNotification&) {
  LOG(INFO) << "AudioSession Media services were lost. ";
  notifyMediaServicesWereLost();
}

void ZyCAudioSessionManager::handleMediaServicesWereReset(
    const NSNotification&) {
  LOG(INFO) << "AudioSession Media services were reset. ";
  notifyMediaServicesWereReset();
}

// Only logs; the delegate is not told, and other types pass silently. Other-app playback reaches
// the delegate through the timer instead.
void ZyCAudioSessionManager::handleSilenceSecondaryAudioHintNotification(
    const NSNotification& n) {
  uint64_t type = 0;
  zy_shim::NSNotificationUserInfoNumber(
      n, zy_shim::AVAudioSessionSilenceSecondaryAudioHintTypeKey, &type);
  if (type == zy_shim::AVAudioSessionSilenceSecondaryAudioHintTypeBegin)
    LOG(INFO) << "AudioSession Another app's primary audio has started.";
  else if (type == zy_shim::AVAudioSessionSilenceSecondaryAudioHintTypeEnd)
    LOG(INFO) << "AudioSession Another app's primary audio has stopped.";
}

void ZyCAudioSessionManager::handleApplicationDidBecomeActive(
    const NSNotification&) {
  LOG(INFO) << "AudioSession ApplicationDidBecomeActive";
  // The event itself tells the state, so no UIKit read is needed and the handler may run on any
  // thread.
  app_active_.store(true);
}

void ZyCAudioSessionManager::handleApplicationWillResignActive(
    const NSNotification&) {
  LOG(INFO) << "AudioSession ApplicationWillResignActive";
  // Set as soon as the app is about to lose focus, so a brief interruption that never leads to the
  // background also counts as inactive.
  app_active_.store(false);
}

// The strong reference keeps the delegate alive through a callback, and the lock is released
// before that callback starts, so the delegate may call setDelegate() or stopStatusTimer() from
// within it. Null when it was not set or is gone; the event is then dropped, not kept for later.
std::shared_ptr<ZyCAudioSessionManagerDelegate>
ZyCAudioSessionManager::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

void ZyCAudioSessionManager::setDelegate(
    std::weak_ptr<ZyCAudioSessionManagerDelegate> delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
}

void ZyCAudioSessionManager::notifyDidBeginInterruption(
    std::optional<uint64_t> reason_number) {
  if (auto d = delegate()) {
    d->audioSessionDidBeginInterruption(AVAudioSession::sharedInstance(),
                                        reason_number);
  }
}

void ZyCAudioSessionManager::notifyDidEndInterruptionWithShouldResumeSession(
    bool should_resume) {
  if (auto d = delegate()) {
    d->audioSessionDidEndInterruption(AVAudioSession::sharedInstance(),
                                      should_resume);
  }
}

// previous_route may be null and is valid only during the call, so it is passed on without being
// stored.
void ZyCAudioSessionManager::notifyDidChangeRouteWithReason(
    uint64_t reason,
    const zy_shim::AVAudioSessionRouteDescription* previous_route) {
  if (auto d = delegate()) {
    d->audioSessionDidChangeRoute(AVAudioSession::sharedInstance(), reason,
                                  previous_route);
  }
}

void ZyCAudioSessionManager::notifyMediaServicesWereLost() {
  if (auto d = delegate())
    d->audioSessionMediaServerTerminated(AVAudioSession::sharedInstance());
}

void ZyCAudioSessionManager::notifyMediaServicesWereReset() {
  if (auto d = delegate())
    d->audioSessionMediaServerReset(AVAudioSession::sharedInstance());
}

// Called from onTimer(), so the delegate hears this on the timer queue. A slow delegate holds back
// the following ticks.
void ZyCAudioSessionManager::notifyDidChangeOutputVolume(int32_t volume) {
  if (auto d = delegate())
    d->audioSessionDidChangeOutputVolume(AVAudioSession::sharedInstance(),
                                         volume);
}

void ZyCAudioSessionManager::notifyDidChangeOtherAppPlayoutState(bool playing) {
  if (auto d = delegate()) {
    d->audioSessionDidChangeOtherAppPlayoutState(
        AVAudioSession::sharedInstance(), playing);
  }
}

// Takes the device's orientation value, not the stereo one, and maps it before comparing.
void ZyCAudioSessionManager::notifyDeviceOrientationDidChange(
    long device_orientation) {
  const long orientation = transferOrientation(device_orientation);
  // The swap and the comparison are one atomic step, so repeated or simultaneous reports of one
  // orientation cause a single callback. Upright followed by face up both map to portrait and
  // cause none. The new value is stored even when no delegate is set.
  if (current_stereo_orientation_.exchange(orientation) == orientation)
    return;
  if (auto d = delegate())
    d->deviceOrientationDidChange();
}

}  // namespace audio
}  // namespace mavel
