/*
 * Runs an Apple I/O audio unit as the device's audio I/O. Start creates, configures and
 * initializes the unit when needed and then starts it; from then on the platform calls OnRender
 * for playout and OnInput for captured audio, and these pass PCM to the clients. `state_` records
 * how far the unit has come and decides which steps Start and DisposeAudioUnit still have to take.
 * A null client leaves its direction out of the setup as well as out of the callbacks.
 */
#include "audio/device/apple/audio_unit_wrapper.h"

#include <algorithm>
#include <string>

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

using zy_shim::AudioUnitPropertyID;
using zy_shim::OSStatus;
using zy_shim::UInt32;

constexpr int kRenderErrorIntervalMs = 2000;
constexpr int kInitializeAttempts = 3;
// Three attempts have two pauses between them, so initialization can block the calling thread for
// 200 ms on top of the calls themselves.
constexpr unsigned kInitializeRetryUs = 100 * 1000;
// In an I/O unit, element 1 is the microphone side and element 0 the speaker side.
constexpr UInt32 kInputBus = 1;
constexpr UInt32 kOutputBus = 0;

SystemError Failed(OSStatus status, const char* text) {
  return SystemError(status, text);
}

}  // namespace

AudioUnitWrapper::AudioUnitWrapper(const Clients& clients,
                                   const Params& params,
                                   const mav_base::TickClock* clock)
    : clients_(clients),
      params_(params),
      buffer_list_(std::make_unique<AudioBufferListHelper>(0)),
      render_error_gate_(kRenderErrorIntervalMs, clock) {}

AudioUnitWrapper::~AudioUnitWrapper() {
  DisposeAudioUnit();
}

SystemError AudioUnitWrapper::Start() {
  if (state_ == kStateStarted)
    return SystemError();
  // After Stop the unit is still initialized, so a restart skips Init and keeps the unit with its
  // settings.
  if (state_ != kStateInitialized) {
    SystemError error = Init();
    if (error.code != 0)
      return error;
  }
  const OSStatus status = zy_shim::AudioOutputUnitStart(unit_);
  if (status != zy_shim::noErr)
    return Failed(status, "start audio unit failed");
  state_ = kStateStarted;
  return SystemError();
}

SystemError AudioUnitWrapper::Init() {
  // A unit left by a failed start is not reused: a new one replaces it.
  DisposeAudioUnit();
  SystemError error = CreateAudioUnit();
  if (error.code != 0)
    return error;
  return Initialize();
}

// Leaves a configured but not yet initialized unit. The setup comes first because an I/O unit
// takes its enable flags only while uninitialized. The first step that fails skips the rest, and
// the unit is disposed of before the error is returned.
SystemError AudioUnitWrapper::CreateAudioUnit() {
  const zy_shim::AudioComponentDescription description = {
      zy_shim::kAudioUnitType_Output,
      params_.unit_type == Params::kUnitTypeVoiceProcessing
          ? zy_shim::kAudioUnitSubType_VoiceProcessingIO
          : zy_shim::kAudioUnitSubType_RemoteIO,
      zy_shim::kAudioUnitManufacturer_Apple, 0, 0};
  zy_shim::AudioComponent component =
      zy_shim::AudioComponentFindNext(nullptr, &description);
  // A failed search gives no status of its own, so -1 stands in as a non-zero code.
  if (!component)
    return Failed(-1, "AudioComponentInstanceNew failed");
  const OSStatus status = zy_shim::AudioComponentInstanceNew(component, &unit_);
  if (status != zy_shim::noErr) {
    // Keeps DisposeAudioUnit from working on an instance that was never made.
    unit_ = nullptr;
    return Failed(status, "AudioComponentInstanceNew failed");
  }
  SystemError error = EnableIO();
  if (error.code == 0)
    error = SetAudioUnitCallback();
  if (error.code == 0)
    error = SetDataFormat();
  if (error.code != 0)
    DisposeAudioUnit();
  return error;
}

