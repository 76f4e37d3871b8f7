// AudioDecoderController: the decoder of one live audio buffer, with its
// repairs. It keeps the last distinct AAC configuration packets; when
// decoding keeps failing it re-configures the decoder with another of
// them, and when none is left (or the playout thread is too busy for the
// hardware decoder) it moves to a software decoder, telling its client and
// sending a live event report.
//
// Owned by its buffer and used only under the buffer's lock, on whichever
// thread decodes for it; the client is called back inside Decode.
#ifndef SDK_LIVE_COMMON_AUDIO_AUDIO_DECODER_CONTROLLER_H_
#define SDK_LIVE_COMMON_AUDIO_AUDIO_DECODER_CONTROLLER_H_

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>

#include "base/mavel_base/base/throtter.h"
#include "common_audio/codec/audio_decoder.h"
#include "mavel_base/core/audio_packet.h"
#include "sdk/live/common/audio/live_audio_environment.h"
#include "sdk/live/common/live_defines.h"

namespace mavel {
namespace live {

// "Hardware", "Software", otherwise "Unknown:" and the number.
std::string AudioCodecTypeText(audio::AudioCodecType type);

class AudioDecoderController : public Loggable {
 public:
  class Client {
   public:
    virtual void OnAudioDecoderCreateFailed(audio::AudioCodecFormat format) = 0;
    virtual void OnAudioDecoderTypeChanged(audio::AudioCodecType from,
                                           audio::AudioCodecType to) = 0;
    virtual ~Client() = default;
  };

  enum DecoderTypeChangedReason : int {
    // Decoding kept failing and no unused configuration was left.
    kReasonDecodeFailures = -1,
    // The playout thread was too busy.
    kReasonPlayThreadBusy = -2,
  };

  static constexpr size_t kMaxHeaders = 4;

  // `env` must be resolved (no null member).
  AudioDecoderController(Client* client,
                         audio::AudioCodecFormat format,
                         audio::AudioCodecType type,
                         const LiveAudioEnvironment& env);
  ~AudioDecoderController() override;

  // False without a decoder, for an empty payload, or when the decoder
  // gave nothing.
  bool Decode(const audio::AudioPacket& in, audio::AudioPacket* out);

  // Each 0 without a decoder.
  audio::AudioCodecType GetCodecType() const;
  int GetInputSampleRate() const;
  int GetInputChannels() const;
  int GetOutputSampleRate() const;
  int GetOutputChannels() const;
  int GetInFrameLenInSamples() const;
  int GetCacheSizeInMs() const;
  void SetOutputSampleRate(int rate);
  void SetOutputChannels(int channels);

  // The recovery steps decoding took (it runs in the playout's pull, under
  // the owner's lock): noted here, written by the owner once its lock is
  // released (LogNotes with the owner's prefix).
  struct Notes {
    static constexpr size_t kHeaderBytes = 16;
    int32_t reinits = 0;  // The last one's configuration follows.
    uint8_t header[kHeaderBytes] = {};
    size_t header_size = 0;
    bool software_failed = false;
    audio::AudioCodecFormat format = audio::kAudioCodecFormatAACAlt;
  };
  // What was noted since the last call; the notes start empty again.
  Notes TakeNotes();
  static void LogNotes(const Notes& notes, const std::string& prefix);

  bool has_decoder() const { return decoder_ != nullptr; }
  size_t header_count() const { return headers_.size(); }
  int32_t fail_count() const { return fail_count_; }
  int32_t success_count() const { return success_count_; }
  // 0 until a switch to software was made.
  int last_switch_reason() const { return last_switch_reason_; }

 private:
  struct AacHeaderInfo {
    audio::AudioPacket header;
    bool used = false;
  };

  void CacheHeader(const audio::AudioPacket& header);
  void UpdateDecodeState(bool success);
  void CheckRestart();
  bool ReinitializeWithNextHeader();
  void SwitchToSoftware(DecoderTypeChangedReason reason);
  bool IsPlayThreadBusy();
  void MarkHeadersUnused();

  Client* const client_;
  const LiveAudioEnvironment env_;
  audio::AudioCodecFormat format_ = audio::kAudioCodecFormatAACAlt;
  std::unique_ptr<audio::AudioDecoderInterface> decoder_;
  std::deque<AacHeaderInfo> headers_;
  int32_t fail_count_ = 0;
  int32_t success_count_ = 0;
  int32_t play_thread_cost_threshold_ = 1700;
  mavel::Throtter busy_check_gate_;
  std::deque<int32_t> play_thread_costs_;
  int last_switch_reason_ = 0;
  Notes notes_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_AUDIO_DECODER_CONTROLLER_H_
