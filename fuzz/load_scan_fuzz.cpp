// Fuzz target: arbitrary bytes as a song file, loaded and then played, traced and
// scanned. The played bytes must form a well-formed MIDI stream; the trace (dump mode)
// must send exactly what plain play sends; a scan sends nothing and reports the same
// playing time and channels as a play to the end; and every run ends within a bounded
// number of play steps.
#include <string>

#include "fuzz/song_runner.h"

namespace {
using tonquil::fuzz::RunMode;
using tonquil::fuzz::RunSong;
using tonquil::fuzz::SongRun;

// Enough steps for every song the seeds hold (199,999 µs each: over an hour of play);
// longer fuzzed songs stop there, as at a key press.
constexpr long kMaxSteps = 20000;
constexpr int kLagEvery = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No set-up file lies beside the song: the channel tables keep their defaults.
  static const std::string song = tonquil::fuzz::ScratchDirectory() + "/song.mid";
  tonquil::fuzz::WriteScratchFile(song, data, size);

  SongRun play = RunSong(song, RunMode::Play, kMaxSteps, kLagEvery);
  tonquil::fuzz::RequireSoundRun(play, RunMode::Play, "play");
  SongRun dump;
  if (play.load_status == 0) {
    dump = RunSong(song, RunMode::Dump, kMaxSteps, kLagEvery);
    tonquil::fuzz::RequireSoundRun(dump, RunMode::Dump, "dump");
    // Without a set-up file no velocity is rescaled, so tracing changes nothing that is sent.
    if (dump.sent != play.sent)
      tonquil::fuzz::FailRun("dump", "sent " + std::to_string(dump.sent.size()) + " bytes, play sent " +
                                         std::to_string(play.sent.size()) + ", not the same bytes");
  }
  SongRun scan = RunSong(song, RunMode::Scan, kMaxSteps);
  tonquil::fuzz::RequireSoundRun(scan, RunMode::Scan, "scan");
  if (scan.load_status != play.load_status)
    tonquil::fuzz::FailRun(
        "scan", "load status " + std::to_string(scan.load_status) + ", play's was " + std::to_string(play.load_status));
  if (scan.finished && dump.finished) {
    // Channel use, and the song time outside format 1, are the same however finely the
    // song was stepped.
    bool with_time = scan.file_format != 1;
    std::string scanned = tonquil::fuzz::StepIndependentReport(scan.out, with_time);
    std::string played = tonquil::fuzz::StepIndependentReport(dump.out, with_time);
    if (scanned.empty() || scanned != played)
      tonquil::fuzz::FailRun("scan", "report\n" + scanned + "\nbut played to its end the report is\n" + played);
  }
  return 0;
}
