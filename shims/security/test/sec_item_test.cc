/*
 * Runs the item calls against real files, with the sandbox root pointed at the fixture's own tree
 * for each test and cleared afterwards. The tests check status codes and stored bytes through the
 * public calls, and look at the folder directly for file modes, names and counts.
 */
#include "shims/security/sec_item.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "shims/foundation/ns_path_utilities.h"

namespace zy_shim {
namespace {

class SecItemTest : public testing::Test {
 protected:
  void SetUp() override { SetSandboxRoot(tree_.root().value()); }
  void TearDown() override { SetSandboxRoot(std::string()); }

  // Lists full paths of the entries not starting with a dot, which leaves out ".", ".." and the
  // ".tmp-" files. A folder that cannot be opened gives an empty list.
  std::vector<std::string> ItemFiles() {
    std::vector<std::string> names;
    DIR* dir = opendir(SecKeychainFolderPath().c_str());
    if (!dir)
      return names;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.')
        names.push_back(SecKeychainFolderPath() + "/" + e->d_name);
    }
    closedir(dir);
    return names;
  }

  mav_base::test::TempTree tree_;
};

TEST_F(SecItemTest, AddCopyUpdateDeleteByServiceAndAccount) {
  const SecGenericPasswordQuery a{"svc", "alice"};
  const SecGenericPasswordQuery b{"svc", "bob"};
  // Same bytes joined, other split: a separate item.
  const SecGenericPasswordQuery a_split{"svca", "lice"};
  std::string data;
  EXPECT_EQ(errSecItemNotFound, SecItemCopyMatching(a, &data));
  EXPECT_EQ(errSecItemNotFound, SecItemUpdate(a, "x"));
  EXPECT_EQ(errSecItemNotFound, SecItemDelete(a));

  // The explicit length of 9 (three raw bytes plus "secret") keeps the leading NUL from ending the
  // string.
  const std::string binary("\0\xff\x01secret", 9);
  EXPECT_EQ(errSecSuccess, SecItemAdd(a, binary));
  // The refused add must not touch the stored value: the copy below still expects `binary`.
  EXPECT_EQ(errSecDuplicateItem, SecItemAdd(a, "other"));
  EXPECT_EQ(errSecSuccess, SecItemAdd(b, "bee"));
  EXPECT_EQ(errSecItemNotFound, SecItemCopyMatching(a_split, &data));
  ASSERT_EQ(errSecSuccess, SecItemCopyMatching(a, &data));
  EXPECT_EQ(binary, data);

  // Empty data is a value, not absence, so the next copy succeeds and returns "".
  EXPECT_EQ(errSecSuccess, SecItemUpdate(a, ""));
  ASSERT_EQ(errSecSuccess, SecItemCopyMatching(a, &data));
  EXPECT_EQ("", data);
  EXPECT_EQ(errSecSuccess, SecItemDelete(a));
  EXPECT_EQ(errSecItemNotFound, SecItemCopyMatching(a, &data));
  ASSERT_EQ(errSecSuccess, SecItemCopyMatching(b, &data));
  EXPECT_EQ("bee", data);

  for (const auto& bad :
       {SecGenericPasswordQuery{"", "x"}, SecGenericPasswordQuery{"x", ""}}) {
    EXPECT_EQ(errSecParam, SecItemAdd(bad, "x"));
    EXPECT_EQ(errSecParam, SecItemCopyMatching(bad, &data));
  }
}

TEST_F(SecItemTest, ItemsAreOwnerOnlyAndNamedByDigest) {
  // Used as path text, these attributes would lead out of the folder.
  const SecGenericPasswordQuery q{"../../etc", "/passwd"};
  ASSERT_EQ(errSecSuccess, SecItemAdd(q, "v"));
  struct stat st;
  ASSERT_EQ(0, stat(SecKeychainFolderPath().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  const auto files = ItemFiles();
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(std::string::npos, files[0].find("etc"));
  ASSERT_EQ(0, stat(files[0].c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // An update keeps the mode.
  ASSERT_EQ(errSecSuccess, SecItemUpdate(q, "w"));
  // The update swapped in a new file under the same name, so the mode has to be read again.
  ASSERT_EQ(0, stat(files[0].c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(SecItemTest, RacingAddsLeaveOneWinner) {
  const SecGenericPasswordQuery q{"svc", "raced"};
  constexpr int kThreads = 8;
  // Sized up front so that each thread writes its own element and needs no lock.
  std::vector<OSStatus> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop goes on changing it; the references stay valid
    // since the threads are joined below.
    threads.emplace_back([&results, &q, i] {
      results[i] = SecItemAdd(q, "value" + std::to_string(i));
    });
  }
  for (auto& t : threads)
    t.join();
  int winners = 0;
  for (OSStatus s : results) {
    EXPECT_TRUE(s == errSecSuccess || s == errSecDuplicateItem) << s;
    // The comparison adds 1 for a success and 0 for a duplicate.
    winners += s == errSecSuccess;
  }
  EXPECT_EQ(1, winners);
  EXPECT_EQ(1u, ItemFiles().size());  // No temporary file is left behind.
}

}  // namespace
}  // namespace zy_shim
