// The buffered song-file reader.
#include "midifile/file_reader.h"

#include "platform/file_access.h"

namespace tonquil::midifile {

std::string SongFileName;
bool AtFileEnd = true;

// STUB
bool FileExists(const std::string& name) { return platform::FileCanBeRead(name); }
void OpenSongFile() {}
void ReadBlock() {}
uint8_t ReadFileByte() { return 0; }
std::string ReadFileText(int16_t n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), '\0'); }
uint32_t ReadFileNumber(int16_t n) { (void)n; return 0; }
void ReadFileBytes(uint8_t* dest, uint32_t n) { for (uint32_t i = 0; i < n; ++i) dest[i] = 0; }

}  // namespace tonquil::midifile
