// Generated songs for the benchmarks.
#include "bench/bench_songs.h"

namespace tonquil::bench {

namespace {
void Append(std::vector<uint8_t>& to, std::initializer_list<uint8_t> bytes) { to.insert(to.end(), bytes); }

std::vector<uint8_t> MakeTrack(int number, std::size_t length, long& events) {
  constexpr std::size_t kEndOfTrack = 4;  // 00 FF 2F 00
  std::vector<uint8_t> track;
  const uint8_t channel = static_cast<uint8_t>((number - 1) % 16);
  if (number == 1) {
    Append(track, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500,000 µs per quarter note
    ++events;
  }
  Append(track, {0x00, uint8_t(0x90 | channel), 0x3C, 0x40});
  ++events;
  long n = 0;
  while (track.size() + 4 + kEndOfTrack <= length) {
    ++n;
    // Each note on (odd n) is followed by its note off as a note on of velocity 0.
    uint8_t note = static_cast<uint8_t>(36 + (n + 1) / 2 % 48);
    if (n % 32 == 0) {
      // A controller, then the note off with the note status again.
      Append(track, {0x00, uint8_t(0xB0 | channel), 0x07, uint8_t(n % 128)});
      Append(track, {0x01, uint8_t(0x90 | channel), note, 0x00});
      events += 2;
      continue;
    }
    uint8_t velocity = (n % 2 == 0) ? 0 : 0x50;
    Append(track, {0x01, note, velocity});
    ++events;
  }
  Append(track, {0x00, 0xFF, 0x2F, 0x00});
  ++events;
  return track;
}
}  // namespace

GeneratedSong MakeSong(int tracks, int64_t track_bytes) {
  GeneratedSong song;
  if (tracks < 1) tracks = 1;
  if (tracks > 65535) tracks = 65535;
  constexpr int64_t kMaxLength = INT32_MAX;
  std::size_t length = static_cast<std::size_t>(track_bytes < 16           ? 16
                                                : track_bytes > kMaxLength ? kMaxLength
                                                                           : track_bytes);
  song.file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, uint8_t(tracks >> 8), uint8_t(tracks & 0xFF), 0, 96};
  for (int t = 1; t <= tracks; ++t) {
    std::vector<uint8_t> track = MakeTrack(t, length, song.events);
    std::size_t n = track.size();
    Append(song.file, {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n & 0xFF)});
    song.file.insert(song.file.end(), track.begin(), track.end());
  }
  return song;
}

}  // namespace tonquil::bench
