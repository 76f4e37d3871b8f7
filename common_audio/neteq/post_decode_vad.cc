/*
 * Feeds decoded audio to a WebRTC voice detector and keeps the latest verdict in active_speech_.
 * Enable has to succeed before Update does anything. Comfort noise, a SID frame or a rate above 16
 * kHz stops the detector and reports speech; it restarts after kVadAutoEnable consecutive updates
 * without any of these.
 */
#include "common_audio/neteq/post_decode_vad.h"

namespace mav_webrtc {

PostDecodeVad::~PostDecodeVad() {
  if (vad_instance_)
    Mavel_WebRtcVad_Free(vad_instance_);
}

void PostDecodeVad::Enable() {
  if (!vad_instance_) {
    vad_instance_ = Mavel_WebRtcVad_Create();
    if (!vad_instance_) {
      enabled_ = false;
      running_ = false;
      return;
    }
  }
  Init();
  enabled_ = true;
}

void PostDecodeVad::Init() {
  running_ = false;
  if (vad_instance_) {
    Mavel_WebRtcVad_Init(vad_instance_);
    Mavel_WebRtcVad_set_mode(vad_instance_, 0);
    running_ = true;
  }
}

void PostDecodeVad::Update(int16_t* signal,
                           size_t length,
                           SpeechType speech_type,
                           bool sid_frame,
                           int fs_hz) {
  if (!vad_instance_ || !enabled_)
    return;
  if (speech_type == kComfortNoise || sid_frame || fs_hz > 16000) {
    running_ = false;
    active_speech_ = true;
    sid_interval_counter_ = 0;
  } else if (!running_) {
    ++sid_interval_counter_;
  }
  if (sid_interval_counter_ >= kVadAutoEnable) {
    // Restart once; the count starts again so that the restarted detector
    // keeps its state on the following calls.
    sid_interval_counter_ = 0;
    Init();
  }

  if (length > 0 && running_) {
    active_speech_ = false;
    size_t offset = 0;
    // The longest frames first: 30, 20 and then 10 ms.
    for (int ms = 30; ms >= 10; ms -= 10) {
      const size_t frame = static_cast<size_t>(fs_hz / 1000 * ms);
      // A rate under 1000 Hz gives a frame of 0, with which the loop below would never end.
      if (frame == 0)
        continue;
      // At 16 kHz, 1120 samples split into 480, 480 and 160. A rest shorter than 10 ms is not
      // analysed.
      while (length - offset >= frame) {
        if (Mavel_WebRtcVad_Process(vad_instance_, fs_hz, signal + offset,
                                    frame) == 1) {
          active_speech_ = true;
        }
        offset += frame;
      }
    }
  }
}

}  // namespace mav_webrtc
