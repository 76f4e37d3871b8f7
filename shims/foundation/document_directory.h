// The SDK's directory helpers: the app's standard directories as UTF-8
// texts, from the search-path lookup in the user domain (tilde expanded) or
// the home and temporary directories. The platform returns the text of an
// autoreleased string; here each helper keeps its text in a per-thread
// buffer, valid until the same helper runs again on the same thread, so
// callers copy it at once. Any thread.
#ifndef SHIMS_FOUNDATION_DOCUMENT_DIRECTORY_H_
#define SHIMS_FOUNDATION_DOCUMENT_DIRECTORY_H_

#include "shims/foundation/ns_path_utilities.h"

namespace zy_shim {

// The first user-domain result for `directory`; null when there is none.
const char* GetSearchPathDirectory(NSSearchPathDirectory directory);
// The app's home directory; never null (empty without a sandbox root).
const char* getHomeDirectory();
// Documents (9); null when there is none.
const char* getDocumentDirectory();
// Caches (13); null when there is none.
const char* getCachesDirectory();
// The app's temporary directory; never null (empty without a sandbox root).
const char* getTemporaryDirectory();
// Pictures (19); null when there is none.
const char* getPicturesDirectory();
// Downloads (15); null when there is none.
const char* getDownloadsDirectory();

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_DOCUMENT_DIRECTORY_H_