SystemError AudioUnitWrapper::EnableIO() {
  // Capture is off by default in the remote I/O unit, so it is only ever turned on here. Playout
  // is on by default and has to be written either way, or a capture-only unit would play too.
  if (clients_.recorder) {
    const UInt32 enable = 1;
    const OSStatus status = zy_shim::AudioUnitSetProperty(
        unit_, zy_shim::kAudioOutputUnitProperty_EnableIO,
        zy_shim::kAudioUnitScope_Input, kInputBus, &enable, sizeof(enable));
    if (status != zy_shim::noErr)
      return Failed(status, "enable capture bus of audio unit failed");
  }
  const UInt32 enable_play = clients_.player ? 1 : 0;
  const OSStatus status = zy_shim::AudioUnitSetProperty(
      unit_, zy_shim::kAudioOutputUnitProperty_EnableIO,
      zy_shim::kAudioUnitScope_Output, kOutputBus, &enable_play,
      sizeof(enable_play));
  if (status != zy_shim::noErr)
    return Failed(status, "enable play bus of audio unit failed");
  return SystemError();
}

SystemError AudioUnitWrapper::SetAudioUnitCallback() {
  // The unit pulls playout audio into the input scope of the speaker bus, so the render callback
  // goes there. The capture callback only announces that input is ready; OnInput fetches the audio
  // itself.
  if (clients_.player) {
    const zy_shim::AURenderCallbackStruct callback = {&OnRender, this};
    const OSStatus status = zy_shim::AudioUnitSetProperty(
        unit_, zy_shim::kAudioUnitProperty_SetRenderCallback,
        zy_shim::kAudioUnitScope_Input, kOutputBus, &callback,
        sizeof(callback));
    if (status != zy_shim::noErr)
      return Failed(status, "set audio unit callback to play bus failed");
  }
  if (clients_.recorder) {
    const zy_shim::AURenderCallbackStruct callback = {&OnInput, this};
    const OSStatus status = zy_shim::AudioUnitSetProperty(
        unit_, zy_shim::kAudioOutputUnitProperty_SetInputCallback,
        zy_shim::kAudioUnitScope_Global, kInputBus, &callback,
        sizeof(callback));
    if (status != zy_shim::noErr)
      return Failed(status, "set audio unit callback to capture bus failed");
  }
  return SystemError();
}

SystemError AudioUnitWrapper::SetDataFormat() {
  // Two bytes per 16-bit sample: stereo gives 4 bytes per frame. Linear PCM has one frame per
  // packet, so the packet size is the same value.
  const UInt32 bytes_per_frame = static_cast<UInt32>(params_.channels) * 2;
  const zy_shim::AudioStreamBasicDescription format = {
      static_cast<double>(params_.sample_rate),
      zy_shim::kAudioFormatLinearPCM,
      zy_shim::kAudioFormatFlagIsSignedInteger |
          zy_shim::kAudioFormatFlagIsPacked,
      bytes_per_frame,
      1,
      bytes_per_frame,
      static_cast<UInt32>(params_.channels),
      16,
      0};
  if (clients_.recorder) {
    // The format applies to the app's side of each bus: the output scope of the capture bus, where
    // audio leaves the unit, and the input scope of the playout bus, where audio enters it. The
    // unit converts to and from the hardware format.
    const OSStatus status = zy_shim::AudioUnitSetProperty(
        unit_, zy_shim::kAudioUnitProperty_StreamFormat,
        zy_shim::kAudioUnitScope_Output, kInputBus, &format, sizeof(format));
    if (status != zy_shim::noErr)
      return Failed(status, "set capture bus data format of audio unit failed");
  }
  if (clients_.player) {
    const OSStatus status = zy_shim::AudioUnitSetProperty(
        unit_, zy_shim::kAudioUnitProperty_StreamFormat,
        zy_shim::kAudioUnitScope_Input, kOutputBus, &format, sizeof(format));
    if (status != zy_shim::noErr)
      return Failed(status, "set play bus data format of audio unit failed");
  }
  return SystemError();
}

