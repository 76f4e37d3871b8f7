/*
 * Chooses the concrete dispatcher, so callers depend on the abstract class alone.
 */
#include "mavel_base/core/platform_dispatcher.h"

#include "mavel_base/core/platform_dispatcher_apple.h"

namespace mavel {

// static
scoped_refptr<PlatformDispatcher> PlatformDispatcher::Create() {
  return mav_base::MakeRefCounted<PlatformDispatcherApple>();
}

}  // namespace mavel
