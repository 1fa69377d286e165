// Lists of songs run as a user runs them: one file per song in an output folder, the
// failed song named and passed over, keys that skip a song or end the list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

// The notes still sounding at the end of a captured file (format 0, as the capture
// writes it): a note-on without its note-off, not silenced by controller 123 after it.
int NotesLeftSounding(const std::string& file) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  std::size_t at = 14, end = file.size();
  if (end < 22 || file.compare(at, 4, "MTrk") != 0) return -1;
  at += 8;
  std::map<int, int> sounding;  // channel * 128 + note -> count
  uint8_t status = 0;
  while (at < end) {
    while (at < end && (p[at++] & 0x80)) {
    }  // the delta time
    if (at >= end) break;
    uint8_t b = p[at];
    if (b == 0xFF) {
      if (at + 1 < end && p[at + 1] == 0x2F) break;
      at += 2;
      uint32_t n = 0;
      while (at < end && (p[at] & 0x80)) n = (n << 7) | (p[at++] & 0x7F);
      n = (n << 7) | p[at++];
      at += n;
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      ++at;
      uint32_t n = 0;
      while (at < end && (p[at] & 0x80)) n = (n << 7) | (p[at++] & 0x7F);
      n = (n << 7) | p[at++];
      at += n;
      continue;
    }
    if (b & 0x80) {
      status = b;
      ++at;
    }
    const int kind = status & 0xF0, channel = status & 0x0F;
    const int size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (at + size > end) return -1;
    const int d1 = p[at], d2 = size == 2 ? p[at + 1] : 0;
    at += size;
    if (kind == 0x90 && d2 > 0) ++sounding[channel * 128 + d1];
    if (kind == 0x80 || (kind == 0x90 && d2 == 0))
      if (sounding[channel * 128 + d1] > 0) --sounding[channel * 128 + d1];
    if (kind == 0xB0 && d1 == 123)
      for (int note = 0; note < 128; ++note) sounding[channel * 128 + note] = 0;
  }
  int left = 0;
  for (const auto& [key, count] : sounding) left += count;
  return left;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A short song: one note on channel 1, an eighth of a second.
Bytes ShortSong(uint8_t note) {
  return Smf(0, 96, {{0x00, 0x90, note, 0x40, 0x30, 0x80, note, 0x00, 0x00, 0xFF, 0x2F, 0x00}});
}

// A song of held notes a minute long, that a key must stop.
Bytes LongSong(uint8_t note) {
  Bytes body;
  for (int i = 0; i < 60; ++i) body = Concat({body, {0x00, 0x90, note, 0x40, 0x83, 0x60, 0x80, note, 0x00}});
  return Smf(0, 96, {Concat({body, {0x00, 0xFF, 0x2F, 0x00}})});
}

// The order the songs were read in, from the loader's lines on standard output.
std::vector<std::string> SongsRead(const std::string& out) {
  std::vector<std::string> songs;
  const std::string line = "Reading MIDI File: ";
  for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
    songs.push_back(out.substr(at + line.size(), out.find('\n', at) - at - line.size()));
  return songs;
}

TEST(SongListEndToEnd, RoundsRepeatTheWholeListAndShufflePlaysEachSongOnceARound) {
  const std::string a = WriteTempFile("list-rounds/a.mid", ShortSong(60));
  const std::string b = WriteTempFile("list-rounds/b.mid", ShortSong(62));
  const std::string c = WriteTempFile("list-rounds/c.mid", ShortSong(64));
  const std::string capture = "-m" + TempDir() + "/list-rounds/out/";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> read;  // empty: each song once a round, in any order
  } cases[] = {
      {{a, b, c, capture}, {a, b, c}},
      // Played, as a file per song cannot hold a list's rounds (refused below).
      {{a, b, c, "-e2"}, {a, b, c, a, b, c}},
      {{a, b, c, "S", "-e2"}, {a, b, c}},  // a scan runs once
      {{a, b, c, "--shuffle", "-e2"}, {}},
  };
  for (const auto& t : cases) {
    RunResult r = RunTonquil(t.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> read = SongsRead(r.out);
    if (!t.read.empty()) {
      EXPECT_EQ(read, t.read);
      continue;
    }
    ASSERT_EQ(read.size(), 6u);
    for (std::size_t round = 0; round < 2; ++round) {
      std::vector<std::string> played(read.begin() + 3 * round, read.begin() + 3 * round + 3);
      std::sort(played.begin(), played.end());
      EXPECT_EQ(played, (std::vector<std::string>{a, b, c})) << "round " << round + 1;
    }
  }
}

