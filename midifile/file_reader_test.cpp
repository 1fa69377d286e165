// The buffered reader: block boundaries, the end-of-file rule, numbers, texts and failures.
#include "midifile/file_reader.h"

#include <gtest/gtest.h>

#include "midifile/loading_test_fixture.h"
#include "sequencer/run_mode.h"
#include "tests/test_support.h"

namespace tonquil::midifile {
namespace {

using test::Bytes;

// The bytes start 3, 10, 17 and take 256 different values before repeating, so a dropped or
// doubled byte shifts the sequence and shows up in a comparison.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  return b;
}

class FileReader : public LoadingTest {
 protected:
  // OpenSongFile already reads the first block, so a simulated read failure must be set up before
  // this call. It does not reset LoadStatus; tests that open several files do that themselves.
  void Open(const std::string& name, const Bytes& bytes) {
    SongFileName = test::WriteTempFile(name, bytes);
    OpenSongFile();
  }
};

// AtFileEnd turns true exactly when the last byte is handed out; the request after it answers 0 with status 3.
TEST_F(FileReader, EndOfFileFallsOnTheLastByteWhateverTheBlockBoundary) {
  // The sizes lie on both sides of the 1024-byte block. At 1024 and 2048 the last block is full,
  // and only the empty read-ahead that follows its last byte reveals the end.
  for (std::size_t size : {std::size_t{1}, std::size_t{1000}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
                           std::size_t{2048}}) {
    SCOPED_TRACE(size);
    LoadStatus = 0;
    Bytes content = Pattern(size);
    Open("blocks.bin", content);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_FALSE(AtFileEnd) << "before byte " << i;
      ASSERT_EQ(ReadFileByte(), content[i]) << "byte " << i;
    }
    EXPECT_TRUE(AtFileEnd);
    EXPECT_EQ(LoadStatus, 0);
    EXPECT_EQ(ReadFileByte(), 0);
    EXPECT_EQ(LoadStatus, 3);
  }
}

TEST_F(FileReader, EmptyFileIsAtEndOnceOpened) {
  Open("empty.bin", Bytes{});
  EXPECT_TRUE(AtFileEnd);
  // A first read of 0 bytes ends the file without an error; only a negative result sets status 6.
  EXPECT_EQ(LoadStatus, 0);
  EXPECT_EQ(ReadFileByte(), 0);
  EXPECT_EQ(LoadStatus, 3);
}

// ReadFileBytes copies whole block remainders; it must hand out what single-byte reads would.
TEST_F(FileReader, ReadFileBytesMatchesSingleByteReadsAcrossBlocks) {
  Bytes content = Pattern(2600);
  Open("bytes.bin", content);
  Bytes got;
  // 3 + 1021 ends exactly on the first block boundary, and 1 moves into the second block. 1500
  // then takes that block's remaining 1023 bytes, reads 477 straight from the file and buffers the
  // last 75.
  for (uint32_t n : {0u, 3u, 1021u, 1u, 1500u}) {
    Bytes part(n, 0xEE);
    ReadFileBytes(part.data(), n);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(LoadStatus, 0);
  EXPECT_FALSE(AtFileEnd);
  Bytes tail(80, 0xEE);  // 75 bytes remain; the last 5 come out as 0 with status 3
  ReadFileBytes(tail.data(), 80);
  got.insert(got.end(), tail.begin(), tail.begin() + 75);
  EXPECT_EQ(got, content);
  EXPECT_EQ(Bytes(tail.begin() + 75, tail.end()), Bytes(5, 0));
  EXPECT_TRUE(AtFileEnd);
  EXPECT_EQ(LoadStatus, 3);
}

TEST_F(FileReader, ReadFileNumberIsBigEndianUnsigned) {
  struct Case {
    Bytes bytes;
    int16_t n;
    uint32_t value;
  };
  // Each positive n equals the number of bytes in its file, so the read also reaches the end. 0x80
  // 0x00 must give 32768, with no sign extension.
  const Case cases[] = {
      {{0x01, 0xE0}, 2, 480},
      {{0x00, 0x00, 0x00, 0x06}, 4, 6},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, 4294967295u},
      {{0x80, 0x00}, 2, 32768},
      {{0x42}, 0, 0},
      {{0x42}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " value=" << c.value);
    LoadStatus = 0;
    Open("number.bin", c.bytes);
    EXPECT_EQ(ReadFileNumber(c.n), c.value);
    EXPECT_EQ(LoadStatus, 0);
    // n <= 0 reads nothing: the byte is still there.
    EXPECT_EQ(AtFileEnd, c.n > 0);
  }
}

