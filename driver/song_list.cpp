// The order of a list, the keys between its songs, and the files named after its songs.
#include "driver/song_list.h"

#include <algorithm>

#include "driver/play_driver.h"
#include "driver/song_run.h"
#include "driver/status_line.h"
#include "midifile/song_loader.h"
#include "outputs/output_setup.h"
#include "platform/file_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"

namespace tonquil::driver {

namespace {
constexpr char kEscape = 0x1B;

// SplitMix64: small, fast, and the same everywhere.
uint64_t NextRandom(uint64_t& state) {
  // The caller's state moves on by a fixed odd step, wrapping at 64 bits, and only the copy z is
  // mixed, so the caller must keep one state across its draws.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

std::vector<std::size_t> PlayOrder(std::size_t count, bool shuffle, uint64_t seed) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  if (!shuffle) return order;
  uint64_t state = seed;
  // A Fisher-Yates shuffle from the back: each draw picks among the first i places, and the place
  // filled is never touched again. With count 5 and seed 1 the draws come to 0, 3, 0 and 1, which
  // turns 0 1 2 3 4 into 2 1 4 3 0. A count of 0 or 1 draws nothing.
  for (std::size_t i = count; i > 1; --i) std::swap(order[i - 1], order[NextRandom(state) % i]);
  return order;
}

// Reads all the keys, not just the first, so a q typed ahead after another key ("nq") still ends
// the run. No keys at all count as the next song.
KeyAction ActionOfKeys(const std::string& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char key = keys[i];
    if (key == 'q' || key == 'Q') return KeyAction::kEndRun;
    // A cursor or function key sends Escape and "[" or "O" at once; Escape alone ends the run.
    if (key == kEscape) {
      // Only the Escape is skipped; the rest of the sequence is read as plain keys, none of which
      // ends the run in "\x1b[A". An Escape that is last in the string has nothing after it and
      // counts as alone.
      if (i + 1 < keys.size() && (keys[i + 1] == '[' || keys[i + 1] == 'O')) continue;
      return KeyAction::kEndRun;
    }
  }
  return KeyAction::kNextSong;
}

bool IsOutputFolder(const std::string& value, bool is_directory) {
  // The test for empty must come before back(), which is undefined on an empty string.
  return is_directory || (!value.empty() && value.back() == '/');
}

std::string FileForSong(const std::string& folder, const std::string& song, const std::string& extension,
                        std::vector<std::string>& taken) {
  const std::size_t slash = song.find_last_of('/');
  std::string base = slash == std::string::npos ? song : song.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  // A dot in first place is part of the name, so ".hidden" stays whole and does not shrink to
  // nothing.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  std::string dir = folder;
  // An empty folder stays empty: adding a slash would turn a relative name into one at the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string name = dir + base + extension;
  // Each numbered name is itself looked up in taken, so with "a-2.wav" already given out, the song
  // "a-2.mid" gets "a-2-2.wav".
  for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
    name = dir + base + "-" + std::to_string(n) + extension;
  taken.push_back(name);
  return name;
}

namespace {
// One output option that writes a file: its letter, its value, what a song's file ends
// in, and where a song's file goes.
struct FileOption {
  char letter;
  const std::string* value;
  std::string extension;
  std::string SongFiles::*file;
};

// The entries point into asked, which must outlive them. Both capture letters share one path, so a
// single entry serves whichever was given.
std::vector<FileOption> FileOptions(const CommandLine& asked) {
  const outputs::OutputOptions& o = asked.output;
  return {
      {o.capture_real_time ? 'c' : 'm', &o.capture_path, ".mid", &SongFiles::capture},
      {'w', &o.wav_path, "." + (o.render_format.empty() ? std::string("wav") : o.render_format), &SongFiles::render},
      {'g', &asked.run.svg_path, ".svg", &SongFiles::svg},
      {'o', &asked.run.json_path, ".json", &SongFiles::json},
  };
}

bool NamesFolder(const std::string& value) { return IsOutputFolder(value, platform::IsDirectory(value)); }
}  // namespace

// The list is reset and filled before the options are checked, so after a false return it is only
// partly planned and should not be run.
bool PlanSongList(const CommandLine& asked, uint64_t seed, SongList& list, std::string& error) {
  list = SongList{};
  list.songs = asked.songs;
  list.mode_argument = asked.mode_argument;
  list.scan = asked.mode.scan;
  list.run = asked.run;
  list.shuffle = asked.run.shuffle;
  list.seed = seed;
  for (const FileOption& option : FileOptions(asked)) {
    const std::string& value = *option.value;
    if (value.empty() || (option.letter == 'o' && value == "-")) continue;
    if (!NamesFolder(value)) {
      // One song with a plain file name needs no entry in files: the option's own value, still in
      // list.run or the output options, is used as it stands.
      if (list.songs.size() <= 1) continue;
      error = std::string("-") + option.letter + value + " names one file for " + std::to_string(list.songs.size()) +
              " songs: give a folder (-" + option.letter + "DIR/) for a file per song";
      return false;
    }
    // A list's rounds play its songs in turn: a song's one file cannot hold its rounds.
    if (list.songs.size() > 1 && !list.scan && list.run.rounds != 1) {
      const std::string repeat = list.run.rounds == 0 ? "-e" : "-e" + std::to_string(list.run.rounds);
      error = repeat + " with -" + option.letter + value + ": the rounds of a list of " +
              std::to_string(list.songs.size()) +
              " songs play them in turn, so a song's file cannot hold its rounds; repeat one song at a time";
      return false;
    }
    // A second folder option finds the size already right and keeps the names the first one
    // stored. Each option numbers its names afresh in its own taken.
    list.files.resize(list.songs.size());
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < list.songs.size(); ++i)
      list.files[i].*option.file = FileForSong(value, list.songs[i], option.extension, taken);
  }
  return true;
}