SystemError AudioUnitWrapper::Initialize() {
  OSStatus status = zy_shim::AudioUnitInitialize(unit_);
  // The first attempt was made above, so the loop adds at most two. A success ends it at once.
  for (int attempts = 1;
       status != zy_shim::noErr && attempts < kInitializeAttempts; ++attempts) {
    LOG(WARNING) << "Failed to initialize the audiounit. code=" << status;
    LOG(WARNING) << "try audio unit initialization again...";
    zy_shim::usleep(kInitializeRetryUs);
    status = zy_shim::AudioUnitInitialize(unit_);
  }
  if (status != zy_shim::noErr)
    return Failed(status, "initialize audio unit failed");
  state_ = kStateInitialized;
  return SystemError();
}

SystemError AudioUnitWrapper::Stop() {
  if (state_ != kStateStarted)
    return SystemError();
  // If the stop fails, `state_` stays started, since callbacks may still be running, and the gate
  // is left alone.
  const OSStatus status = zy_shim::AudioOutputUnitStop(unit_);
  if (status != zy_shim::noErr)
    return Failed(status, "stop audio unit failed");
  // No callback runs any more, so the gate is ours to reset.
  render_error_gate_.Reset();
  state_ = kStateInitialized;
  return SystemError();
}

SystemError AudioUnitWrapper::Uninitialize() {
  const OSStatus status = zy_shim::AudioUnitUninitialize(unit_);
  if (status != zy_shim::noErr)
    return Failed(status, "uninitialize audio unit failed");
  state_ = kStateNone;
  return SystemError();
}

// Takes the unit down in the reverse order of its setup. Errors from Stop and Uninitialize don't
// end the teardown: the instance is disposed of in any case. With no unit it does nothing, so
// Init, a failed setup and the destructor can all call it.
void AudioUnitWrapper::DisposeAudioUnit() {
  if (!unit_)
    return;
  if (state_ == kStateStarted) {
    Stop();
    Uninitialize();
  } else if (state_ == kStateInitialized) {
    Uninitialize();
  }
  // Removing a listener needs a live unit, so this comes before the instance is disposed of.
  DisposeAllPropertyListener();
  const OSStatus status = zy_shim::AudioComponentInstanceDispose(unit_);
  if (status != zy_shim::noErr)
    LOG(WARNING) << "AudioComponentInstanceDispose failed. Code=" << status;
  unit_ = nullptr;
}

AudioIOInterface::Params AudioUnitWrapper::GetParams() const {
  return params_;
}

AudioIOInterface::IOStates AudioUnitWrapper::GetIOStates() const {
  IOStates states;
  states.started = state_ == kStateStarted;
  // These two tell which clients were given, not whether audio is flowing: both can be true while
  // `started` is false.
  states.capture_enabled = clients_.recorder != nullptr;
  states.playout_enabled = clients_.player != nullptr;
  return states;
}

int AudioUnitWrapper::GetDelayMs() const {
  return 0;
}

void AudioUnitWrapper::SetPropertyClient(AudioUnitPropertyClient* client) {
  // Null turns the notifications off; OnPropertyChanged checks for it.
  property_client_ = client;
}

SystemError AudioUnitWrapper::AddStreamFormatListener() {
  return AddPropertyListener(zy_shim::kAudioUnitProperty_StreamFormat);
}

SystemError AudioUnitWrapper::AddPropertyListener(AudioUnitPropertyID id) {
  // A second request for the same property succeeds without registering again, so one change is
  // not reported twice.
  if (std::find(listened_properties_.begin(), listened_properties_.end(), id) !=
      listened_properties_.end()) {
    return SystemError();
  }
  const OSStatus status = zy_shim::AudioUnitAddPropertyListener(
      unit_, id, &OnPropertyChanged, this);
  if (status != zy_shim::noErr)
    return SystemError(status, "");
  // Listed only once the platform took it, so the teardown removes just what was added. The list
  // belongs to the current unit: disposing of that unit empties it, and a unit made later starts
  // without listeners.
  listened_properties_.push_back(id);
  return SystemError();
}

void AudioUnitWrapper::DisposeAllPropertyListener() {
  for (AudioUnitPropertyID id : listened_properties_) {
    zy_shim::AudioUnitRemovePropertyListenerWithUserData(
        unit_, id, &OnPropertyChanged, this);
  }
  listened_properties_.clear();
}

