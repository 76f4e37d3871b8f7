// ObjcWrapper: an opaque handle to a platform object (a view, an image) that
// the room API passes through the engine without looking inside. Shares the
// object with whoever made the handle; copied handles share it too. Any
// thread; the object itself is used only where its platform allows.
#ifndef VIDEO_MAC_UTILS_OBJC_WRAPPER_H_
#define VIDEO_MAC_UTILS_OBJC_WRAPPER_H_

#include <memory>
#include <utility>

namespace mavel {
namespace video {

template <typename T>
class ObjcWrapper {
 public:
  explicit ObjcWrapper(std::shared_ptr<T> object)
      : object_(std::move(object)) {}

  T* get() const { return object_.get(); }
  const std::shared_ptr<T>& object() const { return object_; }

 private:
  const std::shared_ptr<T> object_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_OBJC_WRAPPER_H_
