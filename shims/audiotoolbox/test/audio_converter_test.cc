/*
 * Builds converters from pairs of stream descriptions and checks which pairs are accepted, how
 * properties are judged and what a fill call reports. Pcm() and Aac() make the descriptions;
 * samples travel through a Feed, which reaches the input callback OfferOnce as its user pointer. A
 * fill call pulls from that callback, so the counters in Feed show how the converter used its
 * input. The tests share no converter: what one makes, it also disposes of.
 */
#include "shims/audiotoolbox/audio_converter.h"

#include <math.h>

#include <vector>

#include "gtest/gtest.h"

namespace zy_shim {
namespace {

// Describes interleaved signed integer samples, one frame to a packet, so the packet and frame
// sizes are equal. Pcm(48000, 2, 16) gives 2 * 16 / 8 = 4 bytes for both.
AudioStreamBasicDescription Pcm(double rate, UInt32 channels, UInt32 bits) {
  AudioStreamBasicDescription d;
  d.mFormatID = kAudioFormatLinearPCM;
  d.mFormatFlags = kAudioFormatFlagIsSignedInteger;
  d.mSampleRate = rate;
  d.mChannelsPerFrame = channels;
  d.mBitsPerChannel = bits;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = channels * bits / 8;
  d.mBytesPerPacket = d.mBytesPerFrame;
  return d;
}

// The byte sizes stay 0 because compressed packets vary in length. An LC packet stands for 1024
// frames; the HE formats count 2048, as their packets cover twice as many output frames. Only LC
// carries an object type in its flags.
AudioStreamBasicDescription Aac(AudioFormatID format,
                                double rate,
                                UInt32 channels) {
  AudioStreamBasicDescription d;
  d.mFormatID = format;
  d.mFormatFlags = format == kAudioFormatMPEG4AAC ? kMPEG4Object_AAC_LC : 0;
  d.mSampleRate = rate;
  d.mChannelsPerFrame = channels;
  d.mFramesPerPacket = format == kAudioFormatMPEG4AAC ? 1024 : 2048;
  return d;
}

TEST(AudioConverterTest, MakesOnlyThePairsItCarries) {
  struct Case {
    const char* name;
    AudioStreamBasicDescription in;
    AudioStreamBasicDescription out;
    OSStatus status;
  };
  // Decoding may change rate and channel count (44100 Hz stereo to 16000 Hz mono), while encoding
  // must keep the rate. The 50000 Hz row uses the same rate on both sides, so that the rate itself
  // is what gets refused and not a change of rate.
  const Case kCases[] = {
      {"encode", Pcm(48000, 2, 16), Aac(kAudioFormatMPEG4AAC, 48000, 2), noErr},
      {"decode LC", Aac(kAudioFormatMPEG4AAC, 44100, 2), Pcm(16000, 1, 16),
       noErr},
      {"decode HE", Aac(kAudioFormatMPEG4AAC_HE, 48000, 2), Pcm(48000, 2, 16),
       noErr},
      {"decode HE v2", Aac(kAudioFormatMPEG4AAC_HE_V2, 44100, 2),
       Pcm(44100, 2, 16), noErr},
      {"24-bit PCM", Pcm(48000, 2, 24), Aac(kAudioFormatMPEG4AAC, 48000, 2),
       kAudioConverterErr_FormatNotSupported},
      {"rate change on encode", Pcm(48000, 2, 16),
       Aac(kAudioFormatMPEG4AAC, 44100, 2),
       kAudioConverterErr_FormatNotSupported},
      {"no AAC rate", Pcm(50000, 1, 16), Aac(kAudioFormatMPEG4AAC, 50000, 1),
       kAudioConverterErr_FormatNotSupported},
      {"0 Hz", Aac(kAudioFormatMPEG4AAC, 0, 2), Pcm(48000, 2, 16),
       kAudioConverterErr_FormatNotSupported},
      {"PCM to PCM", Pcm(48000, 2, 16), Pcm(44100, 2, 16),
       kAudioConverterErr_FormatNotSupported},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioConverterRef converter = nullptr;
    EXPECT_EQ(AudioConverterNew(&c.in, &c.out, &converter), c.status);
    // The reference starts out null, so a refused pair must also leave no converter behind.
    EXPECT_EQ(converter != nullptr, c.status == noErr);
    if (converter) {
      EXPECT_EQ(AudioConverterDispose(converter), noErr);
    }
  }
  EXPECT_EQ(AudioConverterNew(nullptr, nullptr, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioConverterDispose(nullptr), kAudio_ParamError);
}

// Holds the samples by pointer, so the vector must outlive the fill call that uses this feed.
struct Feed {
  const std::vector<int16_t>* pcm;
  int offers = 0;
  int asked = 0;
};

// Hands over the whole vector on the first call, without copying it, and ends the input on later
// calls with zero packets and a status of its own. That status is neither noErr nor a converter
// error named here, so a test can recognise it when the fill call returns it.
OSStatus OfferOnce(AudioConverterRef,
                   UInt32* packets,
                   AudioBufferList* data,
                   AudioStreamPacketDescription**,
                   void* user) {
  Feed* feed = static_cast<Feed*>(user);
  ++feed->asked;
  if (feed->offers > 0) {
    *packets = 0;
    return -2222;
  }
  ++feed->offers;
  data->mNumberBuffers = 1;
  data->mBuffers[0].mData = const_cast<int16_t*>(feed->pcm->data());
  // The size is in bytes but the packet count is in stereo frames, two samples each: 2048 samples
  // are 4096 bytes and 1024 packets.
  data->mBuffers[0].mDataByteSize =
      static_cast<UInt32>(feed->pcm->size() * sizeof(int16_t));
  *packets = static_cast<UInt32>(feed->pcm->size() / 2);
  return noErr;
}

TEST(AudioConverterTest, EncoderLooksOneFrameAheadAndPassesTheInputStatus) {
  const AudioStreamBasicDescription in = Pcm(48000, 2, 16);
  const AudioStreamBasicDescription out = Aac(kAudioFormatMPEG4AAC, 48000, 2);
  AudioConverterRef converter = nullptr;
  ASSERT_EQ(AudioConverterNew(&in, &out, &converter), noErr);
  const UInt32 bps = 128000;
  EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterEncodeBitRate,
                                      sizeof(bps), &bps),
            noErr);
  // Same property and data as the accepted call above; only the size differs, 2 bytes in place of
  // 4.
  EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterEncodeBitRate,
                                      2, &bps),
            kAudioConverterErr_BadPropertySizeError);
  EXPECT_EQ(
      AudioConverterSetProperty(converter, FourCC("xxxx"), sizeof(bps), &bps),
      kAudioConverterErr_PropertyNotSupported);
  // 2048 interleaved samples are 1024 stereo frames, exactly one LC packet's worth, so one offer
  // feeds one encoder frame.
  std::vector<int16_t> pcm(2048);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(8000 * sin(i * 0.07));
  std::vector<uint8_t> buffer(4096);
  // A new Feed per pass gives the encoder one more frame each time. In pass 0 that frame is held
  // back, the encoder asks again and gets the refusal. From pass 1 on, the new frame releases a
  // packet and the status is noErr.
  for (int call = 0; call < 4; ++call) {
    SCOPED_TRACE(call);
    Feed feed{&pcm};
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mData = buffer.data();
    // This field is the room on entry and the bytes written on return, so it must be set again
    // before every fill call. The packet count works the same way.
    list.mBuffers[0].mDataByteSize = static_cast<UInt32>(buffer.size());
    AudioStreamPacketDescription description;
    UInt32 packets = 1;
    const OSStatus status = AudioConverterFillComplexBuffer(
        converter, &OfferOnce, &feed, &packets, &list, &description);
    EXPECT_EQ(feed.offers, 1);
    if (call == 0) {
      // The first frame stays inside: the input's status comes back.
      EXPECT_EQ(status, -2222);
      EXPECT_EQ(packets, 0u);
      EXPECT_EQ(list.mBuffers[0].mDataByteSize, 0u);
    } else {
      EXPECT_EQ(status, noErr);
      EXPECT_EQ(packets, 1u);
      EXPECT_GT(list.mBuffers[0].mDataByteSize, 0u);
      // With a single packet in the buffer, its described size must equal the whole output.
      EXPECT_EQ(description.mDataByteSize, list.mBuffers[0].mDataByteSize);
    }
  }
  // A reset starts a fresh stream: look-ahead again.
  EXPECT_EQ(AudioConverterReset(converter), noErr);
  // If the reset had kept the held frame, this offer would yield a packet as passes 1 to 3 did.
  Feed feed{&pcm};
  AudioBufferList list;
  list.mNumberBuffers = 1;
  list.mBuffers[0].mData = buffer.data();
  list.mBuffers[0].mDataByteSize = static_cast<UInt32>(buffer.size());
  UInt32 packets = 1;
  EXPECT_EQ(AudioConverterFillComplexBuffer(converter, &OfferOnce, &feed,
                                            &packets, &list, nullptr),
            -2222);
  EXPECT_EQ(packets, 0u);
  EXPECT_EQ(AudioConverterDispose(converter), noErr);
}

