// The Standard MIDI File loader: header, track chunks into song memory, the status code.
#pragma once
#include <cstdint>
#include <string>

#include "sequencer/track_tables.h"

namespace tonquil::midifile {

extern int16_t LoadStatus;
// Added to a song's name that cannot be read as it is.
constexpr const char* DefaultExtension = ".mff";
// The loader fills the song's header fields, which the sequencer's tables hold.
using sequencer::Division;
using sequencer::FileFormat;
using sequencer::MetricalTiming;
using sequencer::TrackCount;
extern uint32_t TrackLength;
// The size limits lifted (-x): any number of tracks, tracks up to 2^31 - 1 bytes, song
// memory as large as the song needs.
extern bool LimitsLifted;

// Loads the named song; name gets ".mff" appended when the name as given cannot be read.
int16_t LoadSong(std::string& name);
// The file LoadSong opens for the name: the name itself, or with ".mff" appended when
// the name as given cannot be read.
std::string SongFileToOpen(const std::string& name);
// When a file of the name, or of the name with ".mff", exists but cannot be read as
// LoadSong reads (a directory, a FIFO, no permission): true, with the name tried and
// the reason ("is a FIFO").
bool SongFileUnreadable(const std::string& name, std::string& tried, std::string& why);
std::string StatusText(int16_t code);
// SongMemoryMark := none: no song memory to release before the first load.
void ResetSongMemoryMark();

}  // namespace tonquil::midifile
