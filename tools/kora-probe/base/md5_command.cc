// md5 FILE: the MD5 digest of a file's bytes as 32 lower-case hex digits.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "base/md5.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

// Digests the file in pieces, so that its size does not matter. False with
// errno set when it cannot be opened or read.
bool DigestFile(const char* path, mav_base::MD5Digest* digest) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;

  mav_base::MD5Context context;
  mav_base::MD5Init(&context);
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    mav_base::MD5Update(&context,
                        mav_base::StringPiece(buffer, static_cast<size_t>(n)));
  }
  const int saved_errno = errno;
  // Final also releases the context on the failure path.
  mav_base::MD5Final(digest, &context);
  close(fd);
  errno = saved_errno;
  return ok;
}

}  // namespace

int RunMd5(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("md5");
  mav_base::MD5Digest digest;
  if (!DigestFile(args[0].c_str(), &digest)) {
    fprintf(stderr, "kora-probe md5: cannot read %s: %s\n", args[0].c_str(),
            strerror(errno));
    return 1;
  }
  printf("%s\n", mav_base::MD5DigestToBase16(digest).c_str());
  return 0;
}

}  // namespace kora_probe
