/*
 * Answers the audio unit calls with units that run on virtual hardware. The shared hardware state
 * lists the live units and holds failures to be injected, under its own mutex; each unit guards
 * its settings and its `started` flag with another. Calls look the unit up in that list before
 * touching it, except AudioUnitRender, which goes by the calling thread. A unit is made, given
 * properties, initialized and started, and its clock then drives the callbacks. Starting and
 * stopping change the flag under the unit's lock and handle the clock after releasing it.
 */
#include "shims/audiotoolbox/audio_unit.h"

#include <algorithm>
#include <mutex>

#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/audiotoolbox/virtual_audio_hardware_internal.h"

namespace zy_shim {

namespace {

using internal::AudioComponentEntry;
using internal::AudioUnitInstance;

// The address of an entry is the component handle given to callers, so the table has to stay in
// place for the whole run. Its order is the search order: a description of all zeros finds the
// voice processing unit first.
AudioComponentEntry kComponents[] = {
    {{kAudioUnitType_Output, kAudioUnitSubType_VoiceProcessingIO,
      kAudioUnitManufacturer_Apple, 0, 0}},
    {{kAudioUnitType_Output, kAudioUnitSubType_RemoteIO,
      kAudioUnitManufacturer_Apple, 0, 0}},
};

// A zero field in `want` matches anything. The two remaining fields of the description are not
// compared.
bool Matches(const AudioComponentDescription& have,
             const AudioComponentDescription& want) {
  return (want.componentType == 0 ||
          want.componentType == have.componentType) &&
         (want.componentSubType == 0 ||
          want.componentSubType == have.componentSubType) &&
         (want.componentManufacturer == 0 ||
          want.componentManufacturer == have.componentManufacturer);
}

// A unit made here and not disposed.
bool IsLive(AudioUnit unit) {
  // The pointer is only compared, not followed, so one that was already disposed can be asked
  // about. This takes the hardware mutex, which is not recursive: a caller must not hold it.
  VirtualAudioHardware::State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  return unit &&
         std::find(hw.units.begin(), hw.units.end(), unit) != hw.units.end();
}

// The byte count has to agree with the channels: stereo needs mBytesPerFrame 4. One frame per
// packet is what uncompressed audio has.
bool IsSupportedFormat(const AudioStreamBasicDescription& f) {
  return f.mFormatID == kAudioFormatLinearPCM &&
         (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) &&
         !(f.mFormatFlags & kAudioFormatFlagIsFloat) &&
         !(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) &&
         f.mBitsPerChannel == 16 && f.mChannelsPerFrame >= 1 &&
         f.mChannelsPerFrame <= 8 &&
         f.mBytesPerFrame == f.mChannelsPerFrame * 2 &&
         f.mFramesPerPacket == 1 && f.mSampleRate >= 8000 &&
         f.mSampleRate <= 192000;
}

}  // namespace

AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                      const AudioComponentDescription* inDesc) {
  if (!inDesc)
    return nullptr;
  size_t i = 0;
  // The search goes on after the given component, so passing each result back in walks through all
  // matches. A handle that is not in the table leaves `i` past the end after the increment, and
  // the result is null.
  if (inComponent) {
    for (; i < std::size(kComponents); ++i) {
      if (&kComponents[i] == inComponent)
        break;
    }
    ++i;
  }
  for (; i < std::size(kComponents); ++i) {
    if (Matches(kComponents[i].description, *inDesc))
      return &kComponents[i];
  }
  return nullptr;
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent,
                                   AudioComponentInstance* outInstance) {
  if (!inComponent || !outInstance)
    return kAudio_ParamError;
  VirtualAudioHardware::State& hw = internal::HardwareState();
  std::lock_guard<std::mutex> lock(hw.mutex);
  // An injected failure works once: it is cleared as it is returned, and the next call makes a
  // unit.
  if (hw.new_status != 0) {
    const OSStatus status = hw.new_status;
    hw.new_status = 0;
    *outInstance = nullptr;
    return status;
  }
  auto* unit = new AudioUnitInstance;
  unit->subtype = inComponent->description.componentSubType;
  // Being in this list is what makes the unit live for the other calls.
  hw.units.push_back(unit);
  *outInstance = unit;
  return noErr;
}

