// The replacement of the object file (platform/files.h) against what stands
// at its name when the new file is put in place: whatever it is, the name
// ends up naming either the whole new file or what stood there before, and
// the directory holds nothing else. The host tests cover the same through the
// exports; here the name can change between the opening and the commit.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quilm::platform {
namespace {

namespace fs = std::filesystem;

const std::string kNew = "the bytes of the new object file";
const std::string kOld = "the bytes of an older object file";

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> Entries(const fs::path &where) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Replacement : public testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quilm-files-test-" + std::to_string(getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_F(Replacement, TheNameEndsWithTheNewFileOrWhatStoodThere) {
  // What the name holds when the writer opens, and what it is changed to
  // before the commit (by another process, say).
  enum class Before { Nothing, OldFile, OldFileWithSecondName };
  enum class AtCommit { Unchanged, Removed, Directory };
  struct Case {
    const char *what;
    Before before;
    AtCommit at_commit;
    bool placed;
  };
  const Case cases[] = {
      {"a new name", Before::Nothing, AtCommit::Unchanged, true},
      {"an older file", Before::OldFile, AtCommit::Unchanged, true},
      {"an older file with a second name", Before::OldFileWithSecondName, AtCommit::Unchanged, true},
      {"an older file removed meanwhile", Before::OldFile, AtCommit::Removed, true},
      {"a new name taken by a directory meanwhile", Before::Nothing, AtCommit::Directory, false},
      {"an older file become a directory", Before::OldFile, AtCommit::Directory, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path output = dir / "out.fc";
    const fs::path second = dir / "second-name.fc";
    if (c.before != Before::Nothing) Put(output, kOld);
    if (c.before == Before::OldFileWithSecondName) fs::create_hard_link(output, second);
    struct stat old_file {};
    const bool had_old = stat(output.c_str(), &old_file) == 0;

    OutputFile file(output.c_str());
    ASSERT_TRUE(file.Opened());
    file.Write(kNew.data(), kNew.size());
    if (c.at_commit == AtCommit::Removed || c.at_commit == AtCommit::Directory) fs::remove(output);
    if (c.at_commit == AtCommit::Directory) fs::create_directory(output);
    EXPECT_EQ(file.Commit(), c.placed);

    std::vector<std::string> expected{"out.fc"};
    if (c.before == Before::OldFileWithSecondName) expected.push_back("second-name.fc");
    EXPECT_EQ(Entries(dir), expected) << "something was left beside the object file";
    if (c.at_commit == AtCommit::Directory) {
      EXPECT_TRUE(fs::is_directory(output));
      EXPECT_TRUE(fs::is_empty(output));
      continue;
    }
    EXPECT_EQ(Read(output), kNew);
    struct stat new_file {};
    ASSERT_EQ(stat(output.c_str(), &new_file), 0);
    if (had_old) {
      EXPECT_NE(new_file.st_ino, old_file.st_ino) << "written in place";
    }
    if (c.before == Before::OldFileWithSecondName) {
      EXPECT_EQ(Read(second), kOld);
      struct stat kept {};
      ASSERT_EQ(stat(second.c_str(), &kept), 0);
      EXPECT_EQ(kept.st_nlink, 1u) << "the older file keeps a name it had no more";
    }
  }
}

} // namespace
} // namespace quilm::platform
