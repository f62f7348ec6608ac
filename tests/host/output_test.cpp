// The object file as a host and its other readers see it: an existing file
// keeps its bytes until a complete new one replaces it, whatever fails on the
// way; links, modes and open readers are respected; devices and FIFOs are
// written directly. Every case lists the directory: nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/host_fixture.h"

namespace quilm_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kMinimal = ".DEFINE F\r.CODE\rRET\r.END\r";
const std::string kBad = ".DEFINE F\r.CODE\rFOO\r.END\r";
// Its object file is longer than 64 bytes.
const std::string kLarge = ".DEFINE F\r.CODE\rCALL " + std::string(100, 'g') + "\rRET\r.END\r";
const std::string kOld = "the bytes of an older object file";

class AtomicOutput : public HostTest {
protected:
  AtomicOutput() : HostTest(true) {}
  void SetUp() override {
    HostTest::SetUp();
    dir = host.Scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    HostTest::TearDown();
    fs::remove_all(dir);
  }

  // One translation of `source` into `output`; the source file lives in its
  // own directory so that listing `dir` shows only what the writer left.
  int Translate(bool file_mode, const std::string &source, const fs::path &output) {
    host.Take_messages();
    int result = 0;
    if (file_mode) {
      const fs::path path = host.Scratch() / "atomic-source.mnc";
      std::ofstream(path, std::ios::binary) << source;
      Host::returned = false;
      result = host.compile_file(path.c_str(), output.c_str(), 0);
      Host::returned = true;
    } else {
      result = host.compile_buffer(source.c_str(), output.c_str(), 0);
    }
    host.Take_messages();
    return result;
  }
  std::string Object_of(const std::string &source) {
    const Translation t = host.Buffer(source, 0);
    EXPECT_EQ(t.result, 0);
    return t.object.value_or("");
  }
  static std::vector<std::string> Entries(const fs::path &where) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path dir;
};

TEST_F(AtomicOutput, FailedTranslationKeepsTheOldFile) {
  for (const bool file_mode : {false, true}) {
    SCOPED_TRACE(file_mode ? "file mode" : "buffer mode");
    const fs::path output = dir / "out.fc";
    Put(output, kOld);
    EXPECT_EQ(Translate(file_mode, kBad, output), 1);
    EXPECT_EQ(Read_file(output), kOld);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.fc"});
  }
}

