/*
 * Checks that a mapping shows exactly the requested bytes of a file, that writes through it reach
 * the file, and that bad requests are refused. Each mapping test writes a file in a TempTree,
 * hands a freshly opened File to Initialize, and compares the mapped bytes with the known
 * contents. Written data is read back only after the map has gone out of scope.
 */
#include "base/files/memory_mapped_file.h"

#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"

namespace mav_base {
namespace {

using test::TempTree;

// The letters repeat every 23 bytes, which does not divide a page of 4,096. Offset 0 holds 'A' but
// offset 4,096 holds 'C', so a mapping that is off by a page does not match by chance.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>('A' + i % 23);
  return data;
}

// Opened for writing even when the map is read-only, so that one helper serves all the access
// modes.
File OpenForMapping(const FilePath& path) {
  return File(path, File::kOpenExisting | File::kRead | File::kWrite);
}

TEST(MemoryMappedFileTest, MapsTheWholeFile) {
  TempTree tree;
  const std::string data = Pattern(10000);
  const FilePath path = tree.WriteFile("f", data);
  MemoryMappedFile map;
  ASSERT_TRUE(map.Initialize(OpenForMapping(path),
                             MemoryMappedFile::Region::kWholeFile,
                             MemoryMappedFile::kReadOnly));
  EXPECT_TRUE(map.IsValid());
  EXPECT_EQ(map.length(), data.size());
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(map.data()), map.length()),
      data);
}

TEST(MemoryMappedFileTest, MapsRegionsAtUnalignedOffsets) {
  TempTree tree;
  const std::string data = Pattern(3 * 4096 + 17);
  const FilePath path = tree.WriteFile("f", data);
  // The system maps only from page boundaries, so other offsets need an adjustment. With pages of
  // 4,096 bytes, {5000, 7000} has to be mapped from 4,096, with data() pointing 904 bytes further
  // on. {4095, 2} straddles two pages, and {12288, 17} ends exactly at the end of the 12,305-byte
  // file.
  const MemoryMappedFile::Region kRegions[] = {
      {0, 10}, {1, 4096}, {4095, 2}, {4096, 4096}, {5000, 7000}, {12288, 17},
  };
  for (const auto& region : kRegions) {
    MemoryMappedFile map;
    ASSERT_TRUE(map.Initialize(OpenForMapping(path), region,
                               MemoryMappedFile::kReadOnly))
        << region.offset;
    // The length is the one asked for, without the extra bytes mapped for alignment.
    EXPECT_EQ(map.length(), region.size);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(map.data()), map.length()),
        data.substr(static_cast<size_t>(region.offset),
                    static_cast<size_t>(region.size)));
  }
}

TEST(MemoryMappedFileTest, WritesReachTheFile) {
  TempTree tree;
  const FilePath path = tree.WriteFile("f", std::string(8192, '.'));
  {
    MemoryMappedFile map;
    // Offset 4,100 is not on a page boundary, so the write also depends on the adjusted data
    // pointer.
    ASSERT_TRUE(map.Initialize(OpenForMapping(path), {4100, 5},
                               MemoryMappedFile::kReadWrite));
    memcpy(map.data(), "hello", 5);
  }
  EXPECT_EQ(TempTree::Read(path).substr(4100, 5), "hello");
}

TEST(MemoryMappedFileTest, ExtendGrowsTheFileToHoldTheRegion) {
  TempTree tree;
  const FilePath path = tree.WriteFile("f", "head");
  {
    MemoryMappedFile map;
    // The file has 4 bytes and the region ends at 10,000 + 6, so the file must grow to 10,006
    // bytes before the mapped memory can be used. The old head has to survive.
    ASSERT_TRUE(map.Initialize(OpenForMapping(path), {10000, 6},
                               MemoryMappedFile::kReadWriteExtend));
    EXPECT_EQ(map.length(), 6u);
    memcpy(map.data(), "grown!", 6);
  }
  const std::string contents = TempTree::Read(path);
  EXPECT_EQ(contents.size(), 10006u);
  EXPECT_EQ(contents.substr(0, 4), "head");
  EXPECT_EQ(contents.substr(10000), "grown!");
}

TEST(MemoryMappedFileTest, RefusesBadRegionsAndSecondMappings) {
  TempTree tree;
  const FilePath path = tree.WriteFile("f", Pattern(100));
  const FilePath empty = tree.WriteFile("empty", "");
  // The -4096 case is a multiple of the usual page size, so an alignment check alone would not
  // catch it. In the overflowing case the end, INT64_MAX - 5 + 10, does not fit in int64_t. An
  // empty file has no bytes to map.
  const struct {
    const char* name;
    FilePath path;
    MemoryMappedFile::Region region;
    MemoryMappedFile::Access access;
  } kCases[] = {
      {"negative read", path, {-1, 10}, MemoryMappedFile::kReadOnly},
      {"negative write", path, {-4096, 10}, MemoryMappedFile::kReadWrite},
      {"negative extend", path, {-1, 10}, MemoryMappedFile::kReadWriteExtend},
      {"overflowing extend",
       path,
       {INT64_MAX - 5, 10},
       MemoryMappedFile::kReadWriteExtend},
      {"empty whole file", empty, MemoryMappedFile::Region::kWholeFile,
       MemoryMappedFile::kReadOnly},
  };
  for (const auto& c : kCases) {
    MemoryMappedFile map;
    EXPECT_FALSE(map.Initialize(OpenForMapping(c.path), c.region, c.access))
        << c.name;
    EXPECT_FALSE(map.IsValid()) << c.name;
  }

  MemoryMappedFile map;
  ASSERT_TRUE(map.Initialize(OpenForMapping(path),
                             MemoryMappedFile::Region::kWholeFile,
                             MemoryMappedFile::kReadOnly));
  // A map that is in use refuses a second Initialize and keeps its first mapping.
  EXPECT_FALSE(map.Initialize(OpenForMapping(path),
                              MemoryMappedFile::Region::kWholeFile,
                              MemoryMappedFile::kReadOnly));
  EXPECT_TRUE(map.IsValid());

  // A File that was never opened is refused, whatever the region.
  MemoryMappedFile unopened;
  EXPECT_FALSE(
      unopened.Initialize(File(), {0, 1}, MemoryMappedFile::kReadOnly));
}

TEST(MemoryMappedFileTest, RegionEquality) {
  const MemoryMappedFile::Region a = {0, 0};
  const MemoryMappedFile::Region b = {0, 1};
  // kWholeFile is the region {0, 0}, so those values always mean the whole file and cannot ask for
  // an empty region.
  EXPECT_TRUE(a == MemoryMappedFile::Region::kWholeFile);
  EXPECT_TRUE(b != MemoryMappedFile::Region::kWholeFile);
}

}  // namespace
}  // namespace mav_base
