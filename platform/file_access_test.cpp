// Files: which names are songs, block reads and their failure double, the name split.
#include "platform/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace tonquil::platform {
namespace {

TEST(FileAccess, OnlyAReadableRegularFileCanBeRead) {
  std::string song = test::WriteTempFile("files/song.mid", test::Bytes{'M', 'T', 'h', 'd'});
  std::string empty = test::WriteTempFile("files/empty.mid", test::Bytes{});
  std::string dir = test::TempDir() + "/files/folder.mid";
  ::mkdir(dir.c_str(), 0755);
  std::string fifo = test::TempDir() + "/files/fifo.mid";
  ::mkfifo(fifo.c_str(), 0644);  // opening it must not wait for a writer
  struct {
    std::string name;
    bool readable;
  } cases[] = {
      {song, true},
      {empty, true},  // an empty file is read; the loader judges it
      {dir, false},
      {fifo, false},
      {test::TempDir() + "/files/missing.mid", false},
      {"", false},
      {"/proc/self/mem", false},  // opens, but a read fails
      {"/dev/null", false},       // a device is no song
  };
  for (const auto& c : cases) EXPECT_EQ(FileCanBeRead(c.name), c.readable) << c.name;
}

// Root reads every file, so the check runs as an unprivileged user (in a child, when
// the tests run as root), on files in a folder that user may enter.
TEST(FileAccess, UnreadableFileIsNoSong) {
  std::string dir = (std::filesystem::temp_directory_path() / "tonquil-perm-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  ::chmod(dir.c_str(), 0755);
  std::string open_song = dir + "/open.mid", locked_song = dir + "/locked.mid";
  for (const std::string& path : {open_song, locked_song}) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "MThd", 4), 4);
    ::close(fd);
  }
  ::chmod(locked_song.c_str(), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
    _exit(FileCanBeRead(open_song) && !FileCanBeRead(locked_song) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the locked file was taken for a song, or the open one was not";
}

TEST(FileAccess, BlocksUntilTheEndAndAFailingReadOnRequest) {
  test::Bytes data(2500);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  std::string path = test::WriteTempFile("files/blocks.bin", data);
  struct {
    int fail_at;  // -1: none
    long results[4];
  } cases[] = {
      {-1, {1024, 1024, 452, 0}},
      {1, {1024, -1, 1024, 452}},
  };  // the failing read consumes nothing
  for (const auto& c : cases) {
    FileHandle f = OpenFileForReading(path);
    ASSERT_NE(f, NoFile);
    FailBlockReadForTest(c.fail_at);
    uint8_t block[1024];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFileBlock(f, block, 1024), c.results[i]) << "read " << i;
    CloseFile(f);
  }
  FileHandle f = OpenFileForReading(path);
  uint8_t block[1024];
  ReadFileBlock(f, block, 1024);
  ReadFileBlock(f, block, 1024);
  EXPECT_EQ(block[0], static_cast<uint8_t>(1024 % 256)) << "blocks follow each other";
  CloseFile(f);
  FailBlockReadForTest(-1);
}

TEST(FileAccess, SplitFileName) {
  struct {
    const char* name;
    const char* directory;
    const char* base;
    const char* extension;
  } cases[] = {
      {"a/b/SONG.MID", "a/b/", "SONG", ".MID"},
      {"A.B.MID", "", "A", ".B.MID"},
      {"song", "", "song", ""},
      {"dir.v2/song", "dir.v2/", "song", ""},  // a dot in a folder is no extension
      {"/abs/x.mid", "/abs/", "x", ".mid"},
      {"dir/", "dir/", "", ""},
      {".hidden", "", "", ".hidden"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    FileNameParts p = SplitFileName(c.name);
    EXPECT_EQ(p.directory, c.directory) << c.name;
    EXPECT_EQ(p.base, c.base) << c.name;
    EXPECT_EQ(p.extension, c.extension) << c.name;
  }
}

}  // namespace
}  // namespace tonquil::platform
