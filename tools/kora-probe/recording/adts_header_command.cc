// adts-header LEN RATE CHANNELS: the ADTS header the AAC writer puts before
// an access unit of LEN bytes, as hex. A rate without an ADTS index is
// refused (exit 1), as the writer refuses the write.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "sdk/common/local_recording/aac_stream_writer.h"
#include "tools/kora-probe/recording/recording_commands.h"
#include "tools/kora-probe/recording/recording_probe_util.h"

namespace kora_probe {

int RunAdtsHeader(const std::vector<std::string>& args) {
  if (args.size() != 3)
    return UsageError("adts-header");
  const long length = strtol(args[0].c_str(), nullptr, 10);
  if (length < 0 || length > 8184)
    return UsageError("adts-header");
  auto writer = mav_base::MakeRefCounted<mavel::recording::AacStreamWriter>();
  mavel::audio::AudioMetadata metadata;
  metadata.sample_rate = atoi(args[1].c_str());
  metadata.channels = atoi(args[2].c_str());
  writer->SetAudioMetaData(metadata);
  uint8_t header[mavel::recording::AacStreamWriter::kAdtsHeaderSize];
  if (!writer->GetAdtsHeader(static_cast<size_t>(length), header)) {
    fprintf(stderr, "no ADTS sampling-frequency index for %d\n",
            metadata.sample_rate);
    return 1;
  }
  printf("%s\n", HexFromBytes(header, sizeof(header)).c_str());
  return 0;
}

}  // namespace kora_probe
