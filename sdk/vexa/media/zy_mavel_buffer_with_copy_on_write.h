// ZyMavelBufferWithCopyOnWrite: the app's byte buffer over one
// CopyOnWriteBuffer. Wrapping shares the bytes; the first write through
// data() makes the buffer its own. Used on one thread for one call.
#ifndef SDK_VEXA_MEDIA_ZY_MAVEL_BUFFER_WITH_COPY_ON_WRITE_H_
#define SDK_VEXA_MEDIA_ZY_MAVEL_BUFFER_WITH_COPY_ON_WRITE_H_

#include <utility>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/vexa/media/zy_mavel_media_listeners.h"

namespace mavel {
namespace vexa {

class ZyMavelBufferWithCopyOnWrite : public ZyMavelBuffer {
 public:
  ZyMavelBufferWithCopyOnWrite() = default;
  explicit ZyMavelBufferWithCopyOnWrite(CopyOnWriteBuffer buffer)
      : buffer_(std::move(buffer)) {}
  ~ZyMavelBufferWithCopyOnWrite() override = default;

  uint8_t* data() override { return buffer_.data(); }
  const uint8_t* cdata() const override { return buffer_.cdata(); }
  size_t size() const override { return buffer_.size(); }
  void SetSize(size_t size) override { buffer_.SetSize(size); }
  void EnsureCapacity(size_t capacity) override {
    buffer_.EnsureCapacity(capacity);
  }

  CopyOnWriteBuffer& buffer() { return buffer_; }

 private:
  CopyOnWriteBuffer buffer_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_ZY_MAVEL_BUFFER_WITH_COPY_ON_WRITE_H_