TEST(AudioConverterTest, DecoderRefusesTheBitrateAndBadUnits) {
  const AudioStreamBasicDescription in = Aac(kAudioFormatMPEG4AAC, 48000, 1);
  const AudioStreamBasicDescription out = Pcm(48000, 1, 16);
  AudioConverterRef converter = nullptr;
  ASSERT_EQ(AudioConverterNew(&in, &out, &converter), noErr);
  const UInt32 bps = 64000;
  // The property and size are ones the encoder accepts, so the refusal comes from the direction of
  // the conversion.
  EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterEncodeBitRate,
                                      sizeof(bps), &bps),
            kAudioConverterErr_PropertyNotSupported);
  // 80 bytes of one repeated value, not the output of an encoder. The output buffer below holds
  // 256 bytes, which is the 128 mono 16-bit frames asked for.
  std::vector<int16_t> junk(40, 0x5a5a);
  Feed feed{&junk};
  std::vector<uint8_t> buffer(256);
  AudioBufferList list;
  list.mNumberBuffers = 1;
  list.mBuffers[0].mData = buffer.data();
  list.mBuffers[0].mDataByteSize = static_cast<UInt32>(buffer.size());
  UInt32 frames = 128;
  const OSStatus status = AudioConverterFillComplexBuffer(
      converter, &OfferOnce, &feed, &frames, &list, nullptr);
  // The exact status is left open: a decoder error and the callback's own status both pass, as
  // long as no frames are reported.
  EXPECT_NE(status, noErr);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(AudioConverterFillComplexBuffer(converter, &OfferOnce, &feed,
                                            nullptr, &list, nullptr),
            kAudio_ParamError);
  EXPECT_EQ(AudioConverterDispose(converter), noErr);
}

}  // namespace
}  // namespace zy_shim
