// Stand-in for looking up a class by name at run time (NSClassFromString)
// on Linux, where a C++ build has no such lookup: the app registers, at
// start-up, a factory per class name it provides, and the engine finds it by
// name. A class "answers a selector" when its instance is also the C++
// interface that stands for that selector (the caller dynamic_casts).
//
// Every call may be made from any thread; factories run outside the
// registry's lock.
#ifndef SHIMS_FOUNDATION_NS_CLASS_REGISTRY_H_
#define SHIMS_FOUNDATION_NS_CLASS_REGISTRY_H_

#include <functional>
#include <memory>
#include <string>

namespace zy_shim {

// The root of the app's registered classes.
class NSObject {
 public:
  virtual ~NSObject() = default;
};

// Makes a new instance ([[cls alloc] init]).
using NSClassFactory = std::function<std::unique_ptr<NSObject>()>;

// Registers `factory` under `name`, replacing an earlier one; an empty
// factory unregisters the name.
void NSRegisterClass(const std::string& name, NSClassFactory factory);

// The factory registered under `name`; an empty function (nil) when none.
NSClassFactory NSClassFromString(const std::string& name);

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_CLASS_REGISTRY_H_
