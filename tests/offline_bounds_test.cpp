// Offline runs that could go on for ever: a render or capture stops before a bound
// (24 hours of music, a pause of more than an hour with nothing sounding) with one
// console line and a whole file; -x lifts the bounds, and a stop in a long silence is
// then prompt and leaves a file no longer than the song reached; an endless repeat
// offline with no terminal is refused, and a capture is written as it goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty_run.h"
#include "tests/test_support.h"
#include "tests/wav_analysis.h"

namespace tonquil::test {
namespace {

constexpr int kBoundMs = 30'000;  // only against a hang

// 34 bytes: the slowest tempo at one tick a quarter note, then the longest delta time,
// 142 years, before a byte that ends the track. Nothing ever sounds.
Bytes CenturyWait() {
  return Smf(0, 1, {Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0x7F, 0x00}});
}

// At 96 ticks a quarter note of 500,000 µs: ticks for a number of seconds.
uint32_t Ticks(double seconds) { return static_cast<uint32_t>(seconds * 1e6 / 5208); }

// A note of half a second, a rest of rest_s (the note held through it when held), and
// a last note; the note and rest `times` times over.
Bytes NotesApart(double rest_s, bool held, int times = 1) {
  Bytes body;
  uint32_t wait = 0;  // the delta time before the next event
  for (int i = 0; i < times; ++i) {
    body = Concat({body, VarLen(wait), {0x90, 60, 100}, VarLen(held ? Ticks(rest_s) : 96), {0x80, 60, 0}});
    wait = held ? 0 : Ticks(rest_s);
  }
  return Smf(0, 96,
             {Concat({body, VarLen(wait), {0x90, 72, 100}, VarLen(96), {0x80, 72, 0}, VarLen(0), {0xFF, 0x2F, 0x00}})});
}

// The capture's track length agrees with the file, and the note-ons it holds.
int CapturedNotes(const std::string& capture, bool& whole) {
  const std::string b = ReadWholeFile(capture);
  whole = b.size() >= 22 && b.compare(0, 4, "MThd") == 0 && b.compare(14, 4, "MTrk") == 0 &&
          (static_cast<uint32_t>(static_cast<uint8_t>(b[18])) << 24 | static_cast<uint8_t>(b[19]) << 16 |
           static_cast<uint8_t>(b[20]) << 8 | static_cast<uint8_t>(b[21])) == b.size() - 22 &&
          b.compare(b.size() - 3, 3, "\xFF\x2F\x00", 3) == 0;
  int notes = 0;
  for (std::size_t i = 0; i + 2 < b.size(); ++i) notes += b[i] == '\x90' && b[i + 2] != 0;
  return notes;
}

TEST(OfflineBounds, ARunStopsBeforeItWouldGoPastABound) {
  const std::string pause = "before a pause of more than an hour with nothing sounding (-x goes on)\n";
  struct Case {
    const char* name;
    Bytes song;
    std::vector<std::string> options;
    std::string line;  // after the song's name; empty: the run goes to the song's end
    int notes;         // note-ons captured
  };
  const Case cases[] = {
      {"century", CenturyWait(), {}, ": the offline run stops at 0:00:00, " + pause, 0},
      {"pause59", NotesApart(59 * 60, false), {}, "", 2},
      {"pause61", NotesApart(61 * 60, false), {}, ": the offline run stops at 0:00:00, " + pause, 1},
      {"pause61x", NotesApart(61 * 60, false), {"-x"}, "", 2},
      {"held2h", NotesApart(2 * 3600, true), {}, "", 2},
      {"day",
       NotesApart(30 * 60, false, 50),
       {},
       ": the offline run stops at 23:30:23, before 24 hours of music (-x goes on)\n",
       48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string song = WriteTempFile(std::string("bounds/") + c.name + ".mid", c.song);
    const std::string capture = TempDir() + "/bounds/" + c.name + ".capture.mid";
    std::vector<std::string> args = {song, "-i", "-m" + capture};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = RunTonquil(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, c.line.empty() ? "" : song + c.line);
    bool whole = false;
    EXPECT_EQ(CapturedNotes(capture, whole), c.notes);
    EXPECT_TRUE(whole);
  }
#if TONQUIL_HAVE_FLUIDSYNTH
  // Rendered: the file ends where the song stopped, complete and valid.
  const std::string song = WriteTempFile("bounds/century.mid", CenturyWait());
  ASSERT_EQ(ReadWholeFile(song).size(), 34u);
  const std::string wav = TempDir() + "/bounds/century.wav";
  const RunResult render = RunTonquil({song, SoundFontOption(), "-w" + wav});
  EXPECT_EQ(render.exit_code, 0);
  EXPECT_EQ(render.err, song + ": the offline run stops at 0:00:00, " + pause);
  const Wav w = ReadWav(wav);
  EXPECT_EQ(w.rate, 44100);
  EXPECT_GT(w.data_offset, 0u);
  EXPECT_EQ(w.data_size, w.file_size - w.data_offset);
  EXPECT_EQ(w.riff_size, w.file_size - 8);
#endif
}

#if TONQUIL_HAVE_FLUIDSYNTH
// With -x a century of silence is rendered as it passes: a key or a signal stops it
// at once, and the file holds what was reached, complete.
TEST(OfflineBounds, AStopInALongSilenceIsPromptAndTheFileWhole) {
  const std::string song = WriteTempFile("silence/century.mid", CenturyWait());
  struct Case {
    const char* name;
    bool key;
    int exit_code;
  };
  const Case cases[] = {{"signal", false, 128 + SIGINT}, {"key", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempDir() + "/silence/" + c.name + ".wav";
    PtyRun run;
    ASSERT_TRUE(run.ok());
    PtyOptions quiet;
    quiet.stdout_path = "/dev/null";
    run.Start({song, "-x", SoundFontOption(), "-w" + out}, quiet);
    // Until the silence has begun to fill the temporary file beside the target.
    std::string temp;
    uintmax_t reached = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (reached < (1u << 20) && std::chrono::steady_clock::now() < end) {
      for (const auto& entry : std::filesystem::directory_iterator(TempDir() + "/silence"))
        if (entry.path().string().rfind(out + ".part", 0) == 0) temp = entry.path().string();
      std::error_code error;
      if (!temp.empty()) reached = std::filesystem::file_size(temp, error);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(reached, 1u << 20) << "the silence is written as it passes";
    if (c.key)
      run.Type("q");
    else
      run.Signal(SIGINT);
    EXPECT_EQ(run.WaitForExit(kBoundMs), c.exit_code);
    const Wav w = ReadWav(out);
    EXPECT_EQ(w.data_size, w.file_size - w.data_offset);
    EXPECT_GE(w.file_size, reached);
    // Silence goes to the file at disk speed; the stop comes within a few steps of it.
    EXPECT_LT(w.file_size, reached + (uintmax_t{256} << 20)) << "no second of silence written after the stop";
    std::filesystem::remove(out);
  }
}
#endif

TEST(OfflineBounds, AnEndlessRepeatNeedsATerminalOffline) {
  const std::string song = WriteTempFile("endless/song.mid", NotesApart(1, false));
  const std::string capture = TempDir() + "/endless/capture.mid";
  const RunResult refused = RunTonquil({song, "-e", "-m" + capture});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "tonquil: -e alone repeats the song until a key stops it, and this offline run has no terminal to give "
            "one; give a count, as in -e3\n");
  EXPECT_FALSE(std::filesystem::exists(capture));
  EXPECT_EQ(RunTonquil({song, "S", "-e"}).exit_code, 0) << "a scan runs once";

  // From a terminal a key ends it; the capture is written while it runs.
  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions quiet;
  quiet.stdout_path = "/dev/null";
  run.Start({song, "-e", "-m" + capture}, quiet);
  uintmax_t written = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (written < (1u << 16) && std::chrono::steady_clock::now() < end) {
    for (const auto& entry : std::filesystem::directory_iterator(TempDir() + "/endless")) {
      std::error_code error;
      if (entry.path().string().rfind(capture + ".part", 0) == 0)
        written = std::filesystem::file_size(entry.path(), error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(written, 1u << 16) << "the rounds reach the file as they are played";
  run.Type("q");
  EXPECT_EQ(run.WaitForExit(kBoundMs), 0);
  bool whole = false;
  EXPECT_GT(CapturedNotes(capture, whole), 200);
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace tonquil::test
