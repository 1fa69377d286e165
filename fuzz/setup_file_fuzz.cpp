// Fuzz target: arbitrary bytes as the channel set-up file beside a fixed small song,
// which is then played, traced and scanned. Whatever the set-up file says, the played
// bytes must form a well-formed MIDI stream and a scan sends nothing.
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/song_runner.h"

namespace {
using tonquil::fuzz::RunMode;
using tonquil::fuzz::RunSong;
using tonquil::fuzz::SongRun;

// The song lasts about two seconds; a set-up file that slows it down far is cut off here.
constexpr long kMaxSteps = 2000;
constexpr int kLagEvery = 16;

// Format 1, division 96. Track 1: tempo at delta 0, time signature, a text event and a
// later tempo change. Track 2: channels 0 and 1 with a program change, notes at both
// ends of the range (so that transposition drops some), running status, velocity 0,
// controllers, pitch bend, both pressures. Track 3: channels 9 and 15 around a system
// exclusive event, then controller 123.
// clang-format off
const std::vector<uint8_t> kTracks[] = {
    {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
     0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
     0x00, 0xFF, 0x01, 0x04, 'T', 'e', 's', 't',
     0x60, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,
     0x00, 0xFF, 0x2F, 0x00},
    {0x00, 0xC0, 0x05,
     0x00, 0xB0, 0x07, 0x64,
     0x00, 0x90, 0x00, 0x40,
     0x00, 0x3C, 0x7F,
     0x00, 0x7F, 0x01,
     0x00, 0x05, 0x32,
     0x18, 0x80, 0x00, 0x00,
     0x00, 0x90, 0x3C, 0x00,
     0x00, 0x7F, 0x00,
     0x00, 0x05, 0x00,
     0x00, 0xE0, 0x00, 0x40,
     0x00, 0xD0, 0x30,
     0x00, 0xA0, 0x3C, 0x10,
     0x00, 0xC1, 0x10,
     0x00, 0x91, 0x40, 0x6E,
     0x30, 0x81, 0x40, 0x40,
     0x00, 0xFF, 0x2F, 0x00},
    {0x00, 0x99, 0x24, 0x64,
     0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
     0x00, 0x99, 0x26, 0x50,
     0x10, 0x89, 0x24, 0x00,
     0x00, 0x26, 0x00,
     0x00, 0x9F, 0x50, 0x20,
     0x20, 0x8F, 0x50, 0x00,
     0x00, 0xB9, 0x7B, 0x00,
     0x00, 0xFF, 0x2F, 0x00},
};
// clang-format on

std::vector<uint8_t> SongFile() {
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, std::size(kTracks), 0, 96};
  for (const std::vector<uint8_t>& track : kTracks) {
    std::size_t n = track.size();
    file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
  }
  return file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string song = [] {
    std::string path = tonquil::fuzz::ScratchDirectory() + "/song.mid";
    std::vector<uint8_t> file = SongFile();
    tonquil::fuzz::WriteScratchFile(path, file.data(), file.size());
    return path;
  }();
  static const std::string setup = tonquil::fuzz::ScratchDirectory() + "/song.pla";
  tonquil::fuzz::WriteScratchFile(setup, data, size);

  for (RunMode mode : {RunMode::Play, RunMode::Dump, RunMode::Scan}) {
    SongRun run = RunSong(song, mode, kMaxSteps, kLagEvery);
    if (run.load_status != 0) tonquil::fuzz::FailRun("song", "load status " + std::to_string(run.load_status));
    const char* what = mode == RunMode::Play ? "play" : mode == RunMode::Dump ? "dump" : "scan";
    tonquil::fuzz::RequireSoundRun(run, mode, what);
  }
  return 0;
}
