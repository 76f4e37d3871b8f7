// Ogg Opus files for the codec subcommands: a writer of one Opus packet
// per page (identification and comment headers first, the granule
// position in 48 kHz samples including the pre-skip), and a reader of the
// packets of the first logical stream.
#ifndef TOOLS_KORA_PROBE_AUDIO_PROBE_OGG_OPUS_H_
#define TOOLS_KORA_PROBE_AUDIO_PROBE_OGG_OPUS_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace kora_probe {

// The page checksum: CRC-32, polynomial 0x04c11db7, no reflection, start
// 0, over the page with its checksum field zero.
uint32_t OggCrc(const uint8_t* data, size_t length);

class OggOpusWriter {
 public:
  OggOpusWriter(int channels, int input_rate, int pre_skip);
  // `samples48k`: the packet's duration in 48 kHz samples.
  void AddPacket(const uint8_t* data, size_t length, int samples48k);
  // The file; the last packet's page ends the stream. `end_granule`, when
  // not negative, replaces the last page's granule position (the end of
  // the real audio).
  std::string Finish(int64_t end_granule);

 private:
  void AddPage(const std::vector<uint8_t>& packet,
               int64_t granule,
               uint8_t flags);

  std::string out_;
  uint32_t sequence_ = 0;
  int64_t granule_;
  std::vector<uint8_t> held_;
  int held_samples_ = 0;
  bool holding_ = false;
};

struct OggOpusStream {
  int channels = 0;
  int pre_skip = 0;
  int input_rate = 0;
  // The last granule position of the stream (-1 when none).
  int64_t end_granule = -1;
  std::vector<std::vector<uint8_t>> packets;  // audio packets only
};

// False with a reason for a file that is no Ogg Opus stream. Pages whose
// checksum is wrong are skipped.
bool ReadOggOpus(const std::string& bytes,
                 OggOpusStream* out,
                 std::string* error);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_AUDIO_PROBE_OGG_OPUS_H_