TEST_F(AtomicOutput, WriteCutShortByTheFileSizeLimitKeepsTheOldFile) {
  const fs::path output = dir / "out.fc";
  const std::string small_object = Object_of(kMinimal);
  ASSERT_LT(small_object.size(), 64u);
  struct Outcome {
    int result;
    std::string bytes;
    std::vector<std::string> entries;
  };
  // Straight to the file, and through a symbolic link to it.
  const fs::path link = dir / "link.fc";
  std::vector<Outcome> got;
  {
    const FileSizeLimit limit(64); // the write fails with EFBIG instead
    ASSERT_TRUE(limit.Set());
    for (const bool through_link : {false, true}) {
      if (through_link) fs::create_symlink("out.fc", link);
      for (const bool file_mode : {false, true}) {
        for (const std::string *source : {&kLarge, &kMinimal}) {
          Put(output, kOld);
          const int result = Translate(file_mode, *source, through_link ? link : output);
          got.push_back({result, Read_file(output), Entries(dir)});
        }
      }
    }
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const bool fails = i % 2 == 0;
    EXPECT_EQ(got[i].result, fails ? 1 : 0);
    EXPECT_EQ(got[i].bytes, fails ? kOld : small_object);
    const std::vector<std::string> entries =
        i < 4 ? std::vector<std::string>{"out.fc"} : std::vector<std::string>{"link.fc", "out.fc"};
    EXPECT_EQ(got[i].entries, entries);
  }
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(AtomicOutput, ReaderOfTheOldFileKeepsItsBytes) {
  const fs::path output = dir / "out.fc";
  for (const bool file_mode : {false, true}) {
    SCOPED_TRACE(file_mode ? "file mode" : "buffer mode");
    Put(output, kOld);
    struct stat before {};
    ASSERT_EQ(stat(output.c_str(), &before), 0);
    std::ifstream reader(output, std::ios::binary);
    ASSERT_EQ(Translate(file_mode, kMinimal, output), 0);
    const std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, kOld) << "the open file changed under its reader";
    struct stat after {};
    ASSERT_EQ(stat(output.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(Read_file(output), Object_of(kMinimal));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.fc"});
  }
}

TEST_F(AtomicOutput, SymbolicLinkStaysAndItsTargetIsReplaced) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string expected = Object_of(kMinimal);
  struct Case {
    const char *what;
    fs::path link;
    fs::path target;
    std::string link_text; // what the link holds
  };
  const Case cases[] = {
      {"relative link", dir / "link.fc", elsewhere / "target.fc", "elsewhere/target.fc"},
      {"absolute link", dir / "absolute.fc", elsewhere / "target2.fc", (elsewhere / "target2.fc").string()},
      {"link to a link", dir / "chain.fc", elsewhere / "target.fc", "link.fc"},
  };
  for (const bool file_mode : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what + (file_mode ? " (file mode)"s : " (buffer mode)"s));
      fs::remove(c.link);
      fs::create_symlink(c.link_text, c.link);
      Put(c.target, kOld);
      EXPECT_EQ(Translate(file_mode, kBad, c.link), 1);
      EXPECT_EQ(Read_file(c.target), kOld);
      EXPECT_EQ(Translate(file_mode, kMinimal, c.link), 0);
      EXPECT_TRUE(fs::is_symlink(c.link)) << "the link was replaced";
      EXPECT_EQ(fs::read_symlink(c.link), c.link_text);
      EXPECT_EQ(Read_file(c.target), expected);
    }
  }
  // A dangling link: the file is made where the link points, as writing in
  // place would make it.
  fs::create_symlink("elsewhere/new.fc", dir / "dangling.fc");
  EXPECT_EQ(Translate(true, kMinimal, dir / "dangling.fc"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.fc"));
  EXPECT_EQ(Read_file(elsewhere / "new.fc"), expected);
  EXPECT_EQ(Entries(dir),
            (std::vector<std::string>{"absolute.fc", "chain.fc", "dangling.fc", "elsewhere", "link.fc"}));
  EXPECT_EQ(Entries(elsewhere), (std::vector<std::string>{"new.fc", "target.fc", "target2.fc"}));
}

TEST_F(AtomicOutput, ModeOfTheOldFileIsKeptAndANewOneFollowsTheUmask) {
  const auto mode_of = [](const fs::path &path) {
    struct stat information {};
    EXPECT_EQ(stat(path.c_str(), &information), 0);
    return information.st_mode & 07777;
  };
  const mode_t saved = umask(027);
  for (const bool file_mode : {false, true}) {
    SCOPED_TRACE(file_mode ? "file mode" : "buffer mode");
    const fs::path kept = dir / "kept.fc";
    Put(kept, kOld);
    ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
    EXPECT_EQ(Translate(file_mode, kMinimal, kept), 0);
    EXPECT_EQ(mode_of(kept), 0604u);
    const fs::path fresh = dir / "fresh.fc";
    fs::remove(fresh);
    EXPECT_EQ(Translate(file_mode, kMinimal, fresh), 0);
    EXPECT_EQ(mode_of(fresh), 0640u) << "0666 under the umask 027";
  }
  umask(saved);
}

// What the file system forbids stays forbidden, and what it allows stays
// allowed: a read-only file is not replaced (result 1, as opening it would
// fail), and a writable file in a read-only directory, where no new file can
// be made, is written in place. Root may write anything, so as root the cases
// run in a child process as an ordinary user.
TEST_F(AtomicOutput, PermissionsDecideAsForWritingInPlace) {
  char pattern[] = "/tmp/quilm-permissions-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path open_dir = pattern;
  const std::string expected = Object_of(kMinimal);
  const auto cases = [&]() -> int {
    int failures = 0;
    const fs::path read_only = open_dir / "read-only.fc";
    Put(read_only, kOld);
    chmod(read_only.c_str(), 0444);
    failures += host.compile_buffer(kMinimal.c_str(), read_only.c_str(), 0) != 1;
    failures += Read_file(read_only) != kOld;
    const fs::path closed_dir = open_dir / "closed";
    mkdir(closed_dir.c_str(), 0700);
    const fs::path writable = closed_dir / "writable.fc";
    Put(writable, kOld);
    chmod(closed_dir.c_str(), 0555);
    failures += host.compile_buffer(kMinimal.c_str(), writable.c_str(), 0) != 0;
    failures += Read_file(writable) != expected;
    chmod(closed_dir.c_str(), 0755);
    failures += Entries(closed_dir) != std::vector<std::string>{"writable.fc"};
    return failures;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(cases(), 0);
  } else {
    ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
      _exit(dropped ? std::min(cases(), 100) : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed in the child (101: could not drop root)";
  }
  host.Take_messages();
  fs::remove_all(open_dir);
}

TEST_F(AtomicOutput, DevicesAndFifosAreWrittenDirectly) {
  const std::string expected = Object_of(kMinimal);
  for (const bool file_mode : {false, true}) {
    SCOPED_TRACE(file_mode ? "file mode" : "buffer mode");
    EXPECT_EQ(Translate(file_mode, kMinimal, "/dev/null"), 0);
    EXPECT_EQ(Translate(file_mode, kMinimal, "/dev/full"), 1);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // A FIFO with a reader: the reader gets the bytes, the FIFO stays.
    const fs::path fifo = dir / "pipe.fc";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
      const int descriptor = open(fifo.c_str(), O_RDONLY);
      char buffer[256];
      for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
      close(descriptor);
    });
    EXPECT_EQ(Translate(file_mode, kMinimal, fifo), 0);
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"pipe.fc"});
  }
}

} // namespace
} // namespace quilm_test
