// The program plays a song into a MIDI capture, and an independent reader (mido)
// finds every message at its time, then the silence sweep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

struct Heard {
  int64_t time_us;
  std::string hex;
};

// The Python that has mido, or empty (the test is then skipped).
std::string PythonWithMido() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    std::string probe = std::string(python) + " -c 'import mido' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

// The capture as mido reads it; header gets the reader's first line.
std::vector<Heard> ReadCapture(const std::string& python, const std::string& path, std::string& header) {
  std::string command = python + " " + TONQUIL_SOURCE_DIR + "/tests/capture_reader.py '" + path + "' 2>&1";
  std::vector<Heard> heard;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return heard;
  char line[512];
  header.clear();
  while (fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    if (header.empty()) {
      header = line;
      continue;
    }
    Heard h{};
    if (in >> h.time_us >> h.hex) heard.push_back(h);
  }
  pclose(p);
  return heard;
}

std::string Listing(const std::vector<Heard>& heard) {
  std::string text;
  for (const Heard& h : heard) text += std::to_string(h.time_us) + " " + h.hex + "\n";
  return text;
}

// Three tracks at division 96: tempo (500,000 us, then 250,000 at tick 192), a melody
// on channel 1 with running status, and channel 2 with a system-exclusive message, a
// program change and control changes.
Bytes Song() {
  Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x81, 0x40, 0xFF,
                 0x51, 0x03, 0x03, 0xD0, 0x90, 0x81, 0x40, 0xFF, 0x2F, 0x00};
  Bytes melody = {0x00, 0xFF, 0x01, 0x04, 'l',  'e',  'a',  'd',  0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x00, 0x3E,
                  0x64, 0x60, 0x80, 0x3E, 0x40, 0x60, 0x90, 0x40, 0x64, 0x60, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  Bytes other = {0x30, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x30, 0xC1, 0x05,
                 0x30, 0xB1, 0x07, 0x64, 0x00, 0x0A, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  return Smf(1, 96, {tempo, melody, other});
}

// Twice as fast (tempo scale 120 over 240); channel 1 goes out on channel 4, an
// octave up, velocity 100 mapped to 50.
std::string SetupFile() {
  std::string pla = "Capture test    T\r\n0 0 240 0 120\r\nCh Max Lo Hi Vol Tgt Out Prg Tr Name Description\r\n";
  pla += "1 0 0 127 100 50 4 1 12  Melody   Lead line\r\n";
  for (int ch = 2; ch <= 16; ++ch)
    pla += std::to_string(ch) + " 0 0 127 0 0 " + std::to_string(ch) + " 1 0  Channel  Unused\r\n";
  return pla;
}

// What the driver sends, at the microseconds that the scheduler gives: 2604 us a tick
// until the tempo change, 1302 after it.
const std::vector<Heard> kExpected = {
    {0, "934832"},
    {124992, "f07e7f0901f7"},
    {249984, "934800"},  // no dummy bytes after the sysex, but the next
                         // message carries its status
    {249984, "934a32"},
    {249984, "c105"},
    {374976, "b10764"},
    {374976, "b10a40"},
    {499968, "834a40"},
    {624960, "934c32"},
    {749952, "934c00"},
};

std::vector<std::string> SilenceSweep() {
  std::vector<std::string> sweep;
  char hex[8];
  for (int pass = 0; pass < 2; ++pass)
    for (int ch = 0; ch < 16; ++ch) {
      std::snprintf(hex, sizeof hex, "b%x7b00", ch);
      sweep.push_back(hex);
    }
  return sweep;
}

void WriteSong(const std::string& name) {
  WriteTempFile(name + ".mid", Song());
  WriteTempFile(name + ".pla", SetupFile());
}

TEST(CaptureEndToEnd, EveryMessageAtItsTimeThenTheSweep) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  WriteSong("e2e");
  const std::vector<std::vector<std::string>> runs = {
      {"-m"},              // the built-in card
      {"-r", "-m"},        // the MPU-401, forced
      {"-n", "-u", "-m"},  // card unit 1 alone
      {"-n", "-m"},        // no card: detection finds the MPU-401
  };
  for (const std::vector<std::string>& options : runs) {
    std::string capture = TempDir() + "/e2e-capture.mid";
    std::vector<std::string> args = {TempDir() + "/e2e.mid"};
    for (const std::string& o : options) args.push_back(o == "-m" ? "-m" + capture : o);
    std::string where = ::testing::PrintToString(options);
    RunResult r = RunTonquil(args);
    ASSERT_EQ(r.exit_code, 0) << where << r.err;
    EXPECT_EQ(r.err, "") << where;

    std::string header;
    std::vector<Heard> heard = ReadCapture(python, capture, header);
    EXPECT_EQ(header, "type 0 tracks 1\n") << where;
    std::vector<std::string> sweep = SilenceSweep();
    ASSERT_EQ(heard.size(), kExpected.size() + sweep.size()) << where << "\n" << Listing(heard);
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
      EXPECT_EQ(heard[i].hex, kExpected[i].hex) << where << " message " << i;
      EXPECT_NEAR(heard[i].time_us, kExpected[i].time_us, 1000) << where << " message " << i;
    }
    for (std::size_t i = 0; i < sweep.size(); ++i) {
      const Heard& h = heard[kExpected.size() + i];
      EXPECT_EQ(h.hex, sweep[i]) << where << " sweep " << i;
      EXPECT_GE(h.time_us, kExpected.back().time_us) << where;
      EXPECT_LT(h.time_us, kExpected.back().time_us + 20000) << where << " the sweep follows the song's end";
    }
  }
}

