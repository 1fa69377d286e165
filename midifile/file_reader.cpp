// The buffered song-file reader: one forward pass in 1024-byte blocks.
#include "midifile/file_reader.h"

#include <algorithm>
#include <cstring>

#include "midifile/song_loader.h"
#include "platform/file_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"

namespace tonquil::midifile {

std::string SongFileName;
bool AtFileEnd = true;

namespace {
platform::FileHandle SongFile = platform::NoFile;
uint8_t BlockBuffer[BlockSize];
int16_t BlockCount = 0;
// Position of the next byte, counted from 1 as BlockBuffer's positions are: 1..BlockCount+1.
int16_t BlockPos = 1;

void CloseOpenFile() {
  platform::CloseFile(SongFile);
  SongFile = platform::NoFile;
}

// BlockPos has just moved past the block's last byte: a short block was the file's
// last, so the file ends now; a full one is followed at once by the next (read-ahead).
void AfterBlockUsedUp() {
  if (BlockCount < BlockSize) {
    AtFileEnd = true;
    CloseOpenFile();
  } else {
    ReadBlock();
  }
}
}  // namespace

bool FileExists(const std::string& name) { return platform::FileCanBeRead(name); }

void OpenSongFile() {
  if (sequencer::PlayMode.Dump) platform::WriteNoticeLine("Reading MIDI File: " + platform::ForStdout(SongFileName));
  AtFileEnd = false;
  CloseOpenFile();  // a file left open by an earlier load
  if (!FileExists(SongFileName)) {
    LoadStatus = 1;
    AtFileEnd = true;  // nothing to read: every request answers 0
    return;
  }
  SongFile = platform::OpenFileForReading(SongFileName);
  if (SongFile == platform::NoFile) platform::RunTimeError("cannot open the song file " + SongFileName);
  ReadBlock();
}

void ReadBlock() {
  long got = SongFile == platform::NoFile ? -1 : platform::ReadFileBlock(SongFile, BlockBuffer, BlockSize);
  BlockCount = static_cast<int16_t>(std::clamp<long>(got, 0, BlockSize));
  BlockPos = 1;
  if (got < 0) LoadStatus = 6;
  if (BlockCount == 0) {
    AtFileEnd = true;
    CloseOpenFile();
  }
}

uint8_t ReadFileByte() {
  if (AtFileEnd) {
    LoadStatus = 3;
    return 0;
  }
  uint8_t byte = BlockBuffer[BlockPos - 1];
  ++BlockPos;
  if (BlockPos > BlockCount) AfterBlockUsedUp();
  return byte;
}

std::string ReadFileText(int16_t n) {
  std::string text;
  for (int16_t i = 0; i < n; ++i) text.push_back(static_cast<char>(ReadFileByte()));
  return text;
}

uint32_t ReadFileNumber(int16_t n) {
  uint32_t value = 0;
  for (int16_t i = 0; i < n; ++i) value = value * 256u + ReadFileByte();
  return value;
}

// Byte for byte the same as n calls of ReadFileByte: the block's remainder, then what
// is still wanted in one read straight into dest, then the read-ahead block. Either
// way the file counts as ended once its last byte has been taken.
void ReadFileBytes(uint8_t* dest, uint32_t n) {
  uint32_t i = 0;
  while (i < n) {
    if (AtFileEnd) {
      std::memset(dest + i, 0, n - i);
      LoadStatus = 3;
      return;
    }
    uint32_t waiting = static_cast<uint32_t>(BlockCount - BlockPos + 1);
    uint32_t take = std::min(n - i, waiting);
    std::memcpy(dest + i, BlockBuffer + (BlockPos - 1), take);
    i += take;
    BlockPos = static_cast<int16_t>(BlockPos + static_cast<int16_t>(take));
    if (BlockPos <= BlockCount) continue;
    if (BlockCount < BlockSize || i == n) {
      AfterBlockUsedUp();
      continue;
    }
    const long wanted = static_cast<long>(n - i);
    const long got = platform::ReadFileBlock(SongFile, dest + i, wanted);
    if (got == wanted) {
      i = n;
      ReadBlock();
      continue;
    }
    // A short read is the file's end, as a short block is.
    if (got < 0) LoadStatus = 6;
    i += got > 0 ? static_cast<uint32_t>(got) : 0;
    AtFileEnd = true;
    CloseOpenFile();
  }
}

uint64_t SongBytesLeft() {
  if (AtFileEnd) return 0;
  int64_t unread = platform::FileBytesLeft(SongFile);
  if (unread < 0) return UINT64_MAX;
  return static_cast<uint64_t>(unread) + static_cast<uint64_t>(BlockCount - BlockPos + 1);
}

void CloseSongFile() {
  CloseOpenFile();
  AtFileEnd = true;
}

}  // namespace tonquil::midifile
