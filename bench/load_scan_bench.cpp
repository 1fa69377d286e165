// Load and scan throughput on generated songs of growing size: the cost must grow
// linearly with the song (events, bytes), whatever the split into tracks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_songs.h"
#include "fuzz/song_runner.h"
#include "midifile/song_loader.h"

namespace {
using tonquil::fuzz::RunMode;

// More steps than the largest generated song needs (about 600 at 199,999 µs each).
constexpr long kScanSteps = 1000000;
// The 100 MB song lasts about 3 hours: about 55,000 steps.
constexpr long kLiftedScanSteps = 10000000;

struct SongOnDisk {
  std::string path;
  long events = 0;
  std::size_t bytes = 0;
};

SongOnDisk WriteSong(int tracks, int64_t track_bytes) {
  tonquil::bench::GeneratedSong song = tonquil::bench::MakeSong(tracks, track_bytes);
  SongOnDisk disk;
  disk.path = tonquil::fuzz::ScratchDirectory() + "/song-" + std::to_string(tracks) + "x" +
              std::to_string(track_bytes) + ".mid";
  tonquil::fuzz::WriteScratchFile(disk.path, song.file.data(), song.file.size());
  disk.events = song.events;
  disk.bytes = song.file.size();
  return disk;
}

void Report(benchmark::State& state, const SongOnDisk& song, bool counts_events) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * song.bytes));
  state.SetComplexityN(static_cast<int64_t>(song.bytes));
  state.counters["tracks"] = static_cast<double>(state.range(0));
  state.counters["song_bytes"] = static_cast<double>(song.bytes);
  if (counts_events) {
    state.counters["events"] = static_cast<double>(song.events);
    state.counters["events_per_second"] =
        benchmark::Counter(static_cast<double>(song.events), benchmark::Counter::kIsIterationInvariantRate);
  }
}

// Load and scan: the whole song is read into memory, then every event is decoded in
// scan mode, and the usage report is printed (captured).
void LoadAndScan(benchmark::State& state, const SongOnDisk& song, long steps) {
  for (auto _ : state) {
    tonquil::fuzz::SongRun run = tonquil::fuzz::RunSong(song.path, RunMode::Scan, steps);
    if (run.load_status != 0 || !run.finished) {
      state.SkipWithError("the generated song did not load and scan to its end");
      break;
    }
    benchmark::DoNotOptimize(run.steps);
  }
  Report(state, song, true);
}

void BM_LoadScan(benchmark::State& state) {
  LoadAndScan(state, WriteSong(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), kScanSteps);
}

// Load alone (and the start of playback): file reading and the track buffers.
void BM_Load(benchmark::State& state) {
  SongOnDisk song = WriteSong(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    tonquil::fuzz::SongRun run = tonquil::fuzz::RunSong(song.path, RunMode::Scan, 0);
    if (run.load_status != 0) {
      state.SkipWithError("the generated song did not load");
      break;
    }
    benchmark::DoNotOptimize(run.load_status);
  }
  Report(state, song, false);
}

// A song of 100 MB (16 tracks of 6.25 MB, 33 million events), loaded and scanned with
// the size limits lifted (-x). peak_rss_MB is the benchmark process's peak resident
// memory, the generated song it wrote included; bench/lifted_song.sh measures the
// program's own.
void BM_LoadScanLifted(benchmark::State& state) {
  tonquil::midifile::LimitsLifted = true;
  SongOnDisk song = WriteSong(static_cast<int>(state.range(0)), state.range(1));
  LoadAndScan(state, song, kLiftedScanSteps);
  tonquil::midifile::LimitsLifted = false;
  std::remove(song.path.c_str());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Growing track count at the longest track length, and growing track length at 8 tracks.
void ByTracks(benchmark::internal::Benchmark* b) {
  for (int tracks : {1, 2, 4, 8, 16, 32}) b->Args({tracks, 65535});
}
void ByTrackLength(benchmark::internal::Benchmark* b) {
  for (int bytes : {1024, 4096, 16384, 65535}) b->Args({8, bytes});
}
}  // namespace

BENCHMARK(BM_LoadScan)
    ->Name("LoadScan/by_tracks")
    ->Apply(ByTracks)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LoadScan)
    ->Name("LoadScan/by_track_length")
    ->Apply(ByTrackLength)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LoadScanLifted)
    ->Name("LoadScan/lifted_100MB")
    ->Args({16, 6250000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Load)->Name("Load/by_tracks")->Apply(ByTracks)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
