// Stand-in for Foundation's app directories and the executable-path query on
// Linux.
//
// An app's sandbox is one root directory, laid out like the platform's
// container:
//   <root>                               NSHomeDirectory()
//   <root>/Documents                     NSDocumentDirectory
//   <root>/Library/Application Support   NSApplicationSupportDirectory
//   <root>/Library/Caches                NSCachesDirectory
//   <root>/Downloads                     NSDownloadsDirectory
//   <root>/Pictures                      NSPicturesDirectory
//   <root>/tmp/                          NSTemporaryDirectory()
// The root is, in this order: the one given to SetSandboxRoot, the
// environment variable KORA_SANDBOX_ROOT, $XDG_DATA_HOME/kora-sdk, or
// $HOME/.local/share/kora-sdk. Documents, Library/Caches and tmp exist in
// every container, so they are created (with the root) when a directory of
// the container is first asked for; the others are only named.
//
// All calls are thread-safe.
#ifndef SHIMS_FOUNDATION_NS_PATH_UTILITIES_H_
#define SHIMS_FOUNDATION_NS_PATH_UTILITIES_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace zy_shim {

// The platform's numbers for the directories the runtime asks for.
enum NSSearchPathDirectory : unsigned long {
  NSDocumentDirectory = 9,
  NSCachesDirectory = 13,
  NSApplicationSupportDirectory = 14,
  NSDownloadsDirectory = 15,
  NSPicturesDirectory = 19,
};

enum NSSearchPathDomainMask : unsigned long {
  NSUserDomainMask = 1,
};

// The sandbox root; empty when no root can be found (no HOME at all).
std::string NSHomeDirectory();
// The sandbox's temporary directory, with a trailing "/" as on the platform;
// empty without a root.
std::string NSTemporaryDirectory();
// The directory in the user domain, as a one-entry list; an empty list for
// other domains, for unknown directories and without a root. The paths are
// always absolute, so expand_tilde changes nothing.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(
    NSSearchPathDirectory directory,
    NSSearchPathDomainMask domain_mask,
    bool expand_tilde);

// Copies the executable's path (from /proc/self/exe) with its terminating
// NUL into buf and returns 0. When *bufsize is too small, stores the size
// needed in *bufsize and returns -1; when the path cannot be read, stores 0
// and returns -1.
int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

// Linux only: sets the sandbox root (an empty text returns to the
// environment and the default). For the app's start-up and for tests.
void SetSandboxRoot(const std::string& root);

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_NS_PATH_UTILITIES_H_
