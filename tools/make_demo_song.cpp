// Writes the demo song (a Standard MIDI File) to the file named by its parameter:
//   make_demo_song examples/demo.mid
#include <cstdio>

#include "demo_song.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_song FILE\n");
    return 2;
  }
  std::vector<uint8_t> song = tonquil::tools::DemoSong();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(song.data(), 1, song.size(), f) == song.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
