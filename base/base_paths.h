// The well-known path keys of the base layer and the generic path provider.
// PathService::Get answers them; the provider runs on the calling thread.
#ifndef BASE_BASE_PATHS_H_
#define BASE_BASE_PATHS_H_

namespace mav_base {

class FilePath;

enum BasePathKey : int {
  DIR_CURRENT_WORKING = 1,  // never cached
  DIR_EXECUTABLE = 2,
  DIR_LIBRARY = 3,
  DIR_LIBRARY_DATA = 4,
  DIR_TEMPORARY = 5,
  DIR_HOME_FOLDER = 6,
  FILE_EXECUTABLE = 7,
  FILE_LIBRARY = 8,  // the image that holds this code
  DIR_EXECUTABLE_FOLDER = 9,
  DIR_TEST_FILES = 11,  // <executable folder>/base/test/data, when it exists
  DIR_DOCUMENTS_LOG = 12,
  DIR_DOCUMENTS_CONFIG = 13,
  DIR_APPLICATION_SUPPORT = 201,
  DIR_CACHE = 401,
};

// Answers keys 2, 3, 5, 6 and 11.
bool PathProvider(int key, FilePath* result);

}  // namespace mav_base

#endif  // BASE_BASE_PATHS_H_
