#include "base/functional/callback_internal.h"

#include "base/logging.h"

namespace mav_base {
namespace internal {

namespace {

bool QueryCancellationTraitsForNonCancellables(const BindStateBase*,
                                               CancellationQueryMode mode) {
  return mode == CancellationQueryMode::kMaybeValid;
}

}  // namespace

BindStateBase::BindStateBase(InvokeFuncStorage polymorphic_invoke,
                             DestructorFunc destructor)
    : BindStateBase(polymorphic_invoke,
                    destructor,
                    &QueryCancellationTraitsForNonCancellables) {}

BindStateBase::BindStateBase(InvokeFuncStorage polymorphic_invoke,
                             DestructorFunc destructor,
                             QueryFunc query_cancellation_traits)
    : subtle::RefCountedThreadSafeBase(subtle::kStartRefCountFromOneTag),
      polymorphic_invoke_(polymorphic_invoke),
      destructor_(destructor),
      query_cancellation_traits_(query_cancellation_traits) {}

CallbackBase::CallbackBase(BindStateBase* bind_state)
    : bind_state_(AdoptRef(bind_state)) {}

CallbackBase::~CallbackBase() = default;

bool CallbackBase::IsCancelled() const {
  DCHECK(bind_state_);
  return bind_state_->IsCancelled();
}

bool CallbackBase::MaybeValid() const {
  DCHECK(bind_state_);
  return bind_state_->MaybeValid();
}

void CallbackBase::Reset() {
  bind_state_ = nullptr;
}

CallbackBaseCopyable::CallbackBaseCopyable(const CallbackBaseCopyable& other)
    : CallbackBase() {
  bind_state_ = other.bind_state_;
}

CallbackBaseCopyable& CallbackBaseCopyable::operator=(
    const CallbackBaseCopyable& other) {
  bind_state_ = other.bind_state_;
  return *this;
}

}  // namespace internal
}  // namespace mav_base