TEST(SongListEndToEnd, ABrokenSongIsNamedOnceAndTheListGoesOnIntoItsFolder) {
  const std::string dir = TempDir() + "/list-broken/";
  const std::string a = WriteTempFile("list-broken/songs/a.mid", ShortSong(60));
  const std::string b = WriteTempFile("list-broken/songs/b.mid", std::string("not a song at all"));
  const std::string c = WriteTempFile("list-broken/other/a.mid", ShortSong(64));
  RunResult r = RunTonquil({a, b, c, "-m" + dir + "out/"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(NotesLeftSounding(ReadWholeFile(dir + "out/a.mid")), 0);
  EXPECT_EQ(NotesLeftSounding(ReadWholeFile(dir + "out/a-2.mid")), 0) << "the same base name gets its own file";
  EXPECT_FALSE(FileExists(dir + "out/b.mid")) << "a song that did not load leaves no file";
  // Each song's own lines, the broken one's status among them.
  EXPECT_NE(r.out.find("Reading MIDI File: " + b + "\n\nMIDI File Status: Not MIDI File format\n"), std::string::npos);
  std::size_t lines = 0, naming = 0;
  for (std::size_t at = 0, next; at < r.err.size(); at = next + 1) {
    next = r.err.find('\n', at);
    if (next == std::string::npos) next = r.err.size();
    ++lines;
    naming += r.err.compare(at, b.size() + 2, b + ": ") == 0;
  }
  EXPECT_EQ(naming, 1u) << r.err;
  // and the summary line of offline work on a list.
  EXPECT_EQ(lines, 2u) << r.err;
  EXPECT_NE(r.err.find("\n3 songs: 2 done, 1 failed; "), std::string::npos) << r.err;
}

// Every output option that writes a file takes a folder (made when missing) and
// writes one file per song into it, named after the song, never one over another.
TEST(SongListEndToEnd, EveryFileOptionTakesAFolderWithAFilePerSong) {
  const std::string a = WriteTempFile("list-folders/songs/a.mid", ShortSong(60));
  const std::string other = WriteTempFile("list-folders/other/a.MID", ShortSong(62));
  const struct {
    std::string option, extension;
    std::vector<std::string> more;
  } cases[] = {
      {"-m", ".mid", {}},
      {"-c", ".mid", {}},
      {"-w", ".wav", {SoundFontOption()}},
      {"-w", ".flac", {SoundFontOption(), "--format", "flac"}},
      {"-g", ".svg", {"S"}},
      {"-o", ".json", {"S"}},
  };
  for (const auto& c : cases) {
    const std::string folder = TempDir() + "/list-folders/out" + c.option + c.extension + "/";
    std::vector<std::string> args = {a, other};
    args.insert(args.end(), c.more.begin(), c.more.end());
    args.push_back(c.option + folder);
    RunResult r = RunTonquil(args);
    EXPECT_EQ(r.exit_code, 0) << c.option << ": " << r.err;
    EXPECT_GT(ReadWholeFile(folder + "a" + c.extension).size(), 0u) << c.option << c.extension;
    EXPECT_GT(ReadWholeFile(folder + "a-2" + c.extension).size(), 0u) << c.option << c.extension;
  }
}

// The rounds of a list play its songs in turn, so a file per song cannot hold them:
// refused before anything runs. One song's file holds every round.
TEST(SongListEndToEnd, RoundsOfAListIntoAFilePerSongAreRefusedBeforeAnything) {
  const std::string a = WriteTempFile("list-rounds-files/a.mid", ShortSong(60));
  const std::string b = WriteTempFile("list-rounds-files/b.mid", ShortSong(62));
  const std::string out = TempDir() + "/list-rounds-files/out/";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{a, b, "-m" + out, "-e3"}, "tonquil: -e3 with -m"},
      {{a, b, "-e", "-w" + out}, "tonquil: -e with -w"},
      {{a, b, "-e2", "-c" + out + "c/", "-q"}, "tonquil: -e2 with -c"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.says);
    RunResult r = RunTonquil(t.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(t.says, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("cannot hold its rounds"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(FileExists(out));
  }
  // A scan runs once: its reports go into their folder.
  EXPECT_EQ(RunTonquil({a, b, "S", "-e2", "-o" + out}).exit_code, 0);
  EXPECT_TRUE(FileExists(out + "b.json"));
  // One song into a folder: its file holds all three rounds.
  RunResult one = RunTonquil({a, "-m" + out, "-e3", "-q"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  const std::string once = TempDir() + "/list-rounds-files/once.mid";
  RunTonquil({a, "-m" + once, "-q"});
  EXPECT_GT(ReadWholeFile(out + "a.mid").size(), ReadWholeFile(once).size());
}

TEST(SongListEndToEnd, APlainOutputFileForManySongsIsRefusedBeforeAnything) {
  const std::string a = WriteTempFile("list-plain/a.mid", ShortSong(60));
  const std::string b = WriteTempFile("list-plain/b.mid", ShortSong(62));
  for (const std::string option : {"-m", "-w", "-c", "-g", "-o"}) {
    const std::string out = TempDir() + "/list-plain/out.file";
    std::vector<std::string> args = {a, b, option + out};
    if (option == "-g" || option == "-o") args.insert(args.begin() + 2, "S");
    RunResult r = RunTonquil(args);
    EXPECT_EQ(r.exit_code, 2) << option << ": " << r.err;
    EXPECT_EQ(r.out, "") << option;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << option << ": " << r.err;
    EXPECT_FALSE(FileExists(out)) << option;
  }
}

TEST(SongListEndToEnd, AKeySkipsToTheNextSongAndQEndsTheList) {
  const std::string dir = TempDir() + "/list-keys/";
  std::vector<std::string> args;
  for (const char* name : {"one", "two", "three"})
    args.push_back(WriteTempFile(std::string("list-keys/") + name + ".mid", LongSong(60)));
  args.push_back("-c" + dir + "out/");
  PtyRun run;
  ASSERT_TRUE(run.ok());
  run.Start(args);
  ASSERT_TRUE(run.WaitForScreen("Reading MIDI File: " + args[0], 30'000)) << run.Screen();
  // A second into the first song, its first note still sounding.
  ASSERT_TRUE(run.WaitForScreen("00:01 / ", 30'000)) << run.Screen();
  run.Type("n");
  // The second song plays: its status line is up.
  ASSERT_TRUE(run.WaitForScreen("song 2 of 3", 30'000)) << run.Screen();
  EXPECT_NE(run.Screen().find("Reading MIDI File: " + args[1]), std::string::npos);
  run.Type("q");
  EXPECT_EQ(run.WaitForExit(30'000), 0) << run.Screen();
  EXPECT_EQ(run.Screen().find("Reading MIDI File: " + args[2]), std::string::npos) << "q ends the whole list";
  EXPECT_EQ(NotesLeftSounding(ReadWholeFile(dir + "out/one.mid")), 0);
  EXPECT_EQ(NotesLeftSounding(ReadWholeFile(dir + "out/two.mid")), 0);
  EXPECT_FALSE(FileExists(dir + "out/three.mid"));
}

// A signal ends the whole list, with its exit code; Escape ends it as q does.
TEST(SongListEndToEnd, EscapeOrASignalEndsTheWholeList) {
  std::vector<std::string> songs;
  for (const char* name : {"one", "two"})
    songs.push_back(WriteTempFile(std::string("list-stop/") + name + ".mid", LongSong(60)));
  for (int signal_number : {0, SIGTERM}) {
    PtyRun run;
    ASSERT_TRUE(run.ok());
    run.Start({songs[0], songs[1], "-c" + TempDir() + "/list-stop/out/"});
    ASSERT_TRUE(run.WaitForScreen("song 1 of 2", 30'000)) << run.Screen();
    if (signal_number == 0)
      run.Type("\x1b");
    else
      run.Signal(signal_number);
    EXPECT_EQ(run.WaitForExit(30'000), signal_number == 0 ? 0 : 128 + signal_number) << run.Screen();
    EXPECT_EQ(run.Screen().find("Reading MIDI File: " + songs[1]), std::string::npos) << "signal " << signal_number;
  }
}

}  // namespace
}  // namespace tonquil::test