// Warns at most once per unbroken run of failed renders. A success ends the run, but a new run
// also has to wait for the gate, so renders that alternate between failing and working don't flood
// the client.
void AudioUnitWrapper::NotifyRenderError(OSStatus status) {
  if (status == zy_shim::noErr) {
    render_error_reported_ = false;
    return;
  }
  // The gate records a pass even when this run was reported already.
  if (render_error_gate_.ShouldGo() && !render_error_reported_) {
    render_error_reported_ = true;
    if (clients_.events) {
      clients_.events->OnAudioIOWarning(
          kZyMavelWarningCaptureProblem, "audiounit render failed. ",
          SystemError(status, "microphone can not capture data"), "");
    }
  }
}

// static
OSStatus AudioUnitWrapper::OnRender(void* context,
                                    zy_shim::AudioUnitRenderActionFlags*,
                                    const zy_shim::AudioTimeStamp*,
                                    UInt32,
                                    UInt32,
                                    zy_shim::AudioBufferList* data) {
  auto* self = static_cast<AudioUnitWrapper*>(context);
  // Platform objects made here would need a pool per callback; this code
  // makes none.
  if (self->clients_.player && data && data->mNumberBuffers > 0) {
    // One buffer is enough because the format is interleaved. The client must fill exactly the
    // byte count the platform asks for, which can differ from one callback to the next.
    self->clients_.player->OnMorePlayoutDataNeeded(
        self->params_.sample_rate, self->params_.channels,
        data->mBuffers[0].mDataByteSize, data->mBuffers[0].mData);
  }
  return zy_shim::noErr;
}

// static
OSStatus AudioUnitWrapper::OnInput(void* context,
                                   zy_shim::AudioUnitRenderActionFlags* flags,
                                   const zy_shim::AudioTimeStamp* stamp,
                                   UInt32 bus,
                                   UInt32 frames,
                                   zy_shim::AudioBufferList*) {
  auto* self = static_cast<AudioUnitWrapper*>(context);
  // For example, 480 stereo frames need 2 * 2 * 480 = 1920 bytes.
  const UInt32 bytes = static_cast<UInt32>(self->params_.channels) * 2 * frames;
  self->buffer_list_->EnsureCapacity(bytes);
  // Fetched after EnsureCapacity, which may have replaced the list.
  zy_shim::AudioBufferList* list = self->buffer_list_->list();
  list->mNumberBuffers = 1;
  list->mBuffers[0].mNumberChannels =
      static_cast<UInt32>(self->params_.channels);
  // Set before each render, because the buffer may be larger than this callback needs and an
  // earlier render may have changed the size.
  list->mBuffers[0].mDataByteSize = bytes;
  const OSStatus status =
      zy_shim::AudioUnitRender(self->unit_, flags, stamp, bus, frames, list);
  // Told of successes too, since they end a run of failures.
  self->NotifyRenderError(status);
  // The buffer holds no new audio after a failure, so the recorder is not called and the platform
  // gets the status.
  if (status != zy_shim::noErr)
    return status;
  if (self->clients_.recorder) {
    self->clients_.recorder->OnRecorderDataAvailable(
        self->params_.sample_rate, self->params_.channels,
        list->mBuffers[0].mData, list->mBuffers[0].mDataByteSize);
  }
  return zy_shim::noErr;
}

// static
void AudioUnitWrapper::OnPropertyChanged(void* context,
                                         zy_shim::AudioUnit,
                                         AudioUnitPropertyID id,
                                         zy_shim::AudioUnitScope scope,
                                         zy_shim::AudioUnitElement element) {
  auto* self = static_cast<AudioUnitWrapper*>(context);
  // Other properties are ignored, even if a listener for them is added through
  // AddPropertyListener.
  if (id == zy_shim::kAudioUnitProperty_StreamFormat &&
      self->property_client_) {
    self->property_client_->OnStreamFormatChanged(scope, element);
  }
}

}  // namespace audio
}  // namespace mavel
