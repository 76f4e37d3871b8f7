// Stand-in for the platform's AudioUnit calls on Linux, under the
// platform's names, property ids, scopes, four-character codes and status
// type. Two output units exist: the voice-processing I/O unit ('vpio',
// which processes nothing here) and the remote I/O unit ('rioc'). Behind
// them is the virtual audio hardware (virtual_audio_hardware.h): a started
// unit gets a clock thread that runs its input callback (whose
// AudioUnitRender reads the hardware's input source) and then its render
// callback (into the output sink) once per I/O period.
//
// The calls may come from any thread; a unit's callbacks run on its clock
// thread. AudioOutputUnitStop returns after the last callback (called from
// a callback it only asks the clock to end).
#ifndef SHIMS_AUDIOTOOLBOX_AUDIO_UNIT_H_
#define SHIMS_AUDIOTOOLBOX_AUDIO_UNIT_H_

#include <stdint.h>

#include "shims/audiotoolbox/core_audio_types.h"

namespace zy_shim {

using SInt16 = int16_t;
using UInt64 = uint64_t;
using FourCharCode = uint32_t;
using OSType = FourCharCode;
using Boolean = unsigned char;

// 'abcd' without the compiler's multi-character constants.
constexpr FourCharCode MakeFourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// The platform's status numbers for what this stand-in refuses.
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
inline constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Initialized = -10849;

inline constexpr OSType kAudioUnitType_Output = MakeFourCharCode("auou");
inline constexpr OSType kAudioUnitSubType_VoiceProcessingIO =
    MakeFourCharCode("vpio");
inline constexpr OSType kAudioUnitSubType_RemoteIO = MakeFourCharCode("rioc");
inline constexpr OSType kAudioUnitManufacturer_Apple = MakeFourCharCode("appl");

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;

inline constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_EnableIO = 2003;
inline constexpr AudioUnitPropertyID kAudioOutputUnitProperty_SetInputCallback =
    2005;

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;


struct AudioComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
};

struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;  // nanoseconds of the unit's clock since its start
  UInt32 mFlags;
};

using AudioUnitRenderActionFlags = UInt32;

namespace internal {
struct AudioComponentEntry;
struct AudioUnitInstance;
}  // namespace internal

using AudioComponent = internal::AudioComponentEntry*;
using AudioComponentInstance = internal::AudioUnitInstance*;
using AudioUnit = AudioComponentInstance;

using AURenderCallback = OSStatus (*)(void* inRefCon,
                                      AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp,
                                      UInt32 inBusNumber,
                                      UInt32 inNumberFrames,
                                      AudioBufferList* ioData);

struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
};

using AudioUnitPropertyListenerProc = void (*)(void* inRefCon,
                                               AudioUnit inUnit,
                                               AudioUnitPropertyID inID,
                                               AudioUnitScope inScope,
                                               AudioUnitElement inElement);

// The next matching component after `inComponent` (null: the first).
AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                      const AudioComponentDescription* inDesc);
OSStatus AudioComponentInstanceNew(AudioComponent inComponent,
                                   AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);

// Properties offered: 2003 (a UInt32 flag; input scope element 1, output
// scope element 0), 23 (input scope element 0) and 2005 (global scope
// element 1) taking an AURenderCallbackStruct, and 8 (input scope element 0
// or output scope element 1) taking a 16-bit interleaved linear PCM
// description.
OSStatus AudioUnitSetProperty(AudioUnit inUnit,
                              AudioUnitPropertyID inID,
                              AudioUnitScope inScope,
                              AudioUnitElement inElement,
                              const void* inData,
                              UInt32 inDataSize);
OSStatus AudioUnitGetProperty(AudioUnit inUnit,
                              AudioUnitPropertyID inID,
                              AudioUnitScope inScope,
                              AudioUnitElement inElement,
                              void* outData,
                              UInt32* ioDataSize);

OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
OSStatus AudioOutputUnitStart(AudioUnit ci);
OSStatus AudioOutputUnitStop(AudioUnit ci);

// Fills `ioData` from the input source (bus 1 only; from the unit's input
// callback).
OSStatus AudioUnitRender(AudioUnit inUnit,
                         AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames,
                         AudioBufferList* ioData);

OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit,
                                      AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc,
                                      void* inProcUserData);
OSStatus AudioUnitRemovePropertyListenerWithUserData(
    AudioUnit inUnit,
    AudioUnitPropertyID inID,
    AudioUnitPropertyListenerProc inProc,
    void* inProcUserData);

// usleep(3), as the engine's audio code pauses: through the virtual
// hardware's sleep, so that a test or fast mode need not wait.
int usleep(unsigned int microseconds);

}  // namespace zy_shim

#endif  // SHIMS_AUDIOTOOLBOX_AUDIO_UNIT_H_
