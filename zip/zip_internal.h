// The calls into minizip: opening archive handles on a path or on a caller's
// descriptor, opening entries with their date, method and UTF-8 flag, and
// the choice of method by extension. Pure functions; any thread, one handle
// per thread at a time.
#ifndef ZIP_ZIP_INTERNAL_H_
#define ZIP_ZIP_INTERNAL_H_

#include <minizip/zip.h>

#include <iosfwd>
#include <string>

#include "base/files/file_path.h"
#include "base/time/time.h"

namespace mav_zip {
namespace internal {

// The ZIP method numbers.
enum Compression {
  kStored = 0,
  kDeflated = 8,
};

// Stored for the extensions of already-compressed formats (by the final
// extension, in any case), deflated otherwise.
Compression GetCompressionMethod(const mav_base::FilePath& path);

// An archive handle on a file; append_flag is minizip's APPEND_STATUS_*.
zipFile OpenForZipping(const std::string& file_name_utf8, int append_flag);

// An archive handle that writes through a duplicate of `zip_fd`, so the
// caller's descriptor stays open and stays the caller's.
zipFile OpenFdForZipping(int zip_fd, int append_flag);

// The entry's date fields: UTC calendar fields from 1980 on, all zero
// before.
zip_fileinfo TimeToZipFileInfo(mav_base::Time time);

// Opens the next entry (a directory when the name ends in "/"); true on
// ZIP_OK.
bool ZipOpenNewFileInZip(zipFile zip_file,
                         const std::string& str_path,
                         mav_base::Time last_modified_time,
                         Compression compression);

// Writes a path into a log line only when information lines are logged.
struct Redact {
  explicit Redact(const mav_base::FilePath& path) : path(path) {}
  const mav_base::FilePath& path;
};

std::ostream& operator<<(std::ostream& out, const Redact& redact);

}  // namespace internal
}  // namespace mav_zip

#endif  // ZIP_ZIP_INTERNAL_H_
