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
// (declarations: toolbox_a)
int RunAudioRemix(const std::vector<std::string>& args);
int RunAudioText(const std::vector<std::string>& args);
int RunAudioEvent(const std::vector<std::string>& args);

// The volume, level and spectrum.
// (declarations: toolbox_b)
int RunAudioVolume(const std::vector<std::string>& args);
int RunAudioLevel(const std::vector<std::string>& args);
int RunAudioSpectrum(const std::vector<std::string>& args);

// The resamplers.
// (declarations: resample)
int RunAudioResample(const std::vector<std::string>& args);

// The mixer and abnormal-capture detectors.
// (declarations: mix)
int RunAudioMix(const std::vector<std::string>& args);
int RunAudioDetect(const std::vector<std::string>& args);

// The data callbacks.
// (declarations: callback)
int RunAudioCallback(const std::vector<std::string>& args);

// The codecs.
// (declarations: codec)
int RunAudioCodec(const std::vector<std::string>& args);
int RunAudioAsc(const std::vector<std::string>& args);
int RunAudioOpusOptions(const std::vector<std::string>& args);

// The audio unit and device policies.
// (declarations: unit)
int RunAudioUnit(const std::vector<std::string>& args);
int RunAudioPolicy(const std::vector<std::string>& args);

// The device seam.
// (declarations: seam)
int RunAudioFineBuffer(const std::vector<std::string>& args);

// The capture and playout chains.
// (declarations: chain)
int RunAudioChain(const std::vector<std::string>& args);

// The audio session.
// (declarations: session)
int RunAudioSessionConfig(const std::vector<std::string>& args);

// The audio engine.
// (declarations: engine)
int RunAudioEngine(const std::vector<std::string>& args);

// Music decoding.
// (declarations: music)
int RunMusicDecode(const std::vector<std::string>& args);
int RunMusicCache(const std::vector<std::string>& args);
int RunClipCache(const std::vector<std::string>& args);

// The iOS audio device.
// (declarations: device)
int RunAudioSession(const std::vector<std::string>& args);

// Music playback.
// (declarations: bgm)
int RunMusicCopyright(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_AUDIO_AUDIO_COMMANDS_H_
