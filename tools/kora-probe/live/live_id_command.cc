// live-id URL: the stream id a live object derives from a play URL,
// "stream_id=ID". live-aes-valid MODE KEY IV: whether the decryption
// parameters are usable, "valid=0|1".
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "sdk/live/common/live_defines.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

int RunLiveId(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("live-id");
  mavel::live::Loggable loggable;
  printf("stream_id=%s\n", loggable.GetStreamId(args[0]).c_str());
  return 0;
}

int RunLiveAesValid(const std::vector<std::string>& args) {
  if (args.size() != 3)
    return UsageError("live-aes-valid");
  mavel::live::AESCodecParams params;
  params.mode = atoi(args[0].c_str());
  params.key = args[1];
  params.iv = args[2];
  printf("valid=%d\n", params.IsValid() ? 1 : 0);
  return 0;
}

}  // namespace kora_probe
