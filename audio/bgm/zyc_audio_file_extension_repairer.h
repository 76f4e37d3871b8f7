// ZyCAudioFileExtensionRepairer: gives a local music file whose name has no
// extension a name the reader can type ("….mp3"): a hard link (a symbolic
// link when the link folder is on another file system) in a private folder
// of the process, named after a digest of the full raw path and the file's
// name. Links are counted across the repairers of the process, so that two
// players of the same file share one link and a repairer deletes only a
// link it holds. Owned by the platform reader, used on the thread that opens
// it.
#ifndef AUDIO_BGM_ZYC_AUDIO_FILE_EXTENSION_REPAIRER_H_
#define AUDIO_BGM_ZYC_AUDIO_FILE_EXTENSION_REPAIRER_H_

#include <optional>
#include <string>

namespace mavel {
namespace audio {

class ZyCAudioFileExtensionRepairer {
 public:
  // `link_folder`: where links go; empty for the process's private folder.
  explicit ZyCAudioFileExtensionRepairer(const std::string& raw_file_path,
                                         const std::string& link_folder = "");
  ZyCAudioFileExtensionRepairer(const ZyCAudioFileExtensionRepairer&) = delete;
  ZyCAudioFileExtensionRepairer& operator=(
      const ZyCAudioFileExtensionRepairer&) = delete;
  // Deletes the link it holds.
  ~ZyCAudioFileExtensionRepairer();

  // A different path drops the current link.
  void SetRawFilePath(const std::string& path);
  const std::string& raw_file_path() const { return raw_file_path_; }
  // The link path (made on first need) when the raw path needs repair,
  // otherwise the raw path.
  std::string RepairedFilePath();
  // The link this repairer holds; empty when none.
  const std::string& hard_link_file_path() const { return hard_link_path_; }

  // Non-empty, not an http(s) address, absolute and existing.
  static bool IsValidFilePath(const std::string& path);
  // Valid and without an extension.
  static bool NeedRepair(const std::string& path);
  // The folder made once for the process under the temporary directory
  // (0700); empty when it cannot be made.
  static std::string ProcessLinkFolder();

 private:
  std::string RepairFilePathInternal();
  // A regular file stays; a symbolic link gives its destination; anything
  // else gives nothing.
  static std::optional<std::string> ConvertToRegularFile(
      const std::string& path);
  std::optional<std::string> CreateHardLinkFileWithExtension(
      const std::string& path);
  static std::optional<std::string> RemoveSymbolicLink(const std::string& path);
  void ReleaseLink();

  std::string raw_file_path_;
  const std::string link_folder_;
  std::string hard_link_path_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_ZYC_AUDIO_FILE_EXTENSION_REPAIRER_H_
