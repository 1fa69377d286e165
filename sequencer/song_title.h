// The song's title, for the status line, the piano roll and the JSON report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tonquil::sequencer {

// A text-like meta event of the song as its bytes, with the track it stands in.
struct TitleText {
  int32_t track;  // 1 is the first track
  uint8_t type;   // 1 text, 3 sequence or track name
  std::string bytes;
};

// One rule: the first track's sequence or track name, unless it is empty or generic
// (GenericTitle); else the first text event of the first track that reads as a title,
// or a karaoke title tag ("@T...") of any track; else the file's base name without
// its extension. The result is the event's bytes, blanks trimmed.
std::string TitleFromTexts(const std::vector<TitleText>& texts, const std::string& file_name);

// A name that says nothing about the song: "untitled", "Track 3", "note track",
// "creator: ...", a karaoke tag ("@KMIDI KARAOKE FILE"), a copyright line, a web address.
bool GenericTitle(const std::string& trimmed);

// The title of the loaded song, read from its tracks without playing it.
std::string SongTitle(const std::string& file_name);

}  // namespace tonquil::sequencer
