// An app 3A processor for tests and kora-probe: it multiplies the captured
// samples by a gain (rounded, saturated) and counts what it is handed. An
// app hands its processor to the engine as two plain functions (their
// addresses go to Audio3aProcessorManager::SetCustomImplement), so the gain
// and the counts are process-wide; every function here may be called from
// any thread.
#ifndef TESTING_AUDIO_3A_TEST_PROCESSOR_H_
#define TESTING_AUDIO_3A_TEST_PROCESSOR_H_

#include <stdint.h>

#include "audio/dsp_processing/audio_3a_processor_interface.h"

namespace mav_testing {

struct Audio3aTestCounts {
  int created = 0;
  int destroyed = 0;
  int configs = 0;
  int recorded_frames = 0;
  int playout_frames = 0;
  int resets = 0;
  int64_t playout_bytes = 0;
  int last_playout_rate = 0;
  int last_playout_channels = 0;
  // Calls that began while another call of any processor was running.
  int overlapping_calls = 0;
};

// The gain of processors made from now on (1 until set).
void SetAudio3aTestGain(float gain);
Audio3aTestCounts GetAudio3aTestCounts();
// Zeroes the counts and sets the gain back to 1.
void ResetAudio3aTestCounts();

mavel::audio::Audio3aProcessorInterface* CreateAudio3aTestProcessor();
void DestroyAudio3aTestProcessor(
    mavel::audio::Audio3aProcessorInterface* processor);

// The two functions above as the addresses an engine caller hands over.
int64_t Audio3aTestCreatorAddress();
int64_t Audio3aTestDestroyerAddress();

}  // namespace mav_testing

#endif  // TESTING_AUDIO_3A_TEST_PROCESSOR_H_
