// The buffered song-file reader: 1024-byte blocks, one byte per request, read-ahead,
// and the exact end-of-file rule. Failures are recorded in LoadStatus, never raised.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::midifile {

constexpr int16_t BlockSize = 1024;

extern std::string SongFileName;
extern bool AtFileEnd;

bool FileExists(const std::string& name);
void OpenSongFile();
void ReadBlock();
uint8_t ReadFileByte();
std::string ReadFileText(int16_t n);
uint32_t ReadFileNumber(int16_t n);
void ReadFileBytes(uint8_t* dest, uint32_t n);
// The bytes the reader can still deliver; UINT64_MAX when the file cannot tell its size.
uint64_t SongBytesLeft();
// Closes the song file when a load stops before its end; the reader then counts as at end.
void CloseSongFile();

}  // namespace tonquil::midifile
