/*
 * Maps keychain calls onto file-system calls and turns their outcomes into status codes. The four
 * item calls first go through Prepare, which checks the query, derives the file name and makes the
 * folder, so even a lookup can create the folder. Add and update then write a temporary file there
 * and publish it by link or rename, while copy and delete act on the item's path directly. No lock
 * is taken: the only shared state in memory is the counter for temporary names, and ordering
 * between callers rests on the kernel's atomic link, rename and unlink.
 */
#include "shims/security/sec_item.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <string>

#include "shims/foundation/ns_path_utilities.h"

namespace zy_shim {

namespace {

std::string Hex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// The item's file name: a digest of both attributes, each length-prefixed
// so that ("ab", "c") and ("a", "bc") differ.
std::string ItemFileName(const SecGenericPasswordQuery& q) {
  // Service "ab" with account "c" gives "2:ab1:c", while "a" with "bc" gives "1:a2:bc".
  std::string text = std::to_string(q.service.size()) + ":" + q.service +
                     std::to_string(q.account.size()) + ":" + q.account;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(),
                 nullptr) != 1) {
    return std::string();
  }
  // SHA-256 yields 32 bytes, so a name is 5 + 64 = 69 characters whatever the length of the
  // attributes.
  return "genp-" + Hex(digest, length);
}

bool ValidQuery(const SecGenericPasswordQuery& q) {
  return !q.service.empty() && !q.account.empty();
}

// The folder, made (0700) when missing; empty when it cannot be had.
std::string EnsureFolder() {
  const std::string folder = SecKeychainFolderPath();
  if (folder.empty())
    return std::string();
  const std::string library = NSHomeDirectory() + "/Library";
  // mkdir makes one level at a time, hence parents first. Their results are ignored because they
  // usually exist already; if a parent is really missing, the mkdir of the folder itself fails.
  mkdir(NSHomeDirectory().c_str(), 0700);
  mkdir(library.c_str(), 0700);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::string();
  struct stat st;
  // EEXIST is also reported for a plain file or a symlink of that name. lstat does not follow
  // links, so both are refused here.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::string();
  // Another run may have made it looser; the items are nobody else's.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
    return std::string();
  return folder;
}

// Writes `data` to a new 0600 file in `folder`; its path, or empty.
std::string WriteTemp(const std::string& folder, const std::string& data) {
  // The pid separates processes and the counter separates threads and calls within one. O_EXCL
  // makes a clash with a leftover file fail instead of reusing it.
  static std::atomic<uint64_t> counter{0};
  const std::string path = folder + "/.tmp-" + std::to_string(getpid()) + "-" +
                           std::to_string(counter.fetch_add(1));
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::string();
  size_t done = 0;
  bool ok = true;
  // write may take only part of the data, so the loop resumes at `done`. Empty data skips the loop
  // and leaves a valid empty file.
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the caller gives the file its final name.
  if (ok && fsync(fd) != 0)
    ok = false;
  if (close(fd) != 0)
    ok = false;
  if (!ok) {
    unlink(path.c_str());
    return std::string();
  }
  return path;
}

// Fills both outputs only on success; callers must not use them otherwise.
OSStatus Prepare(const SecGenericPasswordQuery& q,
                 std::string* folder,
                 std::string* item_path) {
  if (!ValidQuery(q))
    return errSecParam;
  const std::string name = ItemFileName(q);
  if (name.empty())
    return errSecIO;
  *folder = EnsureFolder();
  // EnsureFolder returns empty for every failure, so the path is asked for again to tell a missing
  // root (errSecNotAvailable) from a file-system error (errSecIO).
  if (folder->empty())
    return SecKeychainFolderPath().empty() ? errSecNotAvailable : errSecIO;
  *item_path = *folder + "/" + name;
  return errSecSuccess;
}

}  // namespace

std::string SecKeychainFolderPath() {
  const std::string home = NSHomeDirectory();
  if (home.empty())
    return std::string();
  return home + "/Library/Keychains";
}

OSStatus SecItemAdd(const SecGenericPasswordQuery& item,
                    const std::string& data) {
  std::string folder, path;
  const OSStatus status = Prepare(item, &folder, &path);
  if (status != errSecSuccess)
    return status;
  const std::string temp = WriteTemp(folder, data);
  if (temp.empty())
    return errSecIO;
  // link() refuses an existing name: one of two racing adds wins.
  const int rc = link(temp.c_str(), path.c_str());
  // Saved at once, since the unlink below may overwrite errno.
  const int err = errno;
  // After a successful link the file has two names, and dropping this one leaves the item in
  // place.
  unlink(temp.c_str());
  if (rc == 0)
    return errSecSuccess;
  return err == EEXIST ? errSecDuplicateItem : errSecIO;
}

OSStatus SecItemCopyMatching(const SecGenericPasswordQuery& query,
                             std::string* data) {
  std::string folder, path;
  const OSStatus status = Prepare(query, &folder, &path);
  if (status != errSecSuccess)
    return status;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return errno == ENOENT ? errSecItemNotFound : errSecIO;
  // Gathered locally so that `*data` stays untouched on a read error. A null `data` turns the call
  // into a check that the item can be read.
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      close(fd);
      return errSecIO;
    }
    if (n == 0)
      break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (data)
    *data = std::move(out);
  return errSecSuccess;
}

OSStatus SecItemUpdate(const SecGenericPasswordQuery& query,
                       const std::string& data) {
  std::string folder, path;
  const OSStatus status = Prepare(query, &folder, &path);
  if (status != errSecSuccess)
    return status;
  struct stat st;
  // rename would create a missing item, so absence has to be noticed before it.
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? errSecItemNotFound : errSecIO;
  const std::string temp = WriteTemp(folder, data);
  if (temp.empty())
    return errSecIO;
  // Replaces the old file in one step; a reader that already opened it goes on reading the old
  // value.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return errSecIO;
  }
  return errSecSuccess;
}

OSStatus SecItemDelete(const SecGenericPasswordQuery& query) {
  std::string folder, path;
  const OSStatus status = Prepare(query, &folder, &path);
  if (status != errSecSuccess)
    return status;
  if (unlink(path.c_str()) != 0)
    return errno == ENOENT ? errSecItemNotFound : errSecIO;
  return errSecSuccess;
}

}  // namespace zy_shim
