// The song's title, for the status line and the piano roll.
#pragma once
#include <string>

namespace tonquil::sequencer {

// The text of the first text or track-name event of track 1 that holds more than
// blanks, as its bytes; else the file's name without its directory.
std::string SongTitle(const std::string& file_name);

}  // namespace tonquil::sequencer
