// The platform's core audio types and status numbers that the audio
// converter, the audio unit and the media buffers share: one definition
// each, so that the headers can be included together.
#ifndef SHIMS_AUDIOTOOLBOX_CORE_AUDIO_TYPES_H_
#define SHIMS_AUDIOTOOLBOX_CORE_AUDIO_TYPES_H_

#include <stdint.h>

namespace zy_shim {

using OSStatus = int32_t;
using UInt32 = uint32_t;
using Float64 = double;
using AudioFormatID = uint32_t;
using AudioFormatFlags = uint32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudio_ParamError = -50;

// 'lpcm'.
inline constexpr AudioFormatID kAudioFormatLinearPCM = 0x6c70636du;

inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioStreamBasicDescription {
  Float64 mSampleRate = 0;
  AudioFormatID mFormatID = 0;
  AudioFormatFlags mFormatFlags = 0;
  UInt32 mBytesPerPacket = 0;
  UInt32 mFramesPerPacket = 0;
  UInt32 mBytesPerFrame = 0;
  UInt32 mChannelsPerFrame = 0;
  UInt32 mBitsPerChannel = 0;
  UInt32 mReserved = 0;
};

struct AudioBuffer {
  UInt32 mNumberChannels = 0;
  UInt32 mDataByteSize = 0;
  void* mData = nullptr;
};

struct AudioBufferList {
  UInt32 mNumberBuffers = 0;
  AudioBuffer mBuffers[1];  // mNumberBuffers of them
};

}  // namespace zy_shim

#endif  // SHIMS_AUDIOTOOLBOX_CORE_AUDIO_TYPES_H_
