/*
 * Checks how ZyCAudioFileExtensionRepairer gives an extensionless music file a path ending in .mp3
 * by linking to it from another folder, and when it leaves the path alone. The tests build real
 * files and symbolic links in a temporary tree, ask for RepairedFilePath, and read the content
 * back through the result. Link lifetime is the other half: a link goes when its last repairer is
 * destroyed or when the raw path changes, and the music file itself stays.
 */
#include "audio/bgm/zyc_audio_file_extension_repairer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "base/md5.h"
#include "testing/peer_process.h"

namespace mavel {
namespace audio {
namespace {

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// lstat does not follow links, so a link left behind counts as existing even when its target is
// gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class ZyCAudioFileExtensionRepairerTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return tree_.WriteFile(name, bytes).value();
  }
  std::string Path(const std::string& name) { return tree_.Path(name).value(); }
  mav_base::test::TempTree tree_;
};

TEST_F(ZyCAudioFileExtensionRepairerTest,
       ExtensionlessFileIsLinkedInPrivateFolderUntilRepairerGoes) {
  const std::string raw = Write("music/song", "abc");
  // Declared outside the block so that the path can still be checked after the repairer is
  // destroyed.
  std::string link;
  {
    ZyCAudioFileExtensionRepairer repairer(raw);
    link = repairer.RepairedFilePath();
    EXPECT_NE(link, raw);
    EXPECT_EQ(repairer.RepairedFilePath(), link);
    EXPECT_TRUE(EndsWith(link, "_song_nv_link.mp3")) << link;
    // The link name carries the MD5 of the raw path, which keeps files with equal names in
    // different folders apart.
    EXPECT_NE(link.find(mav_base::MD5String(raw)), std::string::npos);
    const std::string folder =
        ZyCAudioFileExtensionRepairer::ProcessLinkFolder();
    ASSERT_FALSE(folder.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(link.rfind(folder + "/", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must grant access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(mav_testing::ReadFile(link), "abc");
  }
  EXPECT_FALSE(Exists(link));
  EXPECT_TRUE(Exists(raw));
}

TEST_F(ZyCAudioFileExtensionRepairerTest, KeepsPathsThatNeedNoRepair) {
  const std::string with_ext = Write("a.mp3", "x");
  // Covers a name that already has an extension, an empty path, two URLs, a relative path and an
  // absolute path with no file behind it. Each must come back unchanged with no link recorded.
  const struct {
    std::string path;
  } kCases[] = {{with_ext},           {""},
                {"http://host/song"}, {"https://h/s"},
                {"relative/song"},    {Path("missing")}};
  for (const auto& c : kCases) {
    ZyCAudioFileExtensionRepairer repairer(c.path);
    EXPECT_EQ(repairer.RepairedFilePath(), c.path);
    EXPECT_TRUE(repairer.hard_link_file_path().empty());
  }
}

TEST_F(ZyCAudioFileExtensionRepairerTest, SymbolicLinks) {
  const std::string bare_target = Write("t/bare", "bare");
  const std::string ext_target = Write("t/real.wav", "wav");
  struct Case {
    const char* link_name;
    std::string target;
    bool linked;  // Repaired through a link to the target.
  };
  // Only a bare link name with a bare absolute target is repaired. An extension on either the link
  // or its target is enough to keep the path. The last target leads from l/ to the same file as
  // the first, but it is written as a relative path and is left alone.
  const Case kCases[] = {
      {"l/nolink_bare", bare_target, true},
      {"l/nolink_ext", ext_target, false},
      {"l/with_ext.mp3", bare_target, false},
      {"l/relative", "../t/bare", false},
  };
  // symlink does not create parent folders, so l has to exist before the loop.
  ASSERT_EQ(mkdir(Path("l").c_str(), 0755), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.link_name);
    const std::string link_path = Path(c.link_name);
    ASSERT_EQ(symlink(c.target.c_str(), link_path.c_str()), 0);
    ZyCAudioFileExtensionRepairer repairer(link_path);
    const std::string repaired = repairer.RepairedFilePath();
    if (c.linked) {
      EXPECT_NE(repaired, link_path);
      EXPECT_TRUE(EndsWith(repaired, "_bare_nv_link.mp3")) << repaired;
      EXPECT_EQ(mav_testing::ReadFile(repaired), "bare");
    } else {
      EXPECT_EQ(repaired, link_path);
    }
  }
}

TEST_F(ZyCAudioFileExtensionRepairerTest,
       SameNamedFilesInTwoFoldersKeepTheirOwnLinks) {
  const std::string first = Write("one/song", "first");
  const std::string second = Write("two/song", "second");
  auto a = std::make_unique<ZyCAudioFileExtensionRepairer>(first);
  auto b = std::make_unique<ZyCAudioFileExtensionRepairer>(second);
  const std::string link_a = a->RepairedFilePath();
  const std::string link_b = b->RepairedFilePath();
  EXPECT_NE(link_a, link_b);
  EXPECT_EQ(mav_testing::ReadFile(link_a), "first");
  EXPECT_EQ(mav_testing::ReadFile(link_b), "second");
  // Removing the first link must leave the second one readable, although both files are called
  // "song".
  a.reset();
  EXPECT_FALSE(Exists(link_a));
  EXPECT_EQ(mav_testing::ReadFile(link_b), "second");
  b.reset();
  EXPECT_FALSE(Exists(link_b));
}

TEST_F(ZyCAudioFileExtensionRepairerTest, SameFileTwiceSharesOneLink) {
  const std::string raw = Write("song", "s");
  auto a = std::make_unique<ZyCAudioFileExtensionRepairer>(raw);
  auto b = std::make_unique<ZyCAudioFileExtensionRepairer>(raw);
  const std::string link = a->RepairedFilePath();
  EXPECT_EQ(b->RepairedFilePath(), link);
  // Both repairers rely on the same link, so it has to outlive the first of them and go only with
  // the last.
  a.reset();
  EXPECT_EQ(mav_testing::ReadFile(link), "s");
  b.reset();
  EXPECT_FALSE(Exists(link));
}

TEST_F(ZyCAudioFileExtensionRepairerTest, NewRawPathDropsTheLink) {
  const std::string one = Write("one", "1");
  const std::string two = Write("two", "2");
  ZyCAudioFileExtensionRepairer repairer(one);
  const std::string link_one = repairer.RepairedFilePath();
  // Setting the same path again must keep the link, since callers may still hold its path; only a
  // different path drops it.
  repairer.SetRawFilePath(one);
  EXPECT_TRUE(Exists(link_one));
  repairer.SetRawFilePath(two);
  EXPECT_FALSE(Exists(link_one));
  EXPECT_EQ(mav_testing::ReadFile(repairer.RepairedFilePath()), "2");
}

TEST_F(ZyCAudioFileExtensionRepairerTest,
       LinkFolderOnAnotherFileSystemGetsSymbolicLink) {
  struct stat tmp_st, shm_st;
  // A hard link cannot cross file systems, so the case needs two different device numbers and is
  // skipped when the folders share one.
  if (stat(tree_.Path("").value().c_str(), &tmp_st) != 0 ||
      stat("/dev/shm", &shm_st) != 0 || tmp_st.st_dev == shm_st.st_dev) {
    GTEST_SKIP() << "no second file system (/dev/shm) beside the temp folder";
  }
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/dev/shm/music-links-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string raw = Write("far/song", "far");
  std::string link;
  {
    ZyCAudioFileExtensionRepairer repairer(raw, folder);
    link = repairer.RepairedFilePath();
    EXPECT_NE(link, raw);
    struct stat st;
    // stat would follow the link and describe the music file, so only lstat can show that the
    // entry is symbolic.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(mav_testing::ReadFile(link), "far");
  }
  EXPECT_FALSE(Exists(link));
  // rmdir removes only an empty folder, so it comes after the repairer has taken its link away.
  rmdir(folder.c_str());
}

TEST_F(ZyCAudioFileExtensionRepairerTest, OtherLinkFailureKeepsRawPath) {
  const std::string raw = Write("song", "s");
  // The link folder does not exist, so linking fails for a reason other than crossing file
  // systems. The repairer then falls back to the raw path and records no link.
  ZyCAudioFileExtensionRepairer repairer(raw, Path("no/such/folder"));
  EXPECT_EQ(repairer.RepairedFilePath(), raw);
  EXPECT_TRUE(repairer.hard_link_file_path().empty());
}

}  // namespace
}  // namespace audio
}  // namespace mavel
