// Stand-in for the platform's audio converter on Linux: 16-bit PCM to AAC-LC
// and AAC (LC, HE, HE v2) to 16-bit PCM, under the platform's names, types
// and status numbers, in namespace zy_shim. Under it sit libavcodec's native
// "aac" encoder and decoder, with libswresample making the asked PCM
// format.
//
// The encoder holds one frame of look-ahead: the first 1024 frames of PCM
// give no packet; every later frame gives the packet of the one before it.
//
// A converter is used by one thread at a time; different converters may be
// used on different threads.
#ifndef SHIMS_AUDIOTOOLBOX_AUDIO_CONVERTER_H_
#define SHIMS_AUDIOTOOLBOX_AUDIO_CONVERTER_H_

#include <stdint.h>

#include "shims/audiotoolbox/core_audio_types.h"

namespace zy_shim {

using SInt64 = int64_t;
using AudioConverterPropertyID = uint32_t;

constexpr uint32_t FourCC(const char (&c)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(c[3]));
}

constexpr OSStatus kAudioConverterErr_FormatNotSupported =
    static_cast<OSStatus>(FourCC("fmt?"));
constexpr OSStatus kAudioConverterErr_PropertyNotSupported =
    static_cast<OSStatus>(FourCC("prop"));
constexpr OSStatus kAudioConverterErr_BadPropertySizeError =
    static_cast<OSStatus>(FourCC("!siz"));
constexpr OSStatus kAudioConverterErr_InvalidOutputSize =
    static_cast<OSStatus>(FourCC("otsz"));
constexpr OSStatus kAudioConverterErr_UnspecifiedError =
    static_cast<OSStatus>(FourCC("what"));
// An access unit that does not decode.
constexpr OSStatus kAudioCodecBadDataError =
    static_cast<OSStatus>(FourCC("bada"));

static_assert(kAudioFormatLinearPCM == FourCC("lpcm"));
constexpr AudioFormatID kAudioFormatMPEG4AAC = FourCC("aac ");
constexpr AudioFormatID kAudioFormatMPEG4AAC_HE = FourCC("aach");
constexpr AudioFormatID kAudioFormatMPEG4AAC_HE_V2 = FourCC("aacp");

// The object type of an AAC format, in its format flags.
constexpr AudioFormatFlags kMPEG4Object_AAC_LC = 2;

constexpr AudioConverterPropertyID kAudioConverterEncodeBitRate =
    FourCC("brat");

struct AudioStreamPacketDescription {
  SInt64 mStartOffset = 0;
  UInt32 mVariableFramesInPacket = 0;
  UInt32 mDataByteSize = 0;
};

struct OpaqueAudioConverter;
using AudioConverterRef = OpaqueAudioConverter*;

// Asked for input: set `*io_packets` (PCM: frames) and point `io_data` at
// the data; an AAC input also gives one packet description. A status other
// than noErr (the callers use -2222) or zero packets ends the input of
// this fill; the status comes back from AudioConverterFillComplexBuffer.
using AudioConverterComplexInputDataProc =
    OSStatus (*)(AudioConverterRef converter,
                 UInt32* io_packets,
                 AudioBufferList* io_data,
                 AudioStreamPacketDescription** out_packet_descriptions,
                 void* user_data);

// LPCM (16-bit signed, interleaved) → AAC-LC, or AAC-LC/HE/HE v2 → LPCM
// (16-bit signed, interleaved). kAudioConverterErr_FormatNotSupported for
// any other pair, rate or channel count.
OSStatus AudioConverterNew(const AudioStreamBasicDescription* in_format,
                           const AudioStreamBasicDescription* out_format,
                           AudioConverterRef* out_converter);
OSStatus AudioConverterDispose(AudioConverterRef converter);
// Drops buffered input and output; the next fill starts a fresh stream.
OSStatus AudioConverterReset(AudioConverterRef converter);
// kAudioConverterEncodeBitRate (UInt32, bit/s; 0: the encoder's own
// choice) on an encoding converter.
OSStatus AudioConverterSetProperty(AudioConverterRef converter,
                                   AudioConverterPropertyID property,
                                   UInt32 size,
                                   const void* data);
// Encoding: up to `*io_packets` AAC packets into the one buffer of
// `out_data`, with their descriptions. Decoding: up to `*io_packets` PCM
// frames. `*io_packets` becomes what was written.
OSStatus AudioConverterFillComplexBuffer(
    AudioConverterRef converter,
    AudioConverterComplexInputDataProc input_proc,
    void* user_data,
    UInt32* io_packets,
    AudioBufferList* out_data,
    AudioStreamPacketDescription* out_packet_descriptions);

}  // namespace zy_shim

#endif  // SHIMS_AUDIOTOOLBOX_AUDIO_CONVERTER_H_
