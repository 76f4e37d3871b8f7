/*
 * Maps a file, or a byte range of it, into memory with mmap and keeps the descriptor and the
 * mapping together. Initialize checks the region, takes the File and hands over to
 * MapFileRegionToMemory, which works out page-aligned bounds and sets data_ last, so IsValid turns
 * true only after a successful map. A failure on that path goes through CloseHandles, which the
 * destructor also uses.
 */
#include "base/files/memory_mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <utility>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/numerics/checked_math.h"

namespace mav_base {

const MemoryMappedFile::Region MemoryMappedFile::Region::kWholeFile = {0, 0};

MemoryMappedFile::MemoryMappedFile() = default;

MemoryMappedFile::~MemoryMappedFile() {
  CloseHandles();
}

bool MemoryMappedFile::Initialize(File file,
                                  const Region& region,
                                  Access access) {
  switch (access) {
    case kReadOnly:
    case kReadWrite:
      if (region.offset < 0)
        return false;
      break;
    case kReadWriteExtend: {
      internal::CheckedNumeric<int64_t> end = region.offset;
      end += region.size;
      if (!end.IsValid() || region.offset < 0)
        return false;
      break;
    }
  }

  // Checked before file_ is replaced, so an object that already holds a mapping keeps it and only
  // the new File is dropped.
  if (IsValid())
    return false;

  file_ = std::move(file);
  if (!MapFileRegionToMemory(region, access)) {
    CloseHandles();
    return false;
  }
  return true;
}

bool MemoryMappedFile::MapFileRegionToMemory(const Region& region,
                                             Access access) {
  if (!file_.IsValid())
    return false;

  off_t map_start = 0;
  size_t map_size = 0;
  size_t data_offset = 0;

  if (region == Region::kWholeFile) {
    const int64_t file_len = file_.GetLength();
    if (file_len < 0)
      return false;
    if (static_cast<uint64_t>(file_len) > std::numeric_limits<size_t>::max())
      return false;
    map_size = static_cast<size_t>(file_len);
    // Set before mmap has succeeded; if a later step fails, CloseHandles puts it back to 0.
    length_ = map_size;
  } else {
    // mmap wants a page-aligned offset; the region begins inside that page.
    const int64_t page_size = sysconf(_SC_PAGESIZE);
    // With 4096-byte pages, offset 5000 and size 100 give an aligned start of 4096 and a
    // data_offset of 904. The sum 100 + 904 + 4095 = 5099 rounds down to 4096, so one page is
    // mapped while length_ stays 100.
    const int64_t aligned_start = region.offset & ~(page_size - 1);
    data_offset = static_cast<size_t>(region.offset - aligned_start);

    internal::CheckedNumeric<uint64_t> mapped = region.size;
    mapped += data_offset;
    mapped += static_cast<uint64_t>(page_size - 1);
    if (!mapped.IsValid() || region.size > std::numeric_limits<size_t>::max()) {
      return false;
    }
    const uint64_t rounded =
        mapped.ValueOrDie() & ~static_cast<uint64_t>(page_size - 1);
    if (rounded > std::numeric_limits<size_t>::max())
      return false;

    map_start = static_cast<off_t>(aligned_start);
    map_size = static_cast<size_t>(rounded);
    length_ = static_cast<size_t>(region.size);
  }

  int prot = PROT_READ;
  switch (access) {
    case kReadOnly:
      break;
    case kReadWrite:
      prot |= PROT_WRITE;
      break;
    case kReadWriteExtend:
      prot |= PROT_WRITE;
      // Must come before mmap: touching mapped pages that lie wholly past the end of the file
      // raises SIGBUS.
      if (!AllocateFileRegion(&file_, region.offset,
                              static_cast<size_t>(region.size))) {
        return false;
      }
      break;
  }

  void* mapped = mmap(nullptr, map_size, prot, MAP_SHARED,
                      file_.GetPlatformFile(), map_start);
  if (mapped == MAP_FAILED)
    return false;

  map_start_ = mapped;
  map_size_ = map_size;
  data_ = static_cast<uint8_t*>(mapped) + data_offset;
  return true;
}

void MemoryMappedFile::CloseHandles() {
  // Unmaps from map_start_, not data_, which may point into the middle of the first page.
  if (map_start_)
    munmap(map_start_, map_size_);
  file_.Close();
  map_start_ = nullptr;
  map_size_ = 0;
  data_ = nullptr;
  length_ = 0;
}

}  // namespace mav_base
