// The Standard MIDI File loader: header, track chunks into song memory, the status code.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::midifile {

extern int16_t LoadStatus;
// Added to a song's name that cannot be read as it is.
constexpr const char* DefaultExtension = ".mff";
extern int16_t FileFormat;
// The header's track count: signed 16-bit as read, at most MaxTracks; with the limits
// lifted the count as written (0 to 65535).
extern int32_t TrackCount;
extern int16_t Division;
extern bool MetricalTiming;
extern uint32_t TrackLength;
// The size limits lifted (-x): any number of tracks, tracks up to 2^31 - 1 bytes, song
// memory as large as the song needs.
extern bool LimitsLifted;

// Loads the named song; name gets ".mff" appended when the name as given cannot be read.
int16_t LoadSong(std::string& name);
std::string StatusText(int16_t code);
// SongMemoryMark := none: no song memory to release before the first load.
void ResetSongMemoryMark();

}  // namespace tonquil::midifile