// Tears down in a fixed order: stop the clock, join its thread, take the unit off the list, wait
// for the steppers, then delete. Deleting earlier would leave another thread with a dangling unit,
// and destroying a std::thread that is still joinable ends the program.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
  if (!IsLive(inInstance))
    return kAudio_ParamError;
  bool started;
  {
    std::lock_guard<std::mutex> lock(inInstance->mutex);
    // Read and cleared under one lock, so of two calls that stop the unit only one sees true and
    // stops the clock.
    started = inInstance->started;
    inInstance->started = false;
  }
  if (started)
    internal::StopClock(inInstance);
  // A clock stopped from its own callback ends here.
  if (inInstance->clock.joinable())
    inInstance->clock.join();
  VirtualAudioHardware::State& hw = internal::HardwareState();
  {
    std::unique_lock<std::mutex> lock(hw.mutex);
    // Once off the list the unit is refused by IsLive. The wait below releases the hardware mutex
    // while it sleeps, so a stepping thread can take it to finish.
    hw.units.erase(std::remove(hw.units.begin(), hw.units.end(), inInstance),
                   hw.units.end());
    if (hw.last_started == inInstance)
      hw.last_started = nullptr;
    // A test thread stepping the clock may still hold the unit: its wait
    // ends now that the clock is done.
    hw.stepper_cv.wait(lock,
                       [inInstance] { return inInstance->steppers == 0; });
  }
  delete inInstance;
  return noErr;
}

// Checks size, state, scope and element for each property, then stores the value. Only calls that
// succeed reach the end and are added to `property_sets`, in call order. Element 1 is the input
// side and element 0 the output side.
OSStatus AudioUnitSetProperty(AudioUnit inUnit,
                              AudioUnitPropertyID inID,
                              AudioUnitScope inScope,
                              AudioUnitElement inElement,
                              const void* inData,
                              UInt32 inDataSize) {
  if (!IsLive(inUnit))
    return kAudio_ParamError;
  if (!inData)
    return kAudio_ParamError;
  std::lock_guard<std::mutex> lock(inUnit->mutex);
  // The value stays 0 for callbacks and formats; only EnableIO fills it in.
  VirtualAudioHardware::PropertySet record = {inID, inScope, inElement, 0};
  switch (inID) {
    case kAudioOutputUnitProperty_EnableIO: {
      if (inDataSize != sizeof(UInt32))
        return kAudio_ParamError;
      // Input and output can be switched only before initialization, while callbacks and formats
      // are refused only when the unit is running.
      if (inUnit->initialized)
        return kAudioUnitErr_Initialized;
      const UInt32 value = *static_cast<const UInt32*>(inData);
      if (inScope == kAudioUnitScope_Input && inElement == 1)
        inUnit->enable_input = value;
      else if (inScope == kAudioUnitScope_Output && inElement == 0)
        inUnit->enable_output = value;
      else
        return kAudioUnitErr_InvalidElement;
      record.value = value;
      break;
    }
    case kAudioUnitProperty_SetRenderCallback:
    case kAudioOutputUnitProperty_SetInputCallback: {
      if (inDataSize != sizeof(AURenderCallbackStruct))
        return kAudio_ParamError;
      const bool render = inID == kAudioUnitProperty_SetRenderCallback;
      // The render callback feeds the output side, so it belongs to the input scope of element 0.
      // The input callback is set on the global scope of element 1.
      if (render && !(inScope == kAudioUnitScope_Input && inElement == 0))
        return kAudioUnitErr_InvalidScope;
      if (!render && !(inScope == kAudioUnitScope_Global && inElement == 1))
        return kAudioUnitErr_InvalidScope;
      if (inUnit->started)
        return kAudioUnitErr_CannotDoInCurrentContext;
      (render ? inUnit->render_callback : inUnit->input_callback) =
          *static_cast<const AURenderCallbackStruct*>(inData);
      break;
    }
    case kAudioUnitProperty_StreamFormat: {
      if (inDataSize != sizeof(AudioStreamBasicDescription))
        return kAudio_ParamError;
      const auto& format =
          *static_cast<const AudioStreamBasicDescription*>(inData);
      // The format is judged before scope and element, so an unsupported format on a wrong element
      // reports the format error.
      if (!IsSupportedFormat(format))
        return kAudioUnitErr_FormatNotSupported;
      if (inUnit->started)
        return kAudioUnitErr_CannotDoInCurrentContext;
      // Seen from the application, captured audio comes out of element 1 and played audio goes
      // into element 0, hence the crossed scopes.
      const bool capture = inScope == kAudioUnitScope_Output && inElement == 1;
      const bool play = inScope == kAudioUnitScope_Input && inElement == 0;
      if (!capture && !play)
        return kAudioUnitErr_InvalidElement;
      bool& has =
          capture ? inUnit->has_capture_format : inUnit->has_play_format;
      // Only the first setting of each side is noted. Setting play, capture and play again leaves
      // the order play, capture.
      if (!has)
        inUnit->format_order.push_back({inScope, inElement});
      has = true;
      (capture ? inUnit->capture_format : inUnit->play_format) = format;
      break;
    }
    default:
      return kAudioUnitErr_InvalidProperty;
  }
  inUnit->property_sets.push_back(record);
  return noErr;
}

