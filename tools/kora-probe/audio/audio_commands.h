// The subcommands of the audio toolbox and engine: volumes, meters and the
// spectrum, channel utilities, resamplers, the mixer, data callbacks, the
// abnormal-capture detectors, the codecs and the value texts, reading and
// writing 16-bit PCM WAV files; music decoding and its caches.
#ifndef TOOLS_KORA_PROBE_AUDIO_AUDIO_COMMANDS_H_
#define TOOLS_KORA_PROBE_AUDIO_AUDIO_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterAudioCommands(CommandTable* table);

// The records, texts, channel utilities, rings.
int RunAudioRemix(const std::vector<std::string>& args);
int RunAudioText(const std::vector<std::string>& args);
int RunAudioEvent(const std::vector<std::string>& args);

// The volume, level and spectrum.
int RunAudioVolume(const std::vector<std::string>& args);
int RunAudioLevel(const std::vector<std::string>& args);
int RunAudioSpectrum(const std::vector<std::string>& args);

// The resamplers.
int RunAudioResample(const std::vector<std::string>& args);

// The mixer and abnormal-capture detectors.
int RunAudioMix(const std::vector<std::string>& args);
int RunAudioDetect(const std::vector<std::string>& args);

// The data callbacks.
int RunAudioCallback(const std::vector<std::string>& args);

// The codecs.
int RunAudioCodec(const std::vector<std::string>& args);
int RunAudioAsc(const std::vector<std::string>& args);
int RunAudioOpusOptions(const std::vector<std::string>& args);

// The audio unit and device policies.
int RunAudioUnit(const std::vector<std::string>& args);
int RunAudioPolicy(const std::vector<std::string>& args);

// The device seam.
int RunAudioFineBuffer(const std::vector<std::string>& args);

// The capture and playout chains.
int RunAudioChain(const std::vector<std::string>& args);

// The audio session.
int RunAudioSessionConfig(const std::vector<std::string>& args);

// The audio engine.
int RunAudioEngine(const std::vector<std::string>& args);

// Music decoding.

int RunMusicDecode(const std::vector<std::string>& args);
int RunMusicCache(const std::vector<std::string>& args);
int RunClipCache(const std::vector<std::string>& args);

// The iOS audio device.
int RunAudioSession(const std::vector<std::string>& args);

// Music playback.

int RunMusicCopyright(const std::vector<std::string>& args);

// The music manager and its players.

int RunMusicPlay(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_AUDIO_AUDIO_COMMANDS_H_
