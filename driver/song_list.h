// A list of songs: the order it plays in, what a key does between its songs, and the
// output files named after each song.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace tonquil::driver {

// The order of one pass over count songs: as given, or shuffled by seed. The same seed
// gives the same order on every machine (the generator and the draw are our own).
std::vector<std::size_t> PlayOrder(std::size_t count, bool shuffle, uint64_t seed);

// What the keys typed during a song of a list ask for. q, Q and Escape (alone, not
// the start of a cursor key's sequence) end the whole run; any other key the song.
enum class KeyAction : uint8_t { kNextSong, kEndRun };
KeyAction ActionOfKeys(const std::string& keys);

// An output option's value that stands for a folder receiving one file per song: it
// ends in "/" (the folder is made when missing), or is_directory says it names one.
bool IsOutputFolder(const std::string& value, bool is_directory);

// The file in folder for song: the song's file name without its last extension, then
// extension (".wav"). A name an earlier song of the list took (in taken) gets "-2",
// "-3"... before the extension; the name chosen is added to taken.
std::string FileForSong(const std::string& folder, const std::string& song, const std::string& extension,
                        std::vector<std::string>& taken);

// The files one song writes where an output option names a folder (empty: none).
struct SongFiles {
  std::string capture;  // -m, -c
  std::string render;   // -w
  std::string svg;      // -g
  std::string json;     // -o
};

// A run of a list of songs: each is loaded, played and silenced as a run of one song is
// (driver/song_run), one after the other. With more than one song a key ends the song
// and the next one starts, while q or Escape (ActionOfKeys), a signal or an output
// whose receiver has gone end the whole run; a song that cannot be loaded gets its
// status line and one console line naming it, and the list goes on.
struct SongList {
  std::vector<std::string> songs;
  std::string mode_argument;
  bool scan = false;  // a scan runs once, however many rounds were asked for
  RunOptions run;     // rounds: passes over the list (of one song: its rounds); 0 endlessly
  bool shuffle = false;
  uint64_t seed = 0;             // the first pass's order; each further pass takes the next seed
  std::vector<SongFiles> files;  // one per song when an output names a folder, else none
};

// The list the command line asks for. An output option whose value names a folder
// gets a file per song, named after it (FileForSong); a plain file name for more than
// one song is refused: false, with one line in error. -o- (JSON lines) is never refused.
bool PlanSongList(const CommandLine& asked, uint64_t seed, SongList& list, std::string& error);
// The first song played (its index in songs).
std::size_t FirstSongPlayed(const SongList& list);
// The output options the start-up opens: where an option names a folder, the first
// song's file.
outputs::OutputOptions StartUpOutputs(const CommandLine& asked, const SongList& list);
// Before the start-up: makes the folders that take a file per song where missing, and
// refuses (as the start-up does) a song's file that would overwrite a song or a
// set-up file. Either ends the run with one line.
void PrepareSongFiles(const CommandLine& asked, const SongList& list);

// Runs the list. The exit code: 0 when every song played (or was stopped), 1 when one
// could not be loaded.
int RunSongList(const SongList& list);

}  // namespace tonquil::driver