// Reads back what AudioUnitSetProperty stored. The size goes both ways: a buffer larger than
// needed is accepted, and `*ioDataSize` becomes the size written.
OSStatus AudioUnitGetProperty(AudioUnit inUnit,
                              AudioUnitPropertyID inID,
                              AudioUnitScope inScope,
                              AudioUnitElement inElement,
                              void* outData,
                              UInt32* ioDataSize) {
  if (!IsLive(inUnit) || !outData || !ioDataSize)
    return kAudio_ParamError;
  std::lock_guard<std::mutex> lock(inUnit->mutex);
  switch (inID) {
    case kAudioOutputUnitProperty_EnableIO: {
      if (*ioDataSize < sizeof(UInt32))
        return kAudio_ParamError;
      UInt32 value;
      if (inScope == kAudioUnitScope_Input && inElement == 1)
        value = inUnit->enable_input;
      else if (inScope == kAudioUnitScope_Output && inElement == 0)
        value = inUnit->enable_output;
      else
        return kAudioUnitErr_InvalidElement;
      *static_cast<UInt32*>(outData) = value;
      *ioDataSize = sizeof(UInt32);
      return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
      if (*ioDataSize < sizeof(AudioStreamBasicDescription))
        return kAudio_ParamError;
      const bool capture = inScope == kAudioUnitScope_Output && inElement == 1;
      const bool play = inScope == kAudioUnitScope_Input && inElement == 0;
      if (!capture && !play)
        return kAudioUnitErr_InvalidElement;
      const bool has =
          capture ? inUnit->has_capture_format : inUnit->has_play_format;
      // There is no default format: a side that was not given one reports an invalid property.
      if (!has)
        return kAudioUnitErr_InvalidProperty;
      *static_cast<AudioStreamBasicDescription*>(outData) =
          capture ? inUnit->capture_format : inUnit->play_format;
      *ioDataSize = sizeof(AudioStreamBasicDescription);
      return noErr;
    }
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

OSStatus AudioUnitInitialize(AudioUnit inUnit) {
  if (!IsLive(inUnit))
    return kAudio_ParamError;
  VirtualAudioHardware::State& hw = internal::HardwareState();
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    // With `init_failures` at 2, the next two calls on any live units return `init_status` and the
    // third succeeds. A failed call leaves the unit's own state untouched.
    if (hw.init_failures > 0) {
      --hw.init_failures;
      return hw.init_status;
    }
  }
  std::lock_guard<std::mutex> lock(inUnit->mutex);
  inUnit->initialized = true;
  return noErr;
}

// Also stops a running unit. Formats, callbacks and the enable flags are kept, so the unit can be
// initialized again without setting them anew.
OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
  if (!IsLive(inUnit))
    return kAudio_ParamError;
  bool started;
  {
    std::lock_guard<std::mutex> lock(inUnit->mutex);
    started = inUnit->started;
    inUnit->started = false;
    inUnit->initialized = false;
  }
  if (started)
    internal::StopClock(inUnit);
  return noErr;
}

