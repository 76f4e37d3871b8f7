// What the room callbacks and the data callbacks of VexaPipelineClient
// share: a delegate held for the length of one message, read from its
// atomic slot, and asked whether it answers a selector.
#ifndef SDK_VEXA_OBJC_VEXA_PIPELINE_CLIENT_DELEGATES_H_
#define SDK_VEXA_OBJC_VEXA_PIPELINE_CLIENT_DELEGATES_H_

#import <Foundation/Foundation.h>

#include <atomic>

namespace mavel {
namespace vexa {
namespace pipeline_client_internal {

// A delegate retained for the length of one message, so that it cannot go
// away while it is being called.
class Retained {
 public:
  explicit Retained(id object) : object_([object retain]) {}
  ~Retained() { [object_ release]; }
  Retained(const Retained&) = delete;
  Retained& operator=(const Retained&) = delete;
  id get() const { return object_; }

 private:
  id object_;
};

inline id Load(const std::atomic<void*>& delegate) {
  return static_cast<id>(delegate.load());
}

inline bool Answers(id delegate, SEL selector) {
  return delegate && [delegate respondsToSelector:selector];
}

}  // namespace pipeline_client_internal
}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_OBJC_VEXA_PIPELINE_CLIENT_DELEGATES_H_
