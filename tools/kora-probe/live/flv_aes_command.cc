// flv-aes MODE KEYHEX IVHEX: one FLVAESCodec::Decode of standard input,
// written to standard output; standard error gets "decoded=0|1 valid=0|1
// iframe=0|1 spspps=0|1 aac=0|1".
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "sdk/live/common/demuxer/flv_aes_codec.h"
#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

int RunFlvAes(const std::vector<std::string>& args) {
  if (args.size() != 3)
    return UsageError("flv-aes");
  mavel::live::AESCodecParams params;
  params.mode = atoi(args[0].c_str());
  params.key = args[1];
  params.iv = args[2];
  mavel::live::FLVAESCodec codec(params);
  std::string bytes = ReadStdin();
  const bool decoded =
      codec.Decode(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  fwrite(bytes.data(), 1, bytes.size(), stdout);
  fprintf(stderr, "decoded=%d valid=%d iframe=%d spspps=%d aac=%d\n",
          decoded ? 1 : 0, codec.IsValid() ? 1 : 0,
          codec.IsNeedDecodeIFrame() ? 1 : 0,
          codec.IsNeedDecodeSPSPPS() ? 1 : 0,
          codec.IsNeedDecodeAACRawData() ? 1 : 0);
  return 0;
}

}  // namespace kora_probe
