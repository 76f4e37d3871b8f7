// The probe's sound card for room runs: the virtual audio hardware in real
// time with the microphone a --mic text names and, when asked, a recording
// of what the speaker plays (48 kHz mono, its first channel), written at
// the end as a WAV file.
#ifndef TOOLS_KORA_PROBE_AUDIO_PROBE_SOUND_CARD_H_
#define TOOLS_KORA_PROBE_AUDIO_PROBE_SOUND_CARD_H_

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

namespace kora_probe {

constexpr int kProbeSpeakerRate = 48000;

// What the speaker played; filled on the hardware's clock thread. It must
// live as long as the hardware may play (the room commands keep it to the
// end of the process).
struct ProbeSpeaker {
  std::mutex mutex;
  std::vector<int16_t> samples;
};

// Records what the speaker plays into `speaker` from the next start on.
void RecordProbeSpeaker(ProbeSpeaker* speaker);

// Resets the hardware and sets its microphone from `mic` ("" or "silence",
// "tone:HZ" at -6 dBFS, "wav:FILE"), the speaker's recording when
// `speaker` is given, and the real-time clock. False for a bad microphone
// (a file that does not read is said on stderr after `name`).
bool SetUpProbeSoundCard(const char* name,
                         const std::string& mic,
                         ProbeSpeaker* speaker);

// Writes what `speaker` kept to `path`; false, said on stderr after
// `name`, when the file cannot be written.
bool WriteProbeSpeaker(const char* name,
                       const std::string& path,
                       ProbeSpeaker* speaker);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_AUDIO_PROBE_SOUND_CARD_H_
