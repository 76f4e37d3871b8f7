/*
 * Turns PCM frames of varying length, rate and channel count into blocks of one fixed format.
 * Write gathers input in staging_ until there is a piece the resampler can turn into a whole
 * number of samples, Convert resamples it into output_, and Read cuts output_ into blocks of the
 * output length. Input that already fits skips staging, and input at the output's rate and
 * channels skips the resampler. The class takes no lock, so callers have to serialise its methods.
 */
#include "common_audio/data_callback/pcm_format_converter.h"

#include <string.h>

#include <numeric>

namespace mavel {
namespace audio {

namespace {

// The kind of converter the data callbacks use.
constexpr int kSilkResampler = 1;

std::unique_ptr<AudioResampleInterface> CreateSilkResampler() {
  return AudioResampleInterface::Create(kSilkResampler);
}

}  // namespace

PcmFormatConverter::PcmFormatConverter(const PcmFormat& output_format)
    : PcmFormatConverter(output_format, &CreateSilkResampler) {}

// A null factory falls back to the default one. resampler_ is made by calling resampler_factory_,
// so the factory has to stay declared ahead of it in the class.
PcmFormatConverter::PcmFormatConverter(const PcmFormat& output_format,
                                       ResamplerFactory resampler_factory)
    : resampler_factory_(resampler_factory ? resampler_factory
                                           : &CreateSilkResampler),
      output_format_(output_format),
      resampler_(resampler_factory_()) {}

PcmFormatConverter::~PcmFormatConverter() = default;

// static
int PcmFormatConverter::PreferredInputLength(int samples,
                                             int in_rate,
                                             int out_rate) {
  if (samples <= 0 || in_rate <= 0 || out_rate <= 0 || in_rate == out_rate)
    return samples;
  const int g = std::gcd(in_rate, out_rate);
  if (g < 2)
    return samples;
  // The smallest input count that maps to whole output samples. From 44100 to 48000 Hz the divisor
  // is 300 and the step 147, so 480 samples round up to 588, which become exactly 640.
  const int step = in_rate / g;
  return (samples + step - 1) / step * step;
}

void PcmFormatConverter::Write(const AudioFrame& frame) {
  if (frame.GetAudioFrameFormat() != kAudioCodecFormatPCM ||
      frame.GetSize() == 0 || frame.GetSampleRate() <= 0 ||
      frame.GetChannels() <= 0) {
    return;
  }
  const PcmFormat input = GetPcmFormat(frame);
  // A partial sample frame would shift every later sample.
  if (input.number_of_samples <= 0 || frame.GetSize() != input.LengthInBytes())
    return;
  // Leftover bytes of another rate or channel count cannot be joined with the new samples. A
  // change of block length alone keeps them.
  if (input.sample_rate != last_input_.sample_rate ||
      input.channels != last_input_.channels) {
    staging_.Clear();
  }
  if (input != last_input_ || preferred_length_ == 0) {
    preferred_length_ = PreferredInputLength(
        input.number_of_samples, input.sample_rate, output_format_.sample_rate);
    last_input_ = input;
  }
  // Staging must be empty as well, or this block would overtake older samples still waiting there.
  if (input.number_of_samples == preferred_length_ &&
      staging_.buffered_bytes() == 0) {
    Convert(frame);
    return;
  }
  staging_.Write(frame);
  const size_t piece_bytes =
      static_cast<size_t>(preferred_length_) * input.channels * 2;
  // With 480-sample frames and a piece of 588, the first frame only waits; the second makes 960,
  // which gives one piece and leaves 372 samples.
  while (staging_.buffered_bytes() >= piece_bytes &&
         staging_.ReadInBytes(static_cast<int>(piece_bytes), &piece_)) {
    Convert(piece_);
  }
}

void PcmFormatConverter::Convert(const AudioFrame& piece) {
  // The piece may still differ from the output in length; output_ evens that out when blocks are
  // read.
  if (piece.GetSampleRate() == output_format_.sample_rate &&
      piece.GetChannels() == output_format_.channels) {
    output_.Write(piece);
    return;
  }
  if (!resampler_ || output_format_.sample_rate <= 0 ||
      output_format_.channels <= 0) {
    return;
  }
  const bool ready =
      resampler_->Config(piece.GetSampleRate(), piece.GetChannels(),
                         output_format_.sample_rate, output_format_.channels);
  work_frame_.SetSampleRate(output_format_.sample_rate);
  work_frame_.SetChannels(output_format_.channels);
  work_frame_.SetTimestampInMs(piece.GetTimestampInMs());
  if (ready) {
    resampler_->Resample(&piece, &work_frame_);
  } else {
    // A converter that refuses the rates still keeps the stream's length.
    const size_t out_samples = static_cast<size_t>(
        static_cast<uint64_t>(piece.GetFrameSizeInSample()) *
        output_format_.sample_rate / piece.GetSampleRate());
    work_frame_.SetSize(out_samples * output_format_.channels * 2);
    if (uint8_t* out = work_frame_.GetMutableData())
      memset(out, 0, work_frame_.GetSize());
  }
  output_.Write(work_frame_);
  // Resets the reused frame so that the next piece does not start with this one's size.
  work_frame_.SetSize(0);
}

std::unique_ptr<AudioFrame> PcmFormatConverter::Read() {
  const size_t bytes = output_format_.LengthInBytes();
  // A block larger than the ring buffer's limit could never be filled, so it is refused before the
  // size is narrowed to int.
  if (bytes == 0 || bytes > AudioFrameRingBuffer::kMaxBufferedBytes)
    return nullptr;
  return output_.ReadInBytes(static_cast<int>(bytes));
}

bool PcmFormatConverter::Read(AudioFrame* out) {
  const size_t bytes = output_format_.LengthInBytes();
  if (bytes == 0 || bytes > AudioFrameRingBuffer::kMaxBufferedBytes)
    return false;
  return output_.ReadInBytes(static_cast<int>(bytes), out);
}

size_t PcmFormatConverter::ReadableFrameCount() const {
  const size_t bytes = output_format_.LengthInBytes();
  if (bytes == 0)
    return 0;
  // Counts whole blocks only: 10000 buffered bytes hold two blocks of 3840.
  return output_.buffered_bytes() / bytes;
}

void PcmFormatConverter::Clear() {
  output_.Clear();
  staging_.Clear();
  // A new resampler drops whatever the old one held from earlier audio. Convert configures it with
  // the next piece, and last_input_ and preferred_length_ stay valid because they depend on the
  // formats alone.
  resampler_ = resampler_factory_();
}

void PcmFormatConverter::ZeroBuffer() {
  output_.ZeroBuffer();
  staging_.ZeroBuffer();
  resampler_ = resampler_factory_();
}

}  // namespace audio
}  // namespace mavel
