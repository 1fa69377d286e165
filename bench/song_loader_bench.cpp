// Loading speed: the largest song the loader accepts (32 tracks of 65,535 bytes), read
// from a file in 1024-byte blocks, and a song of many small chunks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/play_driver.h"
#include "midifile/song_loader.h"
#include "platform/song_memory.h"
#include "platform/text_output.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutBig(Bytes& out, uint32_t v, int n) {
  for (int s = 8 * (n - 1); s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// A track of exactly n bytes (n >= 11): one sequencer-specific meta event, then the end of track.
Bytes Track(uint32_t n) {
  Bytes t = {'M', 'T', 'r', 'k'};
  PutBig(t, n, 4);
  uint32_t k = n - 10;  // a 3-byte length field holds up to 2,097,151
  t.insert(t.end(), {0x00, 0xFF, 0x7F, static_cast<uint8_t>(0x80 | (k >> 14)),
                     static_cast<uint8_t>(0x80 | ((k >> 7) & 0x7F)), static_cast<uint8_t>(k & 0x7F)});
  t.insert(t.end(), k, 0x55);
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  return t;
}

std::string WriteSong(const std::string& name, int tracks, uint32_t length, int junk_chunks_between) {
  Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  PutBig(song, static_cast<uint32_t>(tracks), 2);
  PutBig(song, 480, 2);
  for (int i = 0; i < tracks; ++i) {
    for (int j = 0; j < junk_chunks_between; ++j) song.insert(song.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 2, 1, 2});
    Bytes t = Track(length);
    song.insert(song.end(), t.begin(), t.end());
  }
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  return path;
}

void RunLoads(benchmark::State& state, const std::string& path) {
  using namespace tonquil;
  std::string sink;
  platform::CaptureTextOutputForTest(&sink, &sink);
  platform::SetSongMemoryBudgetForTest(platform::SongMemoryBudget);
  driver::InitSequencer();
  for (auto _ : state) {
    std::string name = path;
    if (midifile::LoadSong(name) != 0) state.SkipWithError("the song did not load");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
  platform::ResetTextOutputForTest();
  std::remove(path.c_str());
}

void BM_LoadLargestSong(benchmark::State& state) {
  RunLoads(state, WriteSong("tonquil-bench-large.mid", 32, 65535, 0));
}
BENCHMARK(BM_LoadLargestSong)->Unit(benchmark::kMillisecond);

// Skipped chunks are read one byte at a time.
void BM_LoadSongWithManySkippedChunks(benchmark::State& state) {
  RunLoads(state, WriteSong("tonquil-bench-chunks.mid", 32, 2000, 500));
}
BENCHMARK(BM_LoadSongWithManySkippedChunks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
