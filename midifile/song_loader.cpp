// The Standard MIDI File loader.
#include "midifile/song_loader.h"

#include "midifile/file_reader.h"

namespace tonquil::midifile {

int16_t LoadStatus = 0;
int16_t FileFormat = 0;
int16_t TrackCount = 0;
int16_t Division = 0;
bool MetricalTiming = false;
uint32_t TrackLength = 0;

// STUB
int16_t LoadSong(std::string& name) {
  if (!FileExists(name)) name += ".mff";
  LoadStatus = FileExists(name) ? 0 : 1;
  return LoadStatus;
}
std::string StatusText(int16_t code) { return code == 0 ? "No error" : code == 1 ? "File not found" : "Unknown error #" + std::to_string(code); }

}  // namespace tonquil::midifile
namespace tonquil::midifile { void ResetSongMemoryMark() {} }  // STUB
