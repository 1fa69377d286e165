// The order of a list, the keys between its songs, and the files named after its songs.
#include "driver/song_list.h"

#include <algorithm>

namespace tonquil::driver {

namespace {
constexpr char kEscape = 0x1B;

// SplitMix64: small, fast, and the same everywhere.
uint64_t NextRandom(uint64_t& state) {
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
  for (std::size_t i = count; i > 1; --i) std::swap(order[i - 1], order[NextRandom(state) % i]);
  return order;
}

KeyAction ActionOfKeys(const std::string& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char key = keys[i];
    if (key == 'q' || key == 'Q') return KeyAction::kEndRun;
    // A cursor or function key sends Escape and "[" or "O" at once; Escape alone ends the run.
    if (key == kEscape) {
      if (i + 1 < keys.size() && (keys[i + 1] == '[' || keys[i + 1] == 'O')) continue;
      return KeyAction::kEndRun;
    }
  }
  return KeyAction::kNextSong;
}

bool IsOutputFolder(const std::string& value, bool is_directory) {
  return is_directory || (!value.empty() && value.back() == '/');
}

std::string FileForSong(const std::string& folder, const std::string& song, const std::string& extension,
                        std::vector<std::string>& taken) {
  const std::size_t slash = song.find_last_of('/');
  std::string base = slash == std::string::npos ? song : song.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string name = dir + base + extension;
  for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
    name = dir + base + "-" + std::to_string(n) + extension;
  taken.push_back(name);
  return name;
}

}  // namespace tonquil::driver
