/*
 * Turns one set of parameters into one archive by configuring a writer and handing it the paths.
 * The accessor is chosen first, then the writer is created on a path or descriptor, then progress,
 * recursion and filter are set before paths are added. An early return leaves the writer's
 * destructor to close the handle; on the success path the result of Close() is the job's result.
 */
#include "zip/zip.h"

#include <memory>
#include <utility>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "zip/direct_file_accessor.h"
#include "zip/zip_internal.h"
#include "zip/zip_writer.h"

namespace mav_zip {

namespace {

bool IsHiddenFile(const FilePath& path) {
  return path.BaseName().value()[0] == '.';
}

}  // namespace

ZipParams::ZipParams() = default;
ZipParams::ZipParams(const ZipParams&) = default;
ZipParams& ZipParams::operator=(const ZipParams&) = default;
ZipParams::~ZipParams() = default;

bool Zip(const ZipParams& params) {
  // Declared before the writer, which keeps a raw pointer to it, so it is destroyed after the
  // writer.
  internal::DirectFileAccessor default_accessor(params.src_dir);
  FileAccessor* const file_accessor =
      params.file_accessor ? params.file_accessor : &default_accessor;

  // A missing source would otherwise give an empty archive and success.
  if (!params.file_accessor && params.src_files.empty() &&
      !mav_base::DirectoryExists(params.src_dir)) {
    LOG(ERROR) << "Cannot zip missing directory "
               << internal::Redact(params.src_dir);
    return false;
  }

  std::unique_ptr<internal::ZipWriter> zip_writer =
      params.dest_fd != -1
          ? internal::ZipWriter::CreateWithFd(params.dest_fd, file_accessor)
          : internal::ZipWriter::Create(params.dest_file, file_accessor);
  if (!zip_writer)
    return false;

  zip_writer->SetProgressCallback(params.progress_callback,
                                  params.progress_period);
  zip_writer->SetRecursive(params.recursive);

  if (!params.include_hidden_files || params.filter_callback) {
    // The callback holds a bare pointer to params, which outlives the local writer. The
    // hidden-name test comes first, so a hidden entry being excluded does not reach the caller's
    // filter.
    zip_writer->SetFilterCallback(mav_base::BindRepeating(
        [](const ZipParams* params, const FilePath& path) -> bool {
          if (!params->include_hidden_files && IsHiddenFile(path))
            return false;
          return !params->filter_callback ||
                 params->filter_callback.Run(params->src_dir.Append(path));
        },
        &params));
  }

  if (params.src_files.empty()) {
    // The whole source directory.
    zip_writer->SetRecursive(true);
    // The empty path stands for src_dir itself, which therefore gets no entry of its own.
    if (!zip_writer->AddDirectoryContents(FilePath()))
      return false;
  } else if (!zip_writer->AddMixedEntries(params.src_files)) {
    return false;
  }

  return zip_writer->Close();
}

bool Zip(const FilePath& src_dir,
         const FilePath& dest_file,
         bool include_hidden_files) {
  ZipParams params;
  params.src_dir = src_dir;
  params.dest_file = dest_file;
  params.include_hidden_files = include_hidden_files;
  return Zip(params);
}

}  // namespace mav_zip
