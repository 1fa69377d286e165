// What a run leaves behind: output files appear only whole and never destroy the
// song, its set-up file or an older file; console text never lands in them; the
// command line's song is never an option; the player works inside a shell loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// Half a second: one note.
Bytes ShortSong() {
  return Smf(0, 96, {Concat({VarLen(0), {0x90, 60, 100}, VarLen(96), {0x80, 60, 0}, VarLen(0), {0xFF, 0x2F, 0}})});
}

// A set-up file whose channel 1 line has output channel 0, which is refused with a console line.
std::string SetupWithAComplaint() {
  std::string text = "Channel set-up\r\n0 0\r\nheading\r\n";
  for (int channel = 1; channel <= 16; ++channel)
    text += std::to_string(channel) + " 16 0 127 0 0 " + std::to_string(channel == 1 ? 0 : channel) +
            " 1 0  Name     Description\r\n";
  return text;
}

int FilesIn(const std::string& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// The output file that would destroy the song or its set-up file, under whatever
// name, is refused before anything is written.
TEST(OutputFiles, PathThatIsTheSongOrItsSetUpFileIsRefused) {
  const std::string dir = TempDir() + "/same";
  const std::string song = WriteTempFile("same/tune.mid", ShortSong());
  const std::string setup = WriteTempFile("same/tune.pla", SetupWithAComplaint());
  std::filesystem::create_hard_link(setup, dir + "/other-name.pla");
  WriteTempFile("same/gm.sf2", std::string("sf2"));
  const std::string song_bytes = ReadWholeFile(song), setup_bytes = ReadWholeFile(setup);
  const struct {
    std::string option;
    std::string line;
  } cases[] = {
    {"-m" + song, "-m" + song + " would overwrite the song " + song},
    {"-c" + dir + "/./tune.mid", "-c" + dir + "/./tune.mid would overwrite the song " + song},
    {"-m" + setup, "-m" + setup + " would overwrite the set-up file " + setup},
    {"-m" + dir + "/other-name.pla", "-m" + dir + "/other-name.pla would overwrite the set-up file " + setup},
    {"-o" + song, "-o" + song + " would overwrite the song " + song},
    {"-g" + setup, "-g" + setup + " would overwrite the set-up file " + setup},
    {"-m" + dir + "/gm.sf2", "-m" + dir + "/gm.sf2 would overwrite the SoundFont " + dir + "/gm.sf2"},
#if TONQUIL_HAVE_FLUIDSYNTH
    {"-w" + song, "-w" + song + " would overwrite the song " + song},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    RunResult r = RunTonquil({song, "S", c.option, "-f" + dir + "/gm.sf2"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tonquil: " + c.line + "; nothing is written\n");
    EXPECT_EQ(r.out, "") << "nothing loaded, nothing played";
    EXPECT_EQ(ReadWholeFile(song), song_bytes);
    EXPECT_EQ(ReadWholeFile(setup), setup_bytes);
    EXPECT_EQ(ReadWholeFile(dir + "/gm.sf2"), "sf2");
    EXPECT_EQ(FilesIn(dir), 4) << "no temporary file is left";
  }
}

// A song that does not load plays nothing, so it leaves no file: no new one, and an
// older one stays as it was.
// -g- writes the piano roll to standard output, and the texts to the console; where
// that cannot work it is refused with one line and exit code 2.
TEST(OutputFiles, PianoRollToStandardOutput) {
  const std::string song = WriteTempFile("roll/a.mid", ShortSong());
  const RunResult roll = RunTonquil({song, "S", "-g-"});
  EXPECT_EQ(roll.exit_code, 0) << roll.err;
  EXPECT_EQ(roll.out.rfind("<?xml", 0), 0u) << roll.out;
  EXPECT_TRUE(roll.out.ends_with("</svg>\n")) << roll.out;
  EXPECT_NE(roll.err.find("Reading MIDI File: " + song), std::string::npos) << roll.err;
  EXPECT_FALSE(std::filesystem::exists("-")) << "no file named -";

  WriteTempFile("roll/b.mid", ShortSong());
  const RunResult list = RunTonquil({TempDir() + "/roll", "S", "-g-"});
  EXPECT_EQ(list.exit_code, 2);
  EXPECT_EQ(list.err, "tonquil: -g- names one file for 2 songs: give a folder (-gDIR/) for a file per song\n");
  EXPECT_EQ(list.out, "");

  PtyRun run;
  ASSERT_TRUE(run.ok());
  run.Start({song, "S", "-g-"});
  EXPECT_EQ(run.WaitForExit(kBoundMs), 2);
  EXPECT_NE(run.Screen().find("-g- writes the piano roll to standard output, which is a terminal"), std::string::npos)
      << run.Screen();
  EXPECT_EQ(run.Screen().find("<svg"), std::string::npos) << run.Screen();
}

TEST(OutputFiles, FailedLoadLeavesNoFile) {
  const std::string dir = TempDir() + "/failed";
  std::filesystem::create_directories(dir);
  const std::string older = WriteTempFile("failed/older.mid", std::string("older"));
  std::vector<std::vector<std::string>> runs = {{"-m" + dir + "/new.mid"}, {"-m" + older}};
#if TONQUIL_HAVE_FLUIDSYNTH
  runs.push_back({"-w" + dir + "/new.wav"});
#endif
  for (const std::vector<std::string>& options : runs) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> args = {dir + "/absent.mid"};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = RunTonquil(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("MIDI File Status: File not found"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(older), "older");
    EXPECT_EQ(FilesIn(dir), 1) << "only the older file";
  }
}

// A new file is made wherever its name fits: its temporary name beside it never asks
// for more than the folder takes. It takes the older file's permissions but never its
// set-user-ID bit.
TEST(OutputFiles, NamesAsLongAsTheFolderTakesAndPermissionsWithoutSetUserId) {
  const std::string dir = TempDir() + "/names";
  const std::string song = WriteTempFile("names/song.mid", ShortSong());
  for (std::size_t length : {200, 245, 250, 255}) {
    SCOPED_TRACE(length);
    const std::string capture = dir + "/" + std::string(length - 4, 'n') + ".mid";
    RunResult r = RunTonquil({song, "-m" + capture});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(capture).substr(0, 4), "MThd");
    EXPECT_EQ(FilesIn(dir), 2) << "no temporary file is left";
    std::filesystem::remove(capture);
  }
  const std::string older = WriteTempFile("names/older.mid", std::string("older"));
  ASSERT_EQ(::chmod(older.c_str(), 04751), 0);
  ASSERT_EQ(RunTonquil({song, "-m" + older}).exit_code, 0);
  EXPECT_EQ(std::filesystem::status(older).permissions(), std::filesystem::perms(0751));
}

// An older file that may not be written, or whose folder takes no new file beside it
// (so that it cannot be replaced whole), is refused with one line and stays as it was.
// Run as an ordinary user: for root every file may be written.
TEST(OutputFiles, FileThatCannotBeReplacedWholeIsRefused) {
  const std::string root = TempDir();
  const std::string song = WriteTempFile("locked/song.mid", ShortSong());
  const std::string fixed = WriteTempFile("locked/fixed/older.mid", std::string("older"));
  const std::string kept = WriteTempFile("locked/kept.mid", std::string("older"));
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(fixed.c_str(), 0666), 0);
  ASSERT_EQ(::chmod((root + "/locked/fixed").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
  const std::string as_a_user = R"sh(if [ "$(id -u)" = 0 ]; then
      exec setpriv --reuid=65534 --regid=65534 --clear-groups "$0" "$@"; fi; exec "$0" "$@")sh";
  const struct {
    std::string file, why;
  } cases[] = {
      {fixed,
       "its folder takes no new file (Permission denied), and the file is only replaced by a complete new one; write "
       "it elsewhere"},
      {kept, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r = RunShell(as_a_user, {song, "-m" + c.file});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tonquil: cannot create MIDI capture " + c.file + ": " + c.why + "\n");
    EXPECT_EQ(ReadWholeFile(c.file), "older");
  }
  EXPECT_EQ(FilesIn(root + "/locked/fixed"), 1);
  ::chmod((root + "/locked/fixed").c_str(), 0755);
}

// Killed while it writes, the player leaves the older file whole (the new one was
// being written under another name).
TEST(OutputFiles, KilledRunLeavesTheOlderFileIntact) {
  const std::string dir = TempDir() + "/killed";
  const std::string song = WriteTempFile("killed/long.mid", LongSong());
  std::vector<std::string> options = {"-c"};  // real time: two minutes
#if TONQUIL_HAVE_FLUIDSYNTH
  options.push_back("-w");  // offline, but a two-minute render takes a moment
#endif
  for (const std::string& option : options) {
    SCOPED_TRACE(option);
    const std::string older = WriteTempFile("killed/older.out", std::string("older"));
    PtyRun run;
    ASSERT_TRUE(run.ok());
    PtyOptions quiet;
    quiet.stdout_path = "/dev/null";
    std::vector<std::string> args = {song, option + older};
    if (option == "-w") args.push_back(SoundFontOption());
    run.Start(args, quiet);
    // Until the temporary file beside it has begun to fill (or, for -c, exists).
    std::string temp;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().string().rfind(older + ".part", 0) == 0) temp = entry.path().string();
      if (!temp.empty() && (option == "-c" || std::filesystem::file_size(temp) > 4096)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(temp.empty()) << "no temporary file beside " << older;
    if (option == "-c") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.Signal(SIGKILL);
    EXPECT_EQ(run.WaitForExit(kBoundMs), 128 + SIGKILL);
    EXPECT_EQ(ReadWholeFile(older), "older");
    std::filesystem::remove(temp);
  }
}

// 2>&-: the capture opened at start must not take the number of standard error, where
// the set-up file's complaint goes.
TEST(OutputFiles, ClosedStandardErrorKeepsConsoleTextOutOfTheCapture) {
  const std::string dir = TempDir() + "/closed";
  WriteTempFile("closed/tune.mid", ShortSong());
  WriteTempFile("closed/tune.pla", SetupWithAComplaint());
  RunResult open_err = RunShell("cd \"$1\" && \"$0\" tune.mid -mopen.mid", {dir});
  ASSERT_EQ(open_err.exit_code, 0) << open_err.err;
  ASSERT_NE(open_err.err.find("output channel"), std::string::npos) << "the console line is there: " << open_err.err;
  RunResult closed_err = RunShell("cd \"$1\" && \"$0\" tune.mid -mclosed.mid 2>&-", {dir});
  EXPECT_EQ(closed_err.exit_code, 0);
  EXPECT_EQ(closed_err.out, open_err.out);
  EXPECT_EQ(ReadWholeFile(dir + "/closed.mid"), ReadWholeFile(dir + "/open.mid"));
  RunResult closed_out = RunShell("cd \"$1\" && \"$0\" tune.mid -mclosed-out.mid >&-", {dir});
  EXPECT_EQ(closed_out.exit_code, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/closed-out.mid"), ReadWholeFile(dir + "/open.mid"));
}

// The song's name is parameter 1, whatever it looks like.
TEST(OutputFiles, SongNamedLikeAnOptionIsASong) {
  const std::string dir = TempDir() + "/named";
  WriteTempFile("named/-d.mid", ShortSong());
  WriteTempFile("named/-l", ShortSong());
  for (const std::string name : {"-d.mid", "-l"}) {
    SCOPED_TRACE(name);
    RunResult r = RunShell("cd \"$1\" && \"$0\" \"$2\" S", {dir, name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("\nReading MIDI File: " + name + "\n\nFormat 0", 0), 0u) << "no trace, no listing: " << r.out;
    EXPECT_NE(r.out.find("Scanning..."), std::string::npos);
  }
}

// The default port named (-p330) is still the emulated MPU-401: with only files as
// outputs the run is offline, so a two-minute song takes no two minutes.
TEST(OutputFiles, DefaultPortNamedStillRunsOffline) {
  const std::string song = WriteTempFile("port/long.mid", LongSong());
  const std::string capture = TempDir() + "/port/take.mid";
  PtyRun run;
  ASSERT_TRUE(run.ok());
  run.Start({song, "-r", "-p330", "-m" + capture});
  EXPECT_EQ(run.WaitForExit(kBoundMs), 0) << "still playing in real time: " << run.Screen();
  std::string bytes = ReadWholeFile(capture);
  EXPECT_NE(bytes.find(std::string("\x90\x3C\x64", 3)), std::string::npos) << "the note was captured";
}

TEST(OutputFiles, UnknownOptionIsNotedAndTheRunGoesOn) {
  const std::string song = WriteTempFile("unknown/tune.mid", ShortSong());
  RunResult r = RunTonquil({song, "S", "-z"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "unknown option -z, ignored; see --help\n");
  EXPECT_NE(r.out.find("Channels used by track"), std::string::npos) << r.out;
}

#if TONQUIL_HAVE_FLUIDSYNTH
// ls *.mid | while read f; do tonquil "$f" -w"$f.wav"; done: the player leaves the
// loop's input alone, so every song is rendered whole.
TEST(OutputFiles, ShellLoopWithStdinAPipeRendersEverySong) {
  const std::string dir = TempDir() + "/loop";
  for (const char* name : {"a.mid", "b.mid", "c.mid"}) WriteTempFile(std::string("loop/") + name, ShortSong());
  RunResult r = RunShell(
      "cd \"$1\" && printf '%s\\n' a.mid b.mid c.mid | while read f; do \"$0\" \"$f\" -w\"$f.wav\" \"$2\" >/dev/null "
      "2>&1; "
      "echo \"$f $?\"; done",
      {dir, SoundFontOption()});
  EXPECT_EQ(r.out, "a.mid 0\nb.mid 0\nc.mid 0\n") << r.err;
  for (const char* name : {"a.mid", "b.mid", "c.mid"}) {
    SCOPED_TRACE(name);
    Wav wav = ReadWav(dir + "/" + name + ".wav");
    EXPECT_GT(wav.data_size, 44100u * 4 / 2) << "at least the half second of the song";
    EXPECT_EQ(wav.data_size + wav.data_offset, wav.file_size) << "the header was finished";
    EXPECT_EQ(wav.riff_size + 8, wav.file_size);
  }
}

// A damaged SoundFont: one line of its own, none from the libraries below.
TEST(OutputFiles, TruncatedSoundFontGivesOneLine) {
  const std::string whole = ReadWholeFile(kSoundFont);
  const std::string cut = WriteTempFile("damaged/cut.sf2", whole.substr(0, 100'000));
  const std::string song = WriteTempFile("damaged/tune.mid", ShortSong());
  RunResult r = RunTonquil({song, "-f" + cut, "-w" + TempDir() + "/damaged/out.wav"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tonquil: cannot load SoundFont " + cut + "\n");
}
#endif

}  // namespace
}  // namespace tonquil::test
