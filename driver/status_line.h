// The status line while a song plays: its title, elapsed and total time, the tempo
// and what the keys do, on the console terminal only.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::driver {

// Decides whether the run shows the status line (a real-time play, not a dump or a
// scan, the console a terminal, asked for) and, if so, finds the song's title
// and, by a silent pass over the loaded song, its total time. Call after the set-up
// file and the run options have acted, before StartPlayback.
void StartStatusLine(const std::string& file_name, bool asked_for);
// Called by the play loop between steps: redraws at most every kStatusRedrawMs.
void UpdateStatusLine(int32_t round, int32_t rounds);
// The song's place in a list (song of songs) and the list's round (-e: round of rounds,
// 0 endlessly), shown when the list has more than one song, with what the keys do there.
void SetStatusLinePlace(int32_t song, int32_t songs, int32_t round = 1, int32_t rounds = 1);
// Erases it; nothing more is shown.
void EndStatusLine();
// The progress line of an offline run (a render or a capture) that has taken a second:
// "Rendering  34% of the music  00:02 elapsed  00:04 left". Repeated (-e: round of
// rounds, 0 endlessly), it names the round, and its share is of all the rounds, so
// that it never goes back when a round starts; done_us is the time in the round.
std::string OfflineProgressText(int64_t done_us, int64_t total_us, int64_t elapsed_us, int32_t song, int32_t songs,
                                int32_t round = 1, int32_t rounds = 1);

constexpr int kStatusRedrawMs = 250;

// The line itself, for the columns given (no "\r" or escape sequences).
std::string StatusLineText(const std::string& title, int64_t elapsed_us, int64_t total_us, int32_t bpm, int32_t round,
                           int32_t rounds, int columns, int32_t song = 1, int32_t songs = 1);
// The tempo as it plays, in beats per minute (rounded); 0 when there is none to tell.
int32_t PlayingBpm();
// The song's total time in µs, found by playing it silently; the tables are left as they were.
int64_t SongLengthMicros();
// The most notes the song sounds at once, all channels together, found the same way.
int32_t SongMostNotesAtOnce();

}  // namespace tonquil::driver
