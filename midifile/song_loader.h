// The Standard MIDI File loader: header, track chunks into song memory, the status code.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::midifile {

extern int16_t LoadStatus;
// Added to a song's name that cannot be read as it is.
constexpr const char* DefaultExtension = ".mff";
extern int16_t FileFormat;
extern int16_t TrackCount;
extern int16_t Division;
extern bool MetricalTiming;
extern uint32_t TrackLength;

// Loads the named song; name gets ".mff" appended when the name as given cannot be read.
int16_t LoadSong(std::string& name);
std::string StatusText(int16_t code);
// SongMemoryMark := none: no song memory to release before the first load.
void ResetSongMemoryMark();

}  // namespace tonquil::midifile
