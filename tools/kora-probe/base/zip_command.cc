#include "tools/kora-probe/base/base_commands.h"

#include <stdio.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "zip/zip.h"

namespace kora_probe {

// kora-probe zip SRC_DIR DEST_ZIP: packs the whole tree below SRC_DIR as the
// log uploader does, hidden files left out. Exit 0 when the archive was
// completely written, 1 when the job failed, 2 for bad arguments.
int RunZip(const std::vector<std::string>& args) {
  if (args.size() != 2)
    return UsageError("zip");
  const mav_base::FilePath src_dir(args[0]);
  const mav_base::FilePath dest_zip(args[1]);
  if (!mav_base::DirectoryExists(src_dir)) {
    fprintf(stderr, "kora-probe: not a directory: %s\n", args[0].c_str());
    return 1;
  }
  if (!mav_zip::Zip(src_dir, dest_zip, /*include_hidden_files=*/false)) {
    fprintf(stderr, "kora-probe: cannot zip %s into %s\n", args[0].c_str(),
            args[1].c_str());
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
