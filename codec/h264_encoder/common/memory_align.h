// CMemoryAlign: the encoder's aligned allocator. Every buffer of an encoder
// is taken from its context's allocator, which counts the bytes it holds so
// that a released encoder can show it gave everything back. Owned by the
// encoder context; used on the encoder's calling thread (and by slice tasks
// only under the slice-reallocation mutex), so the counter is not locked.
#ifndef CODEC_H264_ENCODER_COMMON_MEMORY_ALIGN_H_
#define CODEC_H264_ENCODER_COMMON_MEMORY_ALIGN_H_

#include <stdint.h>

namespace Qv264Common {

class CMemoryAlign {
 public:
  // An alignment of 0, or one that is not a multiple of 16, becomes 16.
  explicit CMemoryAlign(uint32_t alignment);
  CMemoryAlign(const CMemoryAlign&) = delete;
  CMemoryAlign& operator=(const CMemoryAlign&) = delete;
  virtual ~CMemoryAlign();

  // A block of `size` bytes at the alignment, or null. `tag` names the
  // buffer for readers of the code and is not kept.
  void* QvsMalloc(uint32_t size, const char* tag);
  // As QvsMalloc, the block filled with zeros.
  void* QvsMallocz(uint32_t size, const char* tag);
  // Null is ignored.
  void QvsFree(void* block, const char* tag);
  // Bytes held, headers and alignment slack included.
  uint32_t QvsGetMemoryUsage() const { return memory_usage_; }

  uint32_t alignment() const { return alignment_; }

 private:
  uint32_t alignment_;
  uint32_t memory_usage_ = 0;
};

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_MEMORY_ALIGN_H_
