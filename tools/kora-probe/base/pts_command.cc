#include "tools/kora-probe/base/base_commands.h"

#include <stdio.h>

#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/pts.h"

namespace kora_probe {

// kora-probe pts: anchors the presentation clock as start-up does (reading
// and saving the global store of the sandbox setting) and prints
// "base <ms>" and "now <ms>".
int RunPts(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("pts");
  mavel::PersistStorageFactory::Initialize();
  mavel::PTS::Initialize();
  const uint32_t base = mavel::InternalPts::GetInstance()->base_pts();
  const uint32_t now = mavel::PTS::NowMs();
  printf("base %u\nnow %u\n", base, now);
  return 0;
}

}  // namespace kora_probe