TEST_F(FileReader, ReadFileTextPastTheEndPadsWithZeroCharacters) {
  Open("text.bin", Bytes{'A', 'B'});
  std::string text = ReadFileText(4);
  // The explicit length keeps the two zero characters, at which a plain literal would be cut off.
  EXPECT_EQ(text, std::string("AB\0\0", 4));
  EXPECT_EQ(LoadStatus, 3);
  EXPECT_EQ(ReadFileText(0), "");
}

TEST_F(FileReader, FileExistsOnlyForReadableFiles) {
  std::string file = test::WriteTempFile("exists.mid", Bytes{1});
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(file + ".missing"));
  EXPECT_FALSE(FileExists(test::TempDir()));  // a directory is no song
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(console_, "");
}

TEST_F(FileReader, OpeningAMissingFileGivesStatusOneAndNothingToRead) {
  SongFileName = test::TempDir() + "/no-such-song.mid";
  OpenSongFile();
  // The status is checked before the read below, which replaces 1 with 3.
  EXPECT_EQ(LoadStatus, 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(ReadFileByte(), 0);
}

TEST_F(FileReader, DumpModeNamesTheFileItOpens) {
  sequencer::SetDumpMode(true);
  Open("dumped.mid", Bytes{1, 2});
  EXPECT_EQ(out_, "Reading MIDI File: " + SongFileName + "\n");
  out_.clear();
  // Clearing all flags turns dump mode off again, so the second half shows that report mode alone
  // does not print the line.
  sequencer::PlayMode = sequencer::PlayModeFlags{};
  sequencer::SetReportMode(true);
  Open("reported.mid", Bytes{1, 2});
  EXPECT_EQ(out_, "");
}

// A request far past the block goes straight to the file: ending on its last byte ends
// the file at once, asking past it fills the rest with 0 and sets status 3.
TEST_F(FileReader, ALongRequestEndsTheFileWhereItsBytesEnd) {
  const Bytes content = Pattern(3000);
  // After the 10-byte head, 1014 bytes wait in the block and 1976 in the file. 2000 takes 986 of
  // those directly; 2990 takes all of them, and the empty read-ahead ends the file; 3500 wants
  // 2486, gets 1976, and the last 510 bytes become 0.
  struct {
    uint32_t n;
    uint32_t from_file;
    int16_t status;
  } cases[] = {{2000, 2000, 0}, {2990, 2990, 0}, {3500, 2990, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    LoadStatus = 0;
    Open("long.bin", content);
    Bytes head(10);
    ReadFileBytes(head.data(), 10);
    Bytes got(c.n, 0xEE);
    ReadFileBytes(got.data(), c.n);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + c.from_file),
              Bytes(content.begin() + 10, content.begin() + 10 + c.from_file));
    EXPECT_EQ(Bytes(got.begin() + c.from_file, got.end()), Bytes(c.n - c.from_file, 0));
    EXPECT_EQ(AtFileEnd, c.from_file == 2990);
    EXPECT_EQ(LoadStatus, c.status);
  }
}

TEST_F(FileReader, FailedFirstBlockIsStatusSixThenEveryByteIsThree) {
  platform::FailBlockReadForTest(0);
  Open("fail-first.bin", Pattern(100));
  EXPECT_EQ(LoadStatus, 6);
  EXPECT_TRUE(AtFileEnd);
  EXPECT_EQ(ReadFileByte(), 0);
  EXPECT_EQ(LoadStatus, 3);
}

TEST_F(FileReader, FailedReadAheadEndsTheFileAtTheBlockBoundary) {
  Bytes content = Pattern(2048);
  // The failing read is the read-ahead set off by taking byte 1024. That same request therefore
  // delivers its full block of good bytes and still leaves status 6.
  platform::FailBlockReadForTest(1);
  Open("fail-second.bin", content);
  Bytes first(1024);
  ReadFileBytes(first.data(), 1024);
  EXPECT_EQ(first, Bytes(content.begin(), content.begin() + 1024));
  EXPECT_EQ(LoadStatus, 6);
  EXPECT_TRUE(AtFileEnd);
  EXPECT_EQ(ReadFileByte(), 0);
  EXPECT_EQ(LoadStatus, 3);
}

}  // namespace
}  // namespace tonquil::midifile
