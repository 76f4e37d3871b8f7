/*
 * Maps class names to factories under one mutex; callers get a copy of the factory, so replacing
 * an entry does not disturb one already handed out.
 */
#include "shims/foundation/ns_class_registry.h"

#include <map>
#include <mutex>
#include <utility>

namespace zy_shim {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, NSClassFactory> classes;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();  // Never destroyed.
  return *registry;
}

}  // namespace

void NSRegisterClass(const std::string& name, NSClassFactory factory) {
  Registry& registry = GetRegistry();
  // Declared before the lock so that it is destroyed after the unlock: destroying a factory can
  // run captured objects' destructors, which may call back into the registry.
  NSClassFactory old;
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.classes.find(name);
  if (it != registry.classes.end()) {
    old = std::move(it->second);
    // Erasing first matters because emplace leaves an existing entry alone.
    registry.classes.erase(it);
  }
  if (factory)
    registry.classes.emplace(name, std::move(factory));
}

NSClassFactory NSClassFromString(const std::string& name) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.classes.find(name);
  return it == registry.classes.end() ? NSClassFactory() : it->second;
}

}  // namespace zy_shim
