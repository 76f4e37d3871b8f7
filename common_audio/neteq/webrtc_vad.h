// Fixed-point voice activity detector for 10, 20 and 30 ms frames at 8, 16,
// 32 and 48 kHz: six sub-band log energies scored against Gaussian mixture
// models of noise and speech, with a hangover, adapting both models to the
// signal. An instance belongs to one caller, which serialises its calls;
// processing allocates nothing.
#ifndef COMMON_AUDIO_NETEQ_WEBRTC_VAD_H_
#define COMMON_AUDIO_NETEQ_WEBRTC_VAD_H_

#include <stddef.h>
#include <stdint.h>

#include "common_audio/neteq/signal_processing_library.h"

struct Mavel_VadInst {
  int vad;
  int32_t downsampling_filter_states[4];
  Mavel_WebRtcSpl_State48khzTo8khz state_48_to_8;
  int16_t noise_means[12];
  int16_t speech_means[12];
  int16_t noise_stds[12];
  int16_t speech_stds[12];
  int32_t frame_counter;
  int16_t over_hang;
  int16_t num_of_speech;
  int16_t index_vector[96];
  int16_t low_value_vector[96];
  int16_t mean_value[6];
  int16_t upper_state[5];
  int16_t lower_state[5];
  int16_t hp_filter_state[4];
  int16_t over_hang_max_1[3];
  int16_t over_hang_max_2[3];
  int16_t individual[3];
  int16_t total[3];
  int init_flag;
};

// A new instance (not yet initialised), or null when out of memory.
Mavel_VadInst* Mavel_WebRtcVad_Create();
void Mavel_WebRtcVad_Free(Mavel_VadInst* handle);
// 0, or -1 for null.
int Mavel_WebRtcVad_Init(Mavel_VadInst* handle);
// Mode 0 (least aggressive) .. 3. 0, or -1 for null, an uninitialised
// instance or another mode.
int Mavel_WebRtcVad_set_mode(Mavel_VadInst* handle, int mode);
// 1 speech, 0 no speech, -1 for bad arguments or an uninitialised instance.
int Mavel_WebRtcVad_Process(Mavel_VadInst* handle,
                            int fs,
                            const int16_t* audio_frame,
                            size_t frame_length);
// 0 for 8, 16, 32 or 48 kHz with 10, 20 or 30 ms of samples; else -1.
int Mavel_WebRtcVad_ValidRateAndFrameLength(int rate, size_t frame_length);

// The detector's steps, for the tests.
int16_t Mavel_WebRtcVad_CalculateFeatures(Mavel_VadInst* self,
                                          const int16_t* data_in,
                                          size_t data_length,
                                          int16_t* features);
int Mavel_WebRtcVad_CalcVad8khz(Mavel_VadInst* self,
                                const int16_t* speech_frame,
                                size_t frame_length);
int32_t Mavel_WebRtcVad_GaussianProbability(int16_t input,
                                            int16_t mean,
                                            int16_t std,
                                            int16_t* delta);
void Mavel_WebRtcVad_Downsampling(const int16_t* signal_in,
                                  int16_t* signal_out,
                                  int32_t* filter_state,
                                  size_t in_length);
int16_t Mavel_WebRtcVad_FindMinimum(Mavel_VadInst* self,
                                    int16_t feature_value,
                                    int channel);

#endif  // COMMON_AUDIO_NETEQ_WEBRTC_VAD_H_
