/*
 * Puts the wrapper on the heap and hands it to the returned callback through Owned, so that
 * dropping the callback without running it still deletes the wrapper.
 */
#include "base/critical_closure.h"

#include <utility>

#include "base/functional/bind.h"

namespace mav_base {
namespace internal {

CriticalClosure::CriticalClosure(OnceClosure closure)
    : closure_(std::move(closure)) {}

CriticalClosure::~CriticalClosure() = default;

void CriticalClosure::Run() {
  std::move(closure_).Run();
}

}  // namespace internal

OnceClosure MakeCriticalClosure(OnceClosure closure) {
  return BindOnce(&internal::CriticalClosure::Run,
                  Owned(new internal::CriticalClosure(std::move(closure))));
}

}  // namespace mav_base
