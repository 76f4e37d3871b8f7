// annexb-to-avcc HEX: the MP4 writer's rewrite of an Annex B payload into
// 4-byte length-prefixed NAL units, as hex (a payload without a leading
// start code comes back unchanged).
#include <stdio.h>

#include <string>
#include <vector>

#include "sdk/common/local_recording/mp4_stream_writer_base.h"
#include "tools/kora-probe/recording/recording_commands.h"
#include "tools/kora-probe/recording/recording_probe_util.h"

namespace kora_probe {

int RunAnnexbToAvcc(const std::vector<std::string>& args) {
  std::vector<uint8_t> bytes;
  if (args.size() != 1 || !BytesFromHex(args[0], &bytes))
    return UsageError("annexb-to-avcc");
  mavel::video::VideoFrame frame;
  frame.data = mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
  mavel::recording::Mp4StreamWriterBase::AVCCFrameFromAnnexBFrame(&frame);
  printf("%s\n", HexFromBytes(frame.data.cdata(), frame.data.size()).c_str());
  return 0;
}

}  // namespace kora_probe
