// Stand-in for the platform's app-group containers on Linux: the folder an
// app shares with its extensions.
//
// A group's container is the folder of that name under one root: the one
// given to SetAppGroupContainerRoot, $KORA_APP_GROUP_ROOT, or
// NSHomeDirectory() + "/AppGroups". The host makes the folder (0700); an
// id that is not one plain path component has no container. Thread-safe.
#ifndef SHIMS_FOUNDATION_NS_FILE_MANAGER_CONTAINER_H_
#define SHIMS_FOUNDATION_NS_FILE_MANAGER_CONTAINER_H_

#include <string>

namespace zy_shim {

// The container's path, or an empty text when it does not exist.
std::string containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier);

// An empty root goes back to the default.
void SetAppGroupContainerRoot(const std::string& root);

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_FILE_MANAGER_CONTAINER_H_
