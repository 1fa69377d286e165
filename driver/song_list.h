// A list of songs: the order it plays in, what a key does between its songs, and the
// output files named after each song.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace tonquil::driver
