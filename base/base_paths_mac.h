// The platform path provider and the app-directory functions behind it. On
// Linux the app's directories come from one sandbox root (see
// shims/foundation/ns_path_utilities.h): Documents/log and Documents/config
// sit side by side under it. Any thread.
#ifndef BASE_BASE_PATHS_MAC_H_
#define BASE_BASE_PATHS_MAC_H_

#include <string>

#include "base/files/file_path.h"
#include "shims/foundation/ns_path_utilities.h"

namespace mav_base {

// Answers keys 4, 7, 8, 9, 12, 13, 201 and 401.
bool PathProviderMac(int key, FilePath* result);

namespace mac {

// A platform string as a path; an empty string gives the empty path.
FilePath NSStringToFilePath(const std::string& path);

// The first directory the platform lists; false when it lists none.
bool GetSearchPathDirectory(zy_shim::NSSearchPathDirectory directory,
                            zy_shim::NSSearchPathDomainMask domain_mask,
                            FilePath* result);
// The same in the user's domain.
bool GetUserDirectory(zy_shim::NSSearchPathDirectory directory,
                      FilePath* result);

// <documents>/log; not created here.
bool GetLogDirectory(FilePath* result);
// <documents>/config, created when missing (a failure is ignored); always
// true.
bool GetConfigDirectory(FilePath* result);

}  // namespace mac

}  // namespace mav_base

#endif  // BASE_BASE_PATHS_MAC_H_
