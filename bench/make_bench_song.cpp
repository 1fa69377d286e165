// Writes a generated song (see bench_songs.h) for the whole-process timings.
//   make_bench_song TRACKS TRACK_BYTES FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/bench_songs.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_bench_song TRACKS TRACK_BYTES FILE\n");
    return 2;
  }
  // Text that is not a number reads as 0, which MakeSong raises to its minimum of one track and 16
  // bytes.
  tonquil::bench::GeneratedSong song = tonquil::bench::MakeSong(std::atoi(argv[1]), std::atoll(argv[2]));
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(song.file.data()), static_cast<std::streamsize>(song.file.size()));
  // A failed open sets the stream's fail state and write then does nothing, so this test catches
  // that too.
  if (!file) {
    std::fprintf(stderr, "make_bench_song: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s: %zu bytes, %ld events\n", argv[3], song.file.size(), song.events);
  return 0;
}