// In format 1 a tempo map in track 2 times track 1 too: the change at 249,984 µs
// halves the rest of track 1's wait and every later delay.
TEST(CaptureEndToEnd, FormatOneTempoMapInTrackTwoTimesEveryTrack) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  Bytes notes = {0x00, 0xC0, 0x05, 0x60, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  Bytes conductor = {0x30, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x30, 0x91, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  std::string song = WriteTempFile("map2.mid", Smf(1, 96, {notes, conductor}));
  std::string capture = TempDir() + "/map2-capture.mid";
  RunResult r = RunTonquil({song, "-m" + capture});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string header;
  std::vector<Heard> heard = ReadCapture(python, capture, header);
  const std::vector<Heard> expected = {{0, "c005"}, {374976, "903c40"}, {374976, "914040"}, {624960, "803c00"}};
  ASSERT_EQ(heard.size(), expected.size() + SilenceSweep().size()) << Listing(heard);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(heard[i].hex, expected[i].hex) << i;
    EXPECT_NEAR(heard[i].time_us, expected[i].time_us, 1000) << i;
  }
}

// A single wait of 2^31 µs (35:47) or more, from a long delta time or a tempo slowed by
// the set-up file, lasts as long as the song says in an offline capture.
TEST(CaptureEndToEnd, LongWaitsLastTheirLength) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  struct Case {
    const char* name;
    uint32_t ticks;     // at 5208 µs a tick
    std::string scale;  // the set-up file's tempo numbers; empty: no set-up file
    int64_t wait_us;
  } cases[] = {
      {"pause50", 576037, "", int64_t{576037} * 5208},              // 50:00
      {"pause80", 921659, "", int64_t{921659} * 5208},              // 80:00
      {"slower", 96, "0 0 1 0 10000", int64_t{96} * 5208 * 10000},  // 10,000 times slower: 83:19.68
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body = {0x00, 0x90, 0x3C, 0x40};
    Bytes wait = VarLen(c.ticks);
    body.insert(body.end(), wait.begin(), wait.end());
    body.insert(body.end(), {0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    std::string song = WriteTempFile(std::string(c.name) + ".mid", Smf(0, 96, {body}));
    if (!c.scale.empty()) {
      std::string pla = "Slow set-up     T\r\n" + c.scale + "\r\nCh Max Lo Hi Vol Tgt Out Prg Tr Name Description\r\n";
      for (int ch = 1; ch <= 16; ++ch)
        pla += std::to_string(ch) + " 0 0 127 0 0 " + std::to_string(ch) + " 1 0  Channel  Unused\r\n";
      WriteTempFile(std::string(c.name) + ".pla", pla);
    }
    std::string capture = TempDir() + "/" + c.name + "-capture.mid";
    RunResult r = RunTonquil({song, "-m" + capture});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string header;
    std::vector<Heard> heard = ReadCapture(python, capture, header);
    ASSERT_GE(heard.size(), 2u) << Listing(heard);
    EXPECT_EQ(heard[0].hex, "903c40");
    EXPECT_EQ(heard[1].hex, "803c00");
    EXPECT_NEAR(heard[1].time_us - heard[0].time_us, c.wait_us, 1000) << Listing(heard);
  }
}

TEST(CaptureEndToEnd, DetectionTraceShowsTheEmulatedDevicesAnswering) {
  WriteSong("trace");
  struct {
    std::vector<std::string> options;
    std::string trace;
  } cases[] = {
      {{},
       " initmfc Check unit 0 cardmode:>1D0<1D00 setpath>1E2>F>F>F>F>0 wait:1E2<1E2 getstatus>1D3 wait:1D3<1D3"
       "<0<0<0<0<0<0<0<0>1D2 wait:1D2<1D2<0<0<0<0<0-ok selectmfc:0"},
      {{"-r"}, " initmfc MPU mode selected check mpu- wait:FE<FE>FF wait:FE<FE>3FTRUE"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {TempDir() + "/trace.mid", "-d", "-m" + TempDir() + "/trace-capture.mid"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = RunTonquil(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.trace, 0), 0u) << r.out.substr(0, 300);
  }
}

TEST(CaptureEndToEnd, OptionThatCannotBeHonouredEndsBeforeAnything) {
  WriteSong("refuse");
  std::string song = TempDir() + "/refuse.mid";
  const std::vector<std::vector<std::string>> cases = {
      {song, "-m" + TempDir() + "/no-such-folder/x.mid"},
      {song, "-m" + TempDir() + "/a.mid", "-c" + TempDir() + "/b.mid"},
      {song, "-w"},
      {song, "-f" + TempDir() + "/missing.sf2"},
  };
  for (const std::vector<std::string>& args : cases) {
    RunResult r = RunTonquil(args);
    std::string where = ::testing::PrintToString(args);
    EXPECT_NE(r.exit_code, 0) << where;
    EXPECT_EQ(r.out, "") << where << ": nothing read, nothing played";
    EXPECT_EQ(r.err.rfind("tonquil: ", 0), 0u) << where << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << where << r.err;
  }
}

TEST(CaptureEndToEnd, ScanNeverLoadsTheSynthesizer) {
  WriteSong("scan");
  // A SoundFont that does not exist stops a play run, but a scan never opens it.
  RunResult r = RunTonquil({TempDir() + "/scan.mid", "S", "-f" + TempDir() + "/missing.sf2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Scanning..."), std::string::npos) << r.out;
}

TEST(CaptureEndToEnd, NoSongToPlayLoadsNoSynthesizer) {
  // With no name, or a song that cannot be found, nothing plays: no SoundFont is
  // opened and no audio output is probed, so the console stays quiet.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {TempDir() + "/no-such-song", "-f" + TempDir() + "/missing.sf2"}}) {
    RunResult r = RunTonquil(args);
    EXPECT_EQ(r.exit_code, args.empty() ? 2 : 1);
    std::string quiet = args.empty() ? "Usage: tonquil SONG... [MODE] [OPTION...]; tonquil --help tells more\n" : "";
    EXPECT_EQ(r.err, quiet) << args.size();
  }
}

TEST(CaptureEndToEnd, KeyOrSignalStillLeavesTheSweepInTheCapture) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  // A long song of held notes, played in real time; stopped by a key, or by SIGTERM.
  Bytes body = {0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x3C, 0x00};  // 480 ticks later
  for (int i = 0; i < 60; ++i) body.insert(body.end(), {0x00, 0x3C, 0x40, 0x83, 0x60, 0x3C, 0x00});
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::string song = WriteTempFile("long.mid", Smf(0, 96, {body}));
  std::string capture = TempDir() + "/long-capture.mid";

  for (bool by_signal : {false, true}) {
    PtyRun run;
    ASSERT_TRUE(run.ok());
    run.Start({song, "-c" + capture});
    // The stop comes once playback runs: the line that announces play is out.
    ASSERT_TRUE(run.WaitForScreen("Press any key to quit", 30'000)) << run.Screen();
    ::usleep(50'000);  // the first note has gone out
    if (by_signal)
      run.Signal(SIGTERM);
    else
      run.Type("q");
    EXPECT_EQ(run.WaitForExit(30'000), by_signal ? 128 + SIGTERM : 0) << run.Screen();
    std::string header;
    std::vector<Heard> heard = ReadCapture(python, capture, header);
    std::vector<std::string> sweep = SilenceSweep();
    ASSERT_GE(heard.size(), sweep.size()) << "signal " << by_signal;
    EXPECT_LE(heard.size(), sweep.size() + 2) << "stopped at once";
    for (std::size_t i = 0; i < sweep.size(); ++i)
      EXPECT_EQ(heard[heard.size() - sweep.size() + i].hex, sweep[i]) << "signal " << by_signal;
  }
}

// A system-exclusive event cut short by the end of its track sends nothing: no lone
// 0xF0, no empty exclusive message in the capture.
TEST(CaptureEndToEnd, ExclusiveCutShortSendsNothing) {
  const Bytes note = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00};
  for (const Bytes& end : {Bytes{0x00, 0xF0}, Bytes{0x00, 0xF0, 0x81}, Bytes{0x00, 0xF0, 0x05, 0x43, 0x10}}) {
    std::string song = WriteTempFile("cut-sysex.mid", Smf(0, 96, {Concat({note, end})}));
    std::string capture = TempDir() + "/cut-sysex-capture.mid";
    RunResult r = RunTonquil({song, "-m" + capture});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string bytes = ReadWholeFile(capture);
    ASSERT_NE(bytes.find(std::string("\x90\x3C\x40", 3)), std::string::npos) << "the note before it was captured";
    EXPECT_EQ(bytes.find('\xF0'), std::string::npos) << "no exclusive message";
  }
}

// A real-time capture stopped while notes come every 2 ms: what was not yet due when
// the stop came is dropped, as at every output, so no note follows the sweep.
TEST(CaptureEndToEnd, RealTimeStopLeavesNoNoteAfterTheSweep) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  Bytes body;  // division 480: a tick is 1041 us
  for (int i = 0; i < 3000; ++i)
    body = Concat({body,
                   VarLen(2),
                   {0x90, static_cast<uint8_t>(40 + i % 40), 100},
                   VarLen(0),
                   {0x80, static_cast<uint8_t>(40 + (i + 20) % 40), 0}});
  std::string song = WriteTempFile("dense.mid", Smf(0, 480, {Concat({body, VarLen(0), {0xFF, 0x2F, 0}})}));
  std::string capture = TempDir() + "/dense-capture.mid";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    std::string bin = TONQUIL_BINARY, c = "-c" + capture;
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    execl(bin.c_str(), bin.c_str(), song.c_str(), c.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(1'500'000);  // well into the notes
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  std::string header;
  std::vector<Heard> heard = ReadCapture(python, capture, header);
  std::vector<std::string> sweep = SilenceSweep();
  ASSERT_GT(heard.size(), sweep.size() + 100) << "stopped while the notes came";
  for (std::size_t i = 0; i < sweep.size(); ++i)
    EXPECT_EQ(heard[heard.size() - sweep.size() + i].hex, sweep[i]) << "sweep " << i;
}

// The player stopped (SIGSTOP) for 50 ms in the middle of a two-track song: the real-time
// capture still holds every message in the order the offline capture has them, the
// order they are due, however late the step that sent them.
TEST(CaptureEndToEnd, RealTimeCaptureKeepsTheOrderThroughAStall) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  // Two tracks a tick (1041 us) apart, each a note every 4 ticks, for about a second.
  std::vector<Bytes> tracks(2);
  for (int t = 0; t < 2; ++t) {
    tracks[t] = VarLen(t == 0 ? 0 : 1);
    for (int i = 0; i < 240; ++i)
      tracks[t] = Concat({tracks[t],
                          i == 0 ? Bytes{} : VarLen(4),
                          {static_cast<uint8_t>(0x90 | t), static_cast<uint8_t>(40 + i % 40), 100}});
    tracks[t] = Concat({tracks[t], VarLen(0), {0xFF, 0x2F, 0}});
  }
  tracks[0] = Concat({VarLen(0), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, tracks[0]});
  std::string song = WriteTempFile("two-tracks.mid", Smf(1, 480, tracks));
  std::string offline = TempDir() + "/two-tracks-m.mid", real_time = TempDir() + "/two-tracks-c.mid";
  ASSERT_EQ(RunTonquil({song, "-m" + offline}).exit_code, 0);
  pid_t pid = fork();
  if (pid == 0) {
    std::string bin = TONQUIL_BINARY, c = "-c" + real_time;
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    execl(bin.c_str(), bin.c_str(), song.c_str(), c.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(500'000);  // well into the notes
  kill(pid, SIGSTOP);
  usleep(50'000);
  kill(pid, SIGCONT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string header;
  const std::vector<Heard> want = ReadCapture(python, offline, header);
  const std::vector<Heard> got = ReadCapture(python, real_time, header);
  ASSERT_EQ(got.size(), want.size());
  ASSERT_GT(got.size(), 480u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].hex, want[i].hex) << "message " << i << "\n" << Listing(got);
    if (i > 0) {
      ASSERT_GE(got[i].time_us, got[i - 1].time_us) << i;
    }
  }
}

// `tonquil long.mid D -mc.mid >/dev/full`: the trace fails in the middle of play, and
// the capture still ends with the sweep that silences every channel.
TEST(CaptureEndToEnd, OutputErrorStillLeavesTheSweepInTheCapture) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  Bytes notes = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // a tempo first: the pre-scan ends there
  for (int i = 0; i < 3000; ++i) notes = Concat({notes, VarLen(24), {0x90, 60, 100}, VarLen(24), {0x80, 60, 0}});
  std::string song = WriteTempFile("full.mid", Smf(0, 96, {Concat({notes, VarLen(0), {0xFF, 0x2F, 0}})}));
  std::string capture = TempDir() + "/full-capture.mid";
  RunResult r = RunTonquil({song, "D", "-m" + capture}, "/dev/null", "/dev/full");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tonquil: write error on standard output: No space left on device\n");
  std::string header;
  std::vector<Heard> heard = ReadCapture(python, capture, header);
  std::vector<std::string> sweep = SilenceSweep();
  ASSERT_GT(heard.size(), sweep.size() + 100) << "stopped in the middle of play";
  ASSERT_LT(heard.size(), 2 * 3000u) << "not at the end";
  for (std::size_t i = 0; i < sweep.size(); ++i)
    EXPECT_EQ(heard[heard.size() - sweep.size() + i].hex, sweep[i]) << "sweep " << i;
}

// The rest before the first message is part of the song: time 0 of the capture is the
// start of playback, offline and in real time. 960 ticks of 5208 us; 192 in real time.
TEST(CaptureEndToEnd, ALeadingRestIsPartOfTheCapture) {
  std::string python = PythonWithMido();
  if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
  struct {
    const char* option;
    uint32_t rest_ticks;
    int64_t expected_us, below_us, above_us;
  } cases[] = {
      {"-m", 960, 4'999'680, 1'000, 1'000},
      {"-c", 192, 999'936, 1'000, 300'000},  // a busy machine may wake late, never early
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::string song = WriteTempFile(
        "rest.mid",
        Smf(0, 96,
            {Concat({VarLen(c.rest_ticks), {0x90, 60, 100}, VarLen(24), {0x80, 60, 0}, VarLen(0), {0xFF, 0x2F, 0}})}));
    std::string capture = TempDir() + "/rest-capture.mid";
    RunResult r = RunTonquil({song, std::string(c.option) + capture});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string header;
    std::vector<Heard> heard = ReadCapture(python, capture, header);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].hex, "903c64");
    EXPECT_GT(heard[0].time_us, c.expected_us - c.below_us);
    EXPECT_LT(heard[0].time_us, c.expected_us + c.above_us);
  }
}

TEST(CaptureEndToEnd, ListingNamesOutputsByKind) {
  RunResult r = RunTonquil({"--list"});
  EXPECT_EQ(r.exit_code, 0);
  std::istringstream lines(r.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    bool known = line.rfind("alsa: ", 0) == 0 || line.rfind("jack: ", 0) == 0 || line.rfind("audio: ", 0) == 0 ||
                 line == "No ALSA sequencer port, JACK MIDI port or audio output can be opened.";
    EXPECT_TRUE(known) << line;
  }
  EXPECT_GE(count, 1);
}

}  // namespace
}  // namespace tonquil::test
