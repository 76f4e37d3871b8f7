// ObjcWrapper: the engine's handle to one platform object (an image, a
// view) that the room API passes through the engine inside a shared pointer
// without looking inside.
// It holds the object strongly, or only weakly when made weak, so that a
// handle to an app's view does not keep the view alive.
//
// Immutable after creation; any thread.
#ifndef VIDEO_MAC_UTILS_OBJC_WRAPPER_H_
#define VIDEO_MAC_UTILS_OBJC_WRAPPER_H_

#include <memory>
#include <utility>

namespace mavel {
namespace video {

template <typename T>
class ObjcWrapper {
 public:
  ObjcWrapper(std::shared_ptr<T> object, bool weak)
      : weak_(object), strong_(weak ? nullptr : std::move(object)) {}

  // The object, or null once a weakly held one is gone (or none was given).
  std::shared_ptr<T> get() const { return weak_.lock(); }

 private:
  std::weak_ptr<T> weak_;
  std::shared_ptr<T> strong_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_OBJC_WRAPPER_H_
