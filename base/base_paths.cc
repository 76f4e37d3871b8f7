#include "base/base_paths.h"

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"

namespace mav_base {

bool PathProvider(int key, FilePath* result) {
  FilePath cur;
  switch (key) {
    case DIR_EXECUTABLE:
      if (!PathService::Get(FILE_EXECUTABLE, &cur))
        return false;
      cur = cur.DirName();
      break;
    case DIR_LIBRARY:
      if (!PathService::Get(FILE_LIBRARY, &cur))
        return false;
      cur = cur.DirName();
      break;
    case DIR_TEMPORARY:
      if (!GetTempDir(&cur))
        return false;
      break;
    case DIR_HOME_FOLDER:
      cur = GetHomeDir();
      break;
    case DIR_TEST_FILES:
      if (!PathService::Get(DIR_EXECUTABLE_FOLDER, &cur))
        return false;
      cur = cur.Append("base").Append("test").Append("data");
      if (!DirectoryExists(cur))
        return false;
      break;
    default:
      return false;
  }
  *result = cur;
  return true;
}

}  // namespace mav_base
