// getDocumentDirectory: the app's Documents directory as the SDK's
// directory helpers give it, the first user-domain result of the
// search-path lookup of NSDocumentDirectory. The platform returns the text
// of an autoreleased string; here the text lives in a per-thread buffer,
// valid until the same thread calls again, so callers copy it at once.
// Null when there is no sandbox root. Any thread.
#ifndef SHIMS_FOUNDATION_DOCUMENT_DIRECTORY_H_
#define SHIMS_FOUNDATION_DOCUMENT_DIRECTORY_H_

namespace zy_shim {

const char* getDocumentDirectory();

}  // namespace zy_shim

#endif  // SHIMS_FOUNDATION_DOCUMENT_DIRECTORY_H_
