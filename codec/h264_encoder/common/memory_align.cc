#include "codec/h264_encoder/common/memory_align.h"

#include <stdlib.h>
#include <string.h>

namespace Qv264Common {

namespace {

// In front of every block: its size (4 bytes), then the address of the
// underlying allocation (8 bytes) right before the block.
constexpr uintptr_t kHeaderBytes = sizeof(void*) + sizeof(uint32_t);

uint32_t BlockCost(uint32_t size, uint32_t alignment) {
  return size + alignment + static_cast<uint32_t>(kHeaderBytes) - 1;
}

}  // namespace

CMemoryAlign::CMemoryAlign(uint32_t alignment)
    : alignment_((alignment == 0 || alignment % 16 != 0) ? 16 : alignment) {}

CMemoryAlign::~CMemoryAlign() = default;

void* CMemoryAlign::QvsMalloc(uint32_t size, const char* tag) {
  const uint64_t cost =
      static_cast<uint64_t>(size) + alignment_ + kHeaderBytes - 1;
  if (cost > UINT32_MAX)
    return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(malloc(static_cast<size_t>(cost)));
  if (!raw)
    return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + kHeaderBytes;
  const uintptr_t aligned = (first + alignment_ - 1) / alignment_ * alignment_;
  uint8_t* block = raw + (aligned - reinterpret_cast<uintptr_t>(raw));
  memcpy(block - sizeof(void*), &raw, sizeof(void*));
  memcpy(block - kHeaderBytes, &size, sizeof(uint32_t));
  memory_usage_ += BlockCost(size, alignment_);
  return block;
}

void* CMemoryAlign::QvsMallocz(uint32_t size, const char* tag) {
  void* block = QvsMalloc(size, tag);
  if (block)
    memset(block, 0, size);
  return block;
}

void CMemoryAlign::QvsFree(void* block, const char* tag) {
  if (!block)
    return;
  uint8_t* p = static_cast<uint8_t*>(block);
  void* raw = nullptr;
  uint32_t size = 0;
  memcpy(&raw, p - sizeof(void*), sizeof(void*));
  memcpy(&size, p - kHeaderBytes, sizeof(uint32_t));
  memory_usage_ -= BlockCost(size, alignment_);
  free(raw);
}

}  // namespace Qv264Common
