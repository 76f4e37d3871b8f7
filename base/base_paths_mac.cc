#include "base/base_paths_mac.h"

#include <dlfcn.h>
#include <stdint.h>

#include <vector>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/path_service.h"

namespace mav_base {

namespace {

bool GetExecutablePath(FilePath* result) {
  // Asked once for the length, then into a buffer of that length.
  uint32_t executable_length = 0;
  zy_shim::_NSGetExecutablePath(nullptr, &executable_length);
  if (executable_length == 0)
    return false;
  std::vector<char> executable(executable_length);
  if (zy_shim::_NSGetExecutablePath(executable.data(), &executable_length) !=
      0) {
    return false;
  }
  *result = MakeAbsoluteFilePath(FilePath(executable.data()));
  return !result->empty();
}

// The file of the loaded image that holds this code.
bool GetModulePath(FilePath* result) {
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(&PathProviderMac), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  *result = FilePath(info.dli_fname);
  return true;
}

}  // namespace

bool PathProviderMac(int key, FilePath* result) {
  switch (key) {
    case DIR_LIBRARY_DATA:
      return PathService::Get(DIR_LIBRARY, result);
    case FILE_EXECUTABLE:
      return GetExecutablePath(result);
    case FILE_LIBRARY:
      return GetModulePath(result);
    case DIR_EXECUTABLE_FOLDER: {
      FilePath executable;
      if (!PathService::Get(FILE_EXECUTABLE, &executable))
        return false;
      *result = executable.DirName();
      return true;
    }
    case DIR_DOCUMENTS_LOG: {
      FilePath log_directory;
      if (!mac::GetLogDirectory(&log_directory))
        return false;
      if (!DirectoryExists(log_directory) && !CreateDirectory(log_directory))
        return false;
      *result = log_directory;
      return true;
    }
    case DIR_DOCUMENTS_CONFIG:
      return mac::GetConfigDirectory(result);
    case DIR_APPLICATION_SUPPORT: {
      FilePath support;
      if (!mac::GetUserDirectory(zy_shim::NSApplicationSupportDirectory,
                                 &support)) {
        return false;
      }
      if (!DirectoryExists(support) && !CreateDirectory(support))
        return false;
      *result = support;
      return true;
    }
    case DIR_CACHE:
      return mac::GetUserDirectory(zy_shim::NSCachesDirectory, result);
    default:
      return false;
  }
}

namespace mac {

FilePath NSStringToFilePath(const std::string& path) {
  if (path.empty())
    return FilePath();
  return FilePath(path);
}

bool GetSearchPathDirectory(zy_shim::NSSearchPathDirectory directory,
                            zy_shim::NSSearchPathDomainMask domain_mask,
                            FilePath* result) {
  const std::vector<std::string> dirs =
      zy_shim::NSSearchPathForDirectoriesInDomains(directory, domain_mask,
                                                   true);
  if (dirs.empty())
    return false;
  *result = NSStringToFilePath(dirs.front());
  return true;
}

bool GetUserDirectory(zy_shim::NSSearchPathDirectory directory,
                      FilePath* result) {
  return GetSearchPathDirectory(directory, zy_shim::NSUserDomainMask, result);
}

bool GetLogDirectory(FilePath* result) {
  FilePath documents;
  if (!GetUserDirectory(zy_shim::NSDocumentDirectory, &documents))
    return false;
  *result = documents.Append("log");
  return true;
}

bool GetConfigDirectory(FilePath* result) {
  FilePath documents;
  GetUserDirectory(zy_shim::NSDocumentDirectory, &documents);
  *result = documents.Append("config");
  if (!DirectoryExists(*result))
    CreateDirectory(*result);
  return true;
}

}  // namespace mac

}  // namespace mav_base
