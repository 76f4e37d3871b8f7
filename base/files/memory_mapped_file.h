// MemoryMappedFile: a shared mapping of a whole file or of a region of it,
// read-only or writable, optionally growing the file to hold the region. The
// object owns the File and the mapping and releases both when destroyed.
//
// Belongs to one thread at a time; the mapped bytes may be read from any
// thread while the object lives.
#ifndef BASE_FILES_MEMORY_MAPPED_FILE_H_
#define BASE_FILES_MEMORY_MAPPED_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include "base/files/file.h"

namespace mav_base {

class MemoryMappedFile {
 public:
  enum Access {
    kReadOnly = 0,
    kReadWrite = 1,
    // Read-write; the file is grown, with its blocks reserved, to hold the
    // region.
    kReadWriteExtend = 2,
  };

  struct Region {
    static const Region kWholeFile;

    bool operator==(const Region& other) const {
      return offset == other.offset && size == other.size;
    }
    bool operator!=(const Region& other) const { return !(*this == other); }

    int64_t offset;
    uint64_t size;
  };

  MemoryMappedFile();
  MemoryMappedFile(const MemoryMappedFile&) = delete;
  MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
  ~MemoryMappedFile();

  // Takes the file and maps the region. Fails for a negative offset, a
  // region whose end overflows, an object already mapped, or a failing map;
  // on failure the file is closed.
  bool Initialize(File file, const Region& region, Access access);

  bool IsValid() const { return data_ != nullptr; }
  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  // The region's size (the whole file's length for kWholeFile).
  size_t length() const { return length_; }

 private:
  bool MapFileRegionToMemory(const Region& region, Access access);
  void CloseHandles();

  File file_;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  // The page-aligned mapping behind data_, for munmap.
  void* map_start_ = nullptr;
  size_t map_size_ = 0;
};

}  // namespace mav_base

#endif  // BASE_FILES_MEMORY_MAPPED_FILE_H_
