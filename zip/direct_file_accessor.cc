#include "zip/direct_file_accessor.h"

#include <sys/stat.h>

#include <utility>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace mav_zip {
namespace internal {

DirectFileAccessor::DirectFileAccessor(FilePath src_dir)
    : src_dir_(std::move(src_dir)) {}

DirectFileAccessor::~DirectFileAccessor() = default;

bool DirectFileAccessor::Open(Paths paths, std::vector<File>* files) {
  DCHECK(files);
  files->reserve(files->size() + paths.size());
  for (const FilePath& path : paths) {
    const FilePath absolute_path = src_dir_.Append(path);
    if (mav_base::DirectoryExists(absolute_path)) {
      files->emplace_back();
      LOG(ERROR) << "Cannot open '" << path << "': It is a directory";
      continue;
    }
    File file(absolute_path, File::kOpenExisting | File::kRead);
    if (!file.IsValid())
      LOG(ERROR) << "Cannot open '" << path << "'";
    files->push_back(std::move(file));
  }
  return true;
}

bool DirectFileAccessor::List(const FilePath& path,
                              std::vector<FilePath>* files,
                              std::vector<FilePath>* subdirs) {
  DCHECK(files);
  DCHECK(subdirs);
  // Links are shown, not followed, so that they can be left out: one back
  // to an ancestor would loop, one elsewhere would pack outside files.
  mav_base::FileEnumerator file_enumerator(
      src_dir_.Append(path), /*recursive=*/false,
      mav_base::FileEnumerator::kFiles |
          mav_base::FileEnumerator::kDirectories |
          mav_base::FileEnumerator::kShowSymLinks);
  for (FilePath entry = file_enumerator.Next(); !entry.empty();
       entry = file_enumerator.Next()) {
    const mav_base::FileEnumerator::FileInfo info = file_enumerator.GetInfo();
    const mode_t mode = info.stat().st_mode;
    if (S_ISDIR(mode))
      subdirs->push_back(path.Append(entry.BaseName()));
    else if (S_ISREG(mode))
      files->push_back(path.Append(entry.BaseName()));
    // Links and special files are not packed.
  }
  return true;
}

bool DirectFileAccessor::GetInfo(const FilePath& path, Info* info) {
  DCHECK(info);
  File::Info file_info;
  if (!mav_base::GetFileInfo(src_dir_.Append(path), &file_info)) {
    LOG(ERROR) << "Cannot get info of '" << path << "'";
    return false;
  }
  info->is_directory = file_info.is_directory;
  info->last_modified = file_info.last_modified;
  return true;
}

}  // namespace internal
}  // namespace mav_zip