std::size_t FirstSongPlayed(const SongList& list) {
  // This must draw the same order as the first pass in RunSongList, or the start-up would open
  // another song's files.
  return list.songs.empty() ? 0 : PlayOrder(list.songs.size(), list.shuffle, list.seed)[0];
}

outputs::OutputOptions StartUpOutputs(const CommandLine& asked, const SongList& list) {
  outputs::OutputOptions o = asked.output;
  if (list.files.empty()) return o;
  const SongFiles& first = list.files[FirstSongPlayed(list)];
  // An empty name means this option named no folder, so its value from the command line stays. The
  // svg and json names are not set here; RunSongList puts them in each song's request.
  if (!first.capture.empty()) o.capture_path = first.capture;
  if (!first.render.empty()) o.wav_path = first.render;
  return o;
}

void PrepareSongFiles(const CommandLine& asked, const SongList& list) {
  if (list.files.empty() || asked.request != Request::kRun) return;
  for (const FileOption& option : FileOptions(asked)) {
    const std::string& folder = *option.value;
    std::string reason;
    // The order matters: MakeDirectories is reached only for a value that names a folder, and the
    // error below only when it fails.
    if (folder.empty() || !NamesFolder(folder) || platform::MakeDirectories(folder, reason)) continue;
    platform::RunTimeError(std::string("-") + option.letter + folder + ": cannot make the folder: " + reason);
  }
  for (const SongFiles& files : list.files) {
    std::vector<OutputFileAsked> written;
    const char capture = asked.output.capture_real_time ? 'c' : 'm';
    for (const auto& [letter, path] : {std::pair{capture, files.capture}, std::pair{'w', files.render},
                                       std::pair{'g', files.svg}, std::pair{'o', files.json}})
      if (!path.empty()) written.push_back({std::string("-") + letter + path, path});
    RefuseToOverwriteInputs(asked, written);
  }
}

int RunSongList(const SongList& list) {
  const std::size_t count = list.songs.size();
  if (count == 0) return kExitFailed;
  SongRequest request;
  request.mode_argument = list.mode_argument;
  request.run = list.run;
  // A single song keeps its rounds in request.run, and RunSong repeats it by itself; a key then
  // ends the run, since no song follows.
  if (count == 1) {
    request.song = list.songs[0];
    if (!list.files.empty()) {
      if (!list.files[0].svg.empty()) request.run.svg_path = list.files[0].svg;
      if (!list.files[0].json.empty()) request.run.json_path = list.files[0].json;
    }
    return RunSong(request).load_status == 0 ? kExitDone : kExitFailed;
  }
  // The passes below do the repeating, so each RunSong must play its song once; otherwise every
  // song would repeat in place as well.
  request.run.rounds = 1;
  bool any_failed = false;
  bool first = true;
  const int32_t passes = list.scan ? 1 : list.run.rounds;
  for (int32_t pass = 1; passes == 0 || pass <= passes; ++pass) {
    // Pass 1 uses the seed itself and pass 2 the seed plus 1, so a shuffled list is drawn anew
    // each pass yet can be repeated from one seed.
    const std::vector<std::size_t> order = PlayOrder(count, list.shuffle, list.seed + static_cast<uint64_t>(pass - 1));
    bool any_loaded = false;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = order[k];
      request.song = list.songs[i];
      if (!list.files.empty()) {
        const SongFiles& files = list.files[i];
        // The start-up opened the first song's files.
        if (!first) outputs::NextSongFiles(files.capture, files.render);
        if (!files.svg.empty()) request.run.svg_path = files.svg;
        if (!files.json.empty()) request.run.json_path = files.json;
      }
      // Cleared even when the first song then fails to load, so that the second song still moves
      // the outputs on to its own files.
      first = false;
      SetStatusLinePlace(static_cast<int32_t>(k + 1), static_cast<int32_t>(count), pass, passes);
      const SongOutcome outcome = RunSong(request);
      if (outcome.load_status != 0) {
        any_failed = true;
        // One line names the song, unless the loader has named it already.
        if (!platform::ConsoleToldAboutSong()) {
          platform::SetConsoleSong(request.song);
          platform::ConsoleWriteAboutSong("not played: " + midifile::StatusText(outcome.load_status));
        }
      } else {
        any_loaded = true;
      }
      // Checked after a failed load too, so a signal is not lost among songs that cannot be
      // loaded. RunSong returns no keys for such a song.
      const bool end_run = platform::SignalPending() != 0 || outputs::OutputLost() ||
                           (!outcome.keys.empty() && ActionOfKeys(outcome.keys) == KeyAction::kEndRun);
      // Being stopped is not a failure in itself: the code is 1 only if a song before the stop, or
      // the one just tried, could not be loaded.
      if (end_run) return any_failed ? kExitFailed : kExitDone;
    }
    if (!any_loaded) break;  // an endless list of songs that cannot be loaded ends at once
  }
  return any_failed ? kExitFailed : kExitDone;
}

}  // namespace tonquil::driver
