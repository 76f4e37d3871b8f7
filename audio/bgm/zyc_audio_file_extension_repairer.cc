/*
 * Hands out a path ending in .mp3 for a local file without an extension, by placing a link to that
 * file in a link folder. A request checks the raw path, resolves a symbolic link one step and then
 * takes a link from a process-wide registry, which creates it on disk for the first holder.
 * Releasing goes through the same registry, and the last holder deletes the link. When a step
 * fails, the caller gets the raw path back, so a repair failure is logged or silent but not
 * reported as an error.
 */
#include "audio/bgm/zyc_audio_file_extension_repairer.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/logging.h"
#include "base/md5.h"
#include "base/synchronization/lock.h"

namespace mavel {
namespace audio {

namespace {

// The end of this suffix is what later gives the link its extension, whatever the file contains.
constexpr char kLinkSuffix[] = "_nv_link.mp3";

std::string LastPathComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks at the last path component alone: "/m/a.b/song", "/m/.song" and "/m/song." have no
// extension, "/m/song.mp3" has one.
bool HasExtension(const std::string& path) {
  const std::string name = LastPathComponent(path);
  const size_t dot = name.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  return dot != std::string::npos && dot != 0 && dot + 1 < name.size();
}

// The links of the process and how many repairers hold each.
struct LinkRegistry {
  // Guards the map and also the creation and deletion of links on disk, so a count and its file
  // change together.
  mav_base::Lock lock;
  std::map<std::string, int> users;
};

LinkRegistry& Registry() {
  // Never destroyed: repairers may go after static destructors ran.
  static LinkRegistry* const registry = new LinkRegistry;
  return *registry;
}

// The process's link folder, removed at exit when no link is left in it.
const std::string* g_link_folder = nullptr;

// rmdir refuses a folder that still has entries, so links in use at exit keep the folder.
void RemoveLinkFolder() {
  if (g_link_folder)
    rmdir(g_link_folder->c_str());
}

}  // namespace

ZyCAudioFileExtensionRepairer::ZyCAudioFileExtensionRepairer(
    const std::string& raw_file_path,
    const std::string& link_folder)
    : raw_file_path_(raw_file_path), link_folder_(link_folder) {}

ZyCAudioFileExtensionRepairer::~ZyCAudioFileExtensionRepairer() {
  ReleaseLink();
}

void ZyCAudioFileExtensionRepairer::SetRawFilePath(const std::string& path) {
  if (path == raw_file_path_)
    return;
  raw_file_path_ = path;
  // The held link is released by its stored path, so the raw path may already have changed here.
  ReleaseLink();
}

std::string ZyCAudioFileExtensionRepairer::RepairedFilePath() {
  if (!NeedRepair(raw_file_path_))
    return raw_file_path_;
  // A failed repair leaves this empty, so the next call tries again.
  if (!hard_link_path_.empty())
    return hard_link_path_;
  return RepairFilePathInternal();
}

// static
bool ZyCAudioFileExtensionRepairer::IsValidFilePath(const std::string& path) {
  if (path.empty() || path.rfind("http", 0) == 0 || path[0] != '/')
    return false;
  // lstat looks at the name itself, so a symbolic link counts as existing even when its
  // destination does not.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// static
bool ZyCAudioFileExtensionRepairer::NeedRepair(const std::string& path) {
  return IsValidFilePath(path) && !HasExtension(path);
}

// static
std::string ZyCAudioFileExtensionRepairer::ProcessLinkFolder() {
  // Made once, on the first call. A failure is kept too: later calls get the same empty string
  // without a new attempt. The string is never freed, so the exit handler can still read it.
  static const std::string* const folder = new std::string([] {
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (base.back() != '/')
      base += '/';
    std::string pattern = base + "mavel-music-links-XXXXXX";
    // mkdtemp makes the folder 0700.
    if (!mkdtemp(pattern.data())) {
      LOG(WARNING) << "AudioEngine: make link folder under " << base
                   << " failed[error code:" << errno << "]";
      return std::string();
    }
    // mkdtemp has replaced the X characters in place, so the pattern is now the real folder name.
    return pattern;
  }());
  static const bool cleanup_registered = [] {
    if (folder->empty())
      return false;
    g_link_folder = folder;
    return atexit(&RemoveLinkFolder) == 0;
  }();
  (void)cleanup_registered;
  return *folder;
}

std::string ZyCAudioFileExtensionRepairer::RepairFilePathInternal() {
  const std::optional<std::string> regular =
      ConvertToRegularFile(raw_file_path_);
  // The destination is checked again after a symbolic link is resolved: "/m/song" pointing to
  // "/x/a.mp3" gets no link, and neither does one with a relative destination, which is not a
  // valid path here.
  if (regular && NeedRepair(*regular)) {
    std::optional<std::string> link = CreateHardLinkFileWithExtension(*regular);
    if (link) {
      hard_link_path_ = *link;
      LOG(INFO) << "AudioEngine: repair file, file path details["
                << raw_file_path_ << " to " << hard_link_path_ << "]";
      return hard_link_path_;
    }
  }
  return raw_file_path_;
}

// static
std::optional<std::string> ZyCAudioFileExtensionRepairer::ConvertToRegularFile(
    const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return std::nullopt;
  if (S_ISREG(st.st_mode))
    return path;
  if (S_ISLNK(st.st_mode))
    return RemoveSymbolicLink(path);
  return std::nullopt;
}

// The registry lock is held from the lookup to the insertion, so two repairers cannot both create
// or replace the same link.
std::optional<std::string>
ZyCAudioFileExtensionRepairer::CreateHardLinkFileWithExtension(
    const std::string& path) {
  const std::string name = LastPathComponent(path);
  if (name.empty())
    return std::nullopt;
  const std::string folder =
      link_folder_.empty() ? ProcessLinkFolder() : link_folder_;
  if (folder.empty())
    return std::nullopt;
  // The digest of the full raw path keeps same-named files of different
  // folders apart.
  const std::string link_path = folder + "/" +
                                mav_base::MD5String(raw_file_path_) + "_" +
                                name + kLinkSuffix;
  LinkRegistry& registry = Registry();
  mav_base::AutoLock lock(registry.lock);
  auto it = registry.users.find(link_path);
  if (it != registry.users.end()) {
    // Same raw path, name and folder: the second holder raises the count from 1 to 2 and nothing
    // changes on disk.
    ++it->second;
    return link_path;
  }
  // Left over by no living repairer of the process.
  unlink(link_path.c_str());
  int result = link(path.c_str(), link_path.c_str());
  // errno is saved at once, since later calls may overwrite it.
  int error = result == 0 ? 0 : errno;
  // A hard link cannot cross file systems; other errors are not retried with a symbolic link.
  if (result != 0 && error == EXDEV) {
    result = symlink(path.c_str(), link_path.c_str());
    error = result == 0 ? 0 : errno;
  }
  if (result != 0) {
    LOG(WARNING) << "AudioEngine:  create hard link file failed[error code:"
                 << error << "], file path details[" << path << " to "
                 << link_path << "]";
    return std::nullopt;
  }
  // Registered only after the link exists, so a counted path was really created.
  registry.users.emplace(link_path, 1);
  return link_path;
}

// static
std::optional<std::string> ZyCAudioFileExtensionRepairer::RemoveSymbolicLink(
    const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
  if (n < 0) {
    LOG(WARNING) << "AudioEngine: remove symbolic link of file[" << path
                 << "] failed[error code:" << errno;
    return std::nullopt;
  }
  // readlink writes no terminating zero, so the length comes from its result.
  return std::string(target, static_cast<size_t>(n));
}

void ZyCAudioFileExtensionRepairer::ReleaseLink() {
  if (hard_link_path_.empty())
    return;
  const std::string link_path = std::move(hard_link_path_);
  // A moved-from string has no specified content; clearing it marks the link as released and makes
  // a second call do nothing.
  hard_link_path_.clear();
  LinkRegistry& registry = Registry();
  mav_base::AutoLock lock(registry.lock);
  auto it = registry.users.find(link_path);
  // With two holders the count drops from 2 to 1 and the file stays; from 1 to 0 it is deleted.
  if (it == registry.users.end() || --it->second > 0)
    return;
  registry.users.erase(it);
  // A link that is already gone needs no warning.
  if (unlink(link_path.c_str()) != 0 && errno != ENOENT) {
    LOG(WARNING) << "AudioEngine: delete file[path:" << link_path
                 << "] failed[error code:" << errno << "]";
  }
}

}  // namespace audio
}  // namespace mavel