OSStatus AudioOutputUnitStart(AudioUnit ci) {
  if (!IsLive(ci))
    return kAudio_ParamError;
  VirtualAudioHardware::State& hw = internal::HardwareState();
  {
    std::lock_guard<std::mutex> lock(hw.mutex);
    // This one-time failure is looked at before the unit's own state, so a start on an
    // uninitialized unit uses it up too.
    if (hw.start_status != 0) {
      const OSStatus status = hw.start_status;
      hw.start_status = 0;
      return status;
    }
  }
  {
    std::lock_guard<std::mutex> lock(ci->mutex);
    if (!ci->initialized)
      return kAudioUnitErr_Uninitialized;
    // Starting twice is no error and must not start a second clock.
    if (ci->started)
      return noErr;
    ci->started = true;
  }
  // A clock stopped from its own callback is joined before the next one.
  if (ci->clock.joinable())
    ci->clock.join();
  internal::StartClock(ci);
  return noErr;
}

// Stopping a unit that is not running succeeds without touching the clock, so repeated stops are
// harmless.
OSStatus AudioOutputUnitStop(AudioUnit ci) {
  if (!IsLive(ci))
    return kAudio_ParamError;
  {
    std::lock_guard<std::mutex> lock(ci->mutex);
    if (!ci->started)
      return noErr;
    ci->started = false;
  }
  internal::StopClock(ci);
  return noErr;
}

OSStatus AudioUnitRender(AudioUnit inUnit,
                         AudioUnitRenderActionFlags* /*ioActionFlags*/,
                         const AudioTimeStamp* /*inTimeStamp*/,
                         UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames,
                         AudioBufferList* ioData) {
  // Called from the unit's own input callback, so the unit is live and its
  // run belongs to this thread.
  if (!inUnit || std::this_thread::get_id() != inUnit->clock_thread_id)
    return kAudioUnitErr_CannotDoInCurrentContext;
  // Bus 1 is the capture side, the same element the property calls use; no other bus has input to
  // pull.
  if (inOutputBusNumber != 1 || !inUnit->run.input_enabled)
    return kAudioUnitErr_InvalidElement;
  return internal::RenderInput(inUnit, inNumberFrames, ioData);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit,
                                      AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc,
                                      void* inProcUserData) {
  if (!IsLive(inUnit) || !inProc)
    return kAudio_ParamError;
  std::lock_guard<std::mutex> lock(inUnit->mutex);
  // Entries are not checked for duplicates: a listener added twice is stored twice.
  inUnit->listeners.push_back({inID, inProc, inProcUserData});
  return noErr;
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(
    AudioUnit inUnit,
    AudioUnitPropertyID inID,
    AudioUnitPropertyListenerProc inProc,
    void* inProcUserData) {
  if (!IsLive(inUnit))
    return kAudio_ParamError;
  std::lock_guard<std::mutex> lock(inUnit->mutex);
  auto& l = inUnit->listeners;
  // Removes every entry in which property, function and user data all match, so one call undoes
  // repeated adds. The others keep their order, and finding no match still returns noErr.
  l.erase(std::remove_if(l.begin(), l.end(),
                         [&](const AudioUnitInstance::Listener& x) {
                           return x.id == inID && x.proc == inProc &&
                                  x.user_data == inProcUserData;
                         }),
          l.end());
  return noErr;
}

// Code that resolves the name to this namespace waits on the virtual hardware instead of the
// system call, and gets 0 as for a completed sleep.
int usleep(unsigned int microseconds) {
  VirtualAudioHardware::Get()->Sleep(microseconds);
  return 0;
}

}  // namespace zy_shim
