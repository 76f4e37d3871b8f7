#include "zip/zip_internal.h"

#include <minizip/ioapi.h>
#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

#include <ostream>
#include <string_view>
#include <unordered_set>

#include "base/logging.h"
#include "base/strings/string_util.h"

namespace mav_zip {
namespace internal {

namespace {

// Bit 11 of the general-purpose flag: names and comments are UTF-8.
constexpr uLong kZipLanguageEncodingFlag = 1 << 11;

// "Made by" Unix, format 4.5 (ZIP64). With a DOS host and ZIP64 headers,
// Info-ZIP's unzip re-reads UTF-8 names in the DOS code page and reports
// them as mismatching; a Unix host also needs the modes the entries are
// extracted with.
constexpr uLong kVersionMadeBy = (3 << 8) | 45;
constexpr uLong kFileAttributes = 0100644u << 16;
constexpr uLong kDirectoryAttributes = (040755u << 16) | 0x10;  // + DOS bit

// The state of a descriptor-backed handle, freed when minizip closes it.
struct FdStream {
  int fd;
  bool opened = false;
};

void* FdOpenFileFunc(void* opaque, const void* /*filename*/, int mode) {
  const char* mode_fopen = nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    mode_fopen = "rb";
  else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
    mode_fopen = "r+b";
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
    mode_fopen = "wb";
  if (!mode_fopen)
    return nullptr;

  FdStream* state = static_cast<FdStream*>(opaque);
  const int fd = dup(state->fd);
  if (fd == -1)
    return nullptr;
  FILE* file = fdopen(fd, mode_fopen);
  if (!file) {
    close(fd);
    return nullptr;
  }
  state->opened = true;
  return file;
}

int FdCloseFileFunc(void* opaque, void* stream) {
  const int result = fclose(static_cast<FILE*>(stream));
  delete static_cast<FdStream*>(opaque);
  return result;
}

// Formats already compressed: deflating them again costs time and saves
// nothing.
const std::unordered_set<std::string_view>& StoredExtensions() {
  static const auto* const kExtensions =
      new std::unordered_set<std::string_view>({
          "3g2",  "3gp",  "7z",  "7zip", "aac",  "avi", "bz",  "bz2",
          "crx",  "gif",  "gz",  "jar",  "jpeg", "jpg", "lz",  "m2v",
          "m4p",  "m4v",  "mng", "mov",  "mp2",  "mp3", "mp4", "mpe",
          "mpeg", "mpg",  "mpv", "ogg",  "ogv",  "png", "qt",  "rar",
          "taz",  "tb2",  "tbz", "tbz2", "tgz",  "tlz", "tz",  "tz2",
          "vob",  "webm", "wma", "wmv",  "xz",   "z",   "zip",
      });
  return *kExtensions;
}

}  // namespace

Compression GetCompressionMethod(const mav_base::FilePath& path) {
  std::string extension = mav_base::ToLowerASCII(path.FinalExtension());
  if (extension.empty())
    return kDeflated;
  extension.erase(0, 1);  // the dot
  return StoredExtensions().count(extension) ? kStored : kDeflated;
}

zipFile OpenForZipping(const std::string& file_name_utf8, int append_flag) {
  zlib_filefunc64_def file_functions;
  fill_fopen64_filefunc(&file_functions);
  return zipOpen2_64(file_name_utf8.c_str(), append_flag, nullptr,
                     &file_functions);
}

zipFile OpenFdForZipping(int zip_fd, int append_flag) {
  zlib_filefunc64_def file_functions;
  fill_fopen64_filefunc(&file_functions);
  file_functions.zopen64_file = FdOpenFileFunc;
  file_functions.zclose_file = FdCloseFileFunc;
  FdStream* state = new FdStream{zip_fd};
  file_functions.opaque = state;
  zipFile zip_file = zipOpen2_64("fd", append_flag, nullptr, &file_functions);
  // Without an open stream minizip never calls close, which frees the state.
  if (!zip_file && !state->opened)
    delete state;
  return zip_file;
}

zip_fileinfo TimeToZipFileInfo(mav_base::Time time) {
  zip_fileinfo zip_info = {};
  mav_base::Time::Exploded exploded;
  time.UTCExplode(&exploded);
  // DOS dates begin in 1980; earlier times get the all-zero date.
  if (exploded.year >= 1980) {
    zip_info.tmz_date.tm_sec = static_cast<uInt>(exploded.second);
    zip_info.tmz_date.tm_min = static_cast<uInt>(exploded.minute);
    zip_info.tmz_date.tm_hour = static_cast<uInt>(exploded.hour);
    zip_info.tmz_date.tm_mday = static_cast<uInt>(exploded.day_of_month);
    zip_info.tmz_date.tm_mon = static_cast<uInt>(exploded.month - 1);
    zip_info.tmz_date.tm_year = static_cast<uInt>(exploded.year);
  }
  return zip_info;
}

bool ZipOpenNewFileInZip(zipFile zip_file,
                         const std::string& str_path,
                         mav_base::Time last_modified_time,
                         Compression compression) {
  zip_fileinfo file_info = TimeToZipFileInfo(last_modified_time);
  const bool is_directory = !str_path.empty() && str_path.back() == '/';
  file_info.external_fa = is_directory ? kDirectoryAttributes : kFileAttributes;
  return zipOpenNewFileInZip4_64(
             zip_file, str_path.c_str(), &file_info,
             /*extrafield_local=*/nullptr, /*size_extrafield_local=*/0,
             /*extrafield_global=*/nullptr, /*size_extrafield_global=*/0,
             /*comment=*/nullptr, compression, Z_DEFAULT_COMPRESSION,
             /*raw=*/0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
             /*password=*/nullptr, /*crcForCrypting=*/0, kVersionMadeBy,
             kZipLanguageEncodingFlag,
             /*zip64=*/1) == ZIP_OK;
}

std::ostream& operator<<(std::ostream& out, const Redact& redact) {
  if (LOG_IS_ON(INFO))
    return out << "'" << redact.path << "'";
  return out << "(redacted)";
}

}  // namespace internal
}  // namespace mav_zip
