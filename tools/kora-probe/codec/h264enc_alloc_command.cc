// h264enc-alloc ALIGN SIZE...: blocks of the encoder's aligned allocator;
// per size "size=S usage=U aligned=0|1" (the byte counter after taking it,
// whether the block sits on the allocator's alignment), then the counter
// after freeing them all.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "codec/h264_encoder/common/memory_align.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

bool ParseUint32(const std::string& text, uint32_t* out) {
  if (text.empty() || text[0] == '-')
    return false;
  char* end = nullptr;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  if (*end || v > UINT32_MAX)
    return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int RunH264EncAlloc(const std::vector<std::string>& args) {
  if (args.size() < 2)
    return UsageError("h264enc-alloc");
  uint32_t alignment = 0;
  if (!ParseUint32(args[0], &alignment))
    return UsageError("h264enc-alloc");
  std::vector<uint32_t> sizes;
  for (size_t i = 1; i < args.size(); ++i) {
    uint32_t size = 0;
    if (!ParseUint32(args[i], &size))
      return UsageError("h264enc-alloc");
    sizes.push_back(size);
  }
  Qv264Common::CMemoryAlign memory(alignment);
  std::vector<void*> blocks;
  for (uint32_t size : sizes) {
    void* block = memory.QvsMalloc(size, "probe");
    const bool aligned =
        block && reinterpret_cast<uintptr_t>(block) % memory.alignment() == 0;
    printf("size=%u usage=%u aligned=%d\n", size, memory.QvsGetMemoryUsage(),
           aligned ? 1 : 0);
    blocks.push_back(block);
  }
  for (void* block : blocks)
    memory.QvsFree(block, "probe");
  printf("usage=%u\n", memory.QvsGetMemoryUsage());
  return 0;
}

}  // namespace kora_probe
