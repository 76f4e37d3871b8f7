/*
 * Checks the low-level zip helpers on their own: choosing a compression method from a name,
 * turning times into zip date fields, opening an archive by path or by descriptor, and hiding
 * paths in log output. The pure helpers run over tables of inputs and expected results. The two
 * handle tests follow minizip's order of archive open, entry open, entry close, archive close.
 * They read the result back only after zipClose, because that call writes the central directory.
 */
#include "zip/zip_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "base/logging.h"
#include "zip/test/archive_checker.h"

namespace mav_zip {
namespace internal {
namespace {

using mav_base::FilePath;
using mav_base::Time;
using mav_base::TimeDelta;
using mav_base::test::TempTree;

TEST(ZipInternalTest, CompressionMethodByFinalExtension) {
  const char* const kStoredExtensions[] = {
      "3g2", "3gp",  "7z",   "7zip", "aac",  "avi",  "bz",  "bz2", "crx", "gif",
      "gz",  "jar",  "jpeg", "jpg",  "lz",   "m2v",  "m4p", "m4v", "mng", "mov",
      "mp2", "mp3",  "mp4",  "mpe",  "mpeg", "mpg",  "mpv", "ogg", "ogv", "png",
      "qt",  "rar",  "taz",  "tb2",  "tbz",  "tbz2", "tgz", "tlz", "tz",  "tz2",
      "vob", "webm", "wma",  "wmv",  "xz",   "z",    "zip",
  };
  // Guards the table itself: a lost comma would join two neighbouring literals into one string,
  // and two extensions would silently go unchecked.
  ASSERT_EQ(std::size(kStoredExtensions), 47u);
  for (const char* extension : kStoredExtensions) {
    EXPECT_EQ(GetCompressionMethod(FilePath(std::string("f.") + extension)),
              kStored)
        << extension;
    // The loop below raises the whole path, so "dir/F.mp4" is tried as "DIR/F.MP4". This shows
    // that matching ignores case and that a directory part does no harm.
    std::string upper = std::string("dir/F.") + extension;
    for (char& c : upper)
      c = static_cast<char>(toupper(c));
    EXPECT_EQ(GetCompressionMethod(FilePath(upper)), kStored) << upper;
  }

  // Only the last extension of the last path component counts: "archive.tar.gz" is judged by "gz",
  // "a.mp4.txt" by "txt". A bare "mp4", the leading dot of ".zip" and the directory in
  // "dir.zip/file" give no extension, so those are deflated.
  const struct {
    const char* path;
    Compression expected;
  } kCases[] = {
      {"movie.MP4", kStored},   {"archive.tar.gz", kStored},
      {"noext", kDeflated},     {"log.txt", kDeflated},
      {"mp4", kDeflated},       {"a.mp4.txt", kDeflated},
      {".zip", kDeflated},      {"dir.zip/file", kDeflated},
      {"trailing.", kDeflated}, {"x.mp4x", kDeflated},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(GetCompressionMethod(FilePath(c.path)), c.expected) << c.path;
}

TEST(ZipInternalTest, DosDateFieldsInUtc) {
  // Months count from 0, so June is 5, while days count from 1 and the year is written in full.
  // Times before 1980 do not fit the DOS format and give all zeros, even one second before the
  // limit.
  const struct {
    time_t unix_seconds;
    unsigned sec, min, hour, mday, mon, year;
  } kCases[] = {
      {1623764730, 30, 45, 13, 15, 5, 2021},  // 2021-06-15 13:45:30
      {315532800, 0, 0, 0, 1, 0, 1980},       // 1980-01-01, the first day
      {315532799, 0, 0, 0, 0, 0, 0},          // one second before
      {173000000, 0, 0, 0, 0, 0, 0},          // 1975
      {951782400, 0, 0, 0, 29, 1, 2000},      // a leap day
  };
  for (const auto& c : kCases) {
    const zip_fileinfo info =
        TimeToZipFileInfo(Time::FromTimeT(c.unix_seconds));
    EXPECT_EQ(info.tmz_date.tm_sec, c.sec) << c.unix_seconds;
    EXPECT_EQ(info.tmz_date.tm_min, c.min) << c.unix_seconds;
    EXPECT_EQ(info.tmz_date.tm_hour, c.hour) << c.unix_seconds;
    EXPECT_EQ(info.tmz_date.tm_mday, c.mday) << c.unix_seconds;
    EXPECT_EQ(info.tmz_date.tm_mon, c.mon) << c.unix_seconds;
    EXPECT_EQ(info.tmz_date.tm_year, c.year) << c.unix_seconds;
    // minizip builds the entry's date from tmz_date only while dosDate is zero; any other value
    // here would override the fields checked above.
    EXPECT_EQ(info.dosDate, 0u);
  }
}

TEST(ZipInternalTest, DescriptorHandleLeavesTheDescriptorOpen) {
  TempTree tree;
  const FilePath path = tree.Path("fd.zip");
  const int fd = open(path.value().c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  zipFile zip_file = OpenFdForZipping(fd, APPEND_STATUS_CREATE);
  ASSERT_NE(zip_file, nullptr);
  ASSERT_TRUE(
      ZipOpenNewFileInZip(zip_file, "entry.txt", Time::Now(), kDeflated));
  ASSERT_EQ(zipWriteInFileInZip(zip_file, "hello", 5), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip_file), ZIP_OK);
  ASSERT_EQ(zipClose(zip_file, nullptr), ZIP_OK);
  // F_GETFD fails with -1 on a closed descriptor, so this must run after zipClose and before the
  // close below. It shows that the caller still owns fd.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  close(fd);

  std::vector<test::Entry> entries;
  ASSERT_TRUE(test::ReadWithPython(path, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "entry.txt");
  EXPECT_EQ(entries[0].crc, test::Crc("hello"));

  // A descriptor that cannot be duplicated gives no handle.
  EXPECT_EQ(OpenFdForZipping(-5, APPEND_STATUS_CREATE), nullptr);
}

TEST(ZipInternalTest, FileHandleCreatesTheArchive) {
  TempTree tree;
  const FilePath path = tree.Path("named.zip");
  zipFile zip_file = OpenForZipping(path.value(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip_file, nullptr);
  // The trailing slash marks a directory entry, which is opened and closed with no data written.
  ASSERT_TRUE(ZipOpenNewFileInZip(zip_file, "dir/", Time::Now(), kDeflated));
  ASSERT_EQ(zipCloseFileInZip(zip_file), ZIP_OK);
  ASSERT_EQ(zipClose(zip_file, nullptr), ZIP_OK);
  EXPECT_TRUE(test::UnzipTestAccepts(path));
  EXPECT_EQ(
      OpenForZipping(tree.Path("no/dir.zip").value(), APPEND_STATUS_CREATE),
      nullptr);
}

TEST(ZipInternalTest, RedactHidesPathsUnlessInformationIsLogged) {
  // The minimum level is shared by the whole process, so it is put back at the end. The loop uses
  // EXPECT rather than ASSERT, so a mismatch does not return early and skip that step.
  const int old_level = mav_logging::GetMinLogLevel();
  const FilePath path("secret/dir");
  const struct {
    int min_level;
    const char* expected;
  } kCases[] = {
      {mav_logging::LOG_INFO, "'secret/dir'"},
      {mav_logging::LOG_WARNING, "(redacted)"},
      {mav_logging::LOG_ERROR, "(redacted)"},
  };
  for (const auto& c : kCases) {
    mav_logging::SetMinLogLevel(c.min_level);
    std::ostringstream out;
    out << Redact(path);
    EXPECT_EQ(out.str(), c.expected) << c.min_level;
  }
  mav_logging::SetMinLogLevel(old_level);
}

}  // namespace
}  // namespace internal
}  // namespace mav_zip
