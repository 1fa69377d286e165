// Songs side by side, end to end: a folder scanned to JSON Lines accounts for every
// file in name order; each song's output is whole and in list order, and the same as
// its run alone; folders of outputs get a file per song; console lines name their
// song; the progress line shows on a terminal only, updates and is erased.
#include "driver/song_jobs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pty_run.h"
#include "tests/test_support.h"

namespace tonquil::test {
namespace {

constexpr int kBoundMs = 60'000;  // only against a hang

// A song of one note on channel `channel` (1 to 16), lasting `quarters` quarter notes
// at 120 BPM, with a track name.
Bytes NoteSong(uint8_t channel, uint32_t quarters, const std::string& name) {
  Bytes title{0xFF, 0x03, static_cast<uint8_t>(name.size())};
  title.insert(title.end(), name.begin(), name.end());
  const uint8_t on = static_cast<uint8_t>(0x90 + channel - 1), off = static_cast<uint8_t>(0x80 + channel - 1);
  return Smf(0, 96,
             {Concat({VarLen(0),
                      title,
                      VarLen(0),
                      {on, 60, 100},
                      VarLen(96 * quarters),
                      {off, 60, 0},
                      VarLen(0),
                      {0xFF, 0x2F, 0}})});
}

// A folder of songs: three that load (written out of name order) and two that do not.
std::string Collection(const std::string& name) {
  const std::string dir = TempDir() + "/" + name;
  WriteTempFile(name + "/c.mid", NoteSong(3, 4, "Third"));
  WriteTempFile(name + "/a.mid", NoteSong(1, 2, "First"));
  WriteTempFile(name + "/b/b.mid", NoteSong(2, 8, "Second"));
  WriteTempFile(name + "/broken.mid", std::string("not a song at all"));
  Bytes cut = NoteSong(4, 1, "Cut");
  cut.resize(cut.size() - 6);
  WriteTempFile(name + "/d-cut.mid", cut);
  return dir;
}

TEST(SongJobs, FolderToJsonLinesAccountsForEveryFileInNameOrder) {
  const std::string dir = Collection("jsonl");
  const RunResult r =
      RunShell("\"$0\" \"$1\" S -o- --jobs 3 2>/dev/null | jq -r '[.schema, .file, .status] | @tsv'", {dir});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1\t" + dir + "/a.mid\tNo error\n" +                                                            //
                       "1\t" + dir + "/b/b.mid\tNo error\n" +                                                      //
                       "1\t" + dir + "/broken.mid\tNot MIDI File format\n" + "1\t" + dir + "/c.mid\tNo error\n" +  //
                       "1\t" + dir + "/d-cut.mid\tUnexpected end of file\n");
  // The program's own exit code says that a song failed.
  const RunResult direct = RunTonquil({dir, "S", "-q", "-o-"});
  EXPECT_EQ(direct.exit_code, 1);
  // The console keeps each failed song's reason, as without -o-.
  EXPECT_NE(direct.err.find(dir + "/broken.mid: not played: Not MIDI File format\n"), std::string::npos) << direct.err;
  EXPECT_NE(direct.err.find(dir + "/d-cut.mid: not played: Unexpected end of file\n"), std::string::npos) << direct.err;
}

// A folder that cannot be read, or whose entries cannot be examined, is a song that
// failed: a record with its reason, a console line naming it, exit code 1. Root reads
// every folder, so it runs without the capabilities that allow that.
TEST(SongJobs, AFolderThatCannotBeReadIsASongThatFailed) {
  const std::string dir = TempDir() + "/locked";
  WriteTempFile("locked/b.mid", NoteSong(1, 1, "Open"));
  WriteTempFile("locked/x/a.mid", NoteSong(1, 1, "Unreadable"));
  WriteTempFile("locked/y/c.mid", NoteSong(1, 1, "Unsearchable"));
  ASSERT_EQ(::chmod((dir + "/x").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir + "/y").c_str(), 0400), 0);
  const std::string drop = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    const RunResult r = RunShell(
        drop + "\"$0\" \"$1\" S -q -o- $2 | jq -r '[.file, .status, .reason] | @tsv'; " + "exit ${PIPESTATUS[0]}",
        {dir, jobs});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, dir + "/b.mid\tNo error\t\n" +                         //
                         dir + "/x\tFile not found\tPermission denied\n" +  //
                         dir + "/y/c.mid\tFile not found\tPermission denied\n");
    EXPECT_NE(r.err.find(dir + "/x: cannot read the folder: Permission denied\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir + "/y/c.mid: cannot be read as a song: Permission denied\n"), std::string::npos) << r.err;
  }
  ::chmod((dir + "/x").c_str(), 0700);
  ::chmod((dir + "/y").c_str(), 0700);
}

// A song's child that a signal kills leaves no temporary file: the parent removes
// those the child told it about. A child whose parent is killed ends as a stopped
// run does, its file whole and no temporary file left.
TEST(SongJobs, NoTemporaryFileOutlivesAKilledChildOrParent) {
  if (!std::filesystem::exists(kSoundFont)) GTEST_SKIP() << "TimGM6mb is not installed";
  const std::string dir = TempDir() + "/killed";
  WriteTempFile("killed/short.mid", NoteSong(1, 2, "Short"));
  WriteTempFile("killed/long.mid", NoteSong(1, 96000, "Long"));  // hours: it is killed long before
  // $1: who is killed; the parent's exit code, then the files left, are printed.
  const std::string script = R"sh(
    out="$2/out-$1"
    "$0" "$2/long.mid" "$2/short.mid" -w"$out/" --format=flac -f"$3" -q --jobs=2 2>/dev/null &
    parent=$!
    for i in $(seq 1200); do ls "$out" 2>/dev/null | grep -q '^long.flac.part' && break; sleep 0.05; done
    for d in /proc/[0-9]*; do
      [ "$(cut -d' ' -f4 $d/stat 2>/dev/null)" = $parent ] && grep -qa long.mid $d/cmdline && child=${d#/proc/}
    done
    [ "$1" = child ] && kill -KILL $child || kill -KILL $parent
    wait $parent; echo "exit $?"
    for i in $(seq 1200); do kill -0 $child 2>/dev/null || break; sleep 0.05; done
    ls "$out")sh";
  const struct {
    const char* killed;
    const char* left;
  } cases[] = {
      {"child", "exit 137\nshort.flac\n"},  // the song's code: 128 + 9
      {"parent", "exit 137\nlong.flac\nshort.flac\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killed);
    const RunResult r = RunShell(script, {c.killed, dir, kSoundFont});
    EXPECT_EQ(r.out, c.left) << r.err;
  }
}

TEST(SongJobs, EachSongsOutputIsWholeInListOrderAndAsAlone) {
  const std::string dir = Collection("order");
  const std::vector<std::string> songs = {dir + "/c.mid", dir + "/broken.mid", dir + "/a.mid", dir + "/b/b.mid"};
  std::string alone;
  for (const std::string& song : songs) alone += RunTonquil({song, "S"}).out;
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = songs;
    args.insert(args.begin() + 1, "S");
    args.push_back(jobs);
    const RunResult r = RunTonquil(args);
    EXPECT_EQ(r.out, alone);
    EXPECT_EQ(r.exit_code, 1);
    // One summary line on the console, and no progress line off a terminal.
    EXPECT_NE(r.err.find("4 songs: 3 done, 1 failed; "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\r"), std::string::npos) << r.err;
  }
}

TEST(SongJobs, OutputFoldersGetAFilePerSongAndConsoleLinesNameTheirSong) {
  const std::string dir = Collection("files");
  // A song of 33 tracks: its load says on the console that only 32 play.
  std::vector<Bytes> tracks(33, Concat({VarLen(0), {0xFF, 0x2F, 0}}));
  WriteTempFile("files/wide.mid", Smf(1, 96, tracks));
  const std::string out = TempDir() + "/files-out/";
  const RunResult r = RunTonquil({dir + "/a.mid", dir + "/b/b.mid", dir + "/broken.mid", dir + "/wide.mid",
                                  "-m" + out + "midi/", "-q", "--jobs=2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "MIDI File Status: Not MIDI File format\n");
  // Each capture is the one its song makes alone.
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const std::string alone = TempDir() + "/files-out/" + name + "-alone.mid";
    RunTonquil({dir + (name[0] == 'a' ? "/a.mid" : "/b/b.mid"), "-m" + alone, "-q"});
    EXPECT_EQ(ReadWholeFile(out + "midi/" + name + ".mid"), ReadWholeFile(alone));
  }
  EXPECT_FALSE(std::filesystem::exists(out + "midi/broken.mid"));
  // Every console line of a song begins with its name.
  std::size_t at = 0, lines = 0;
  for (std::size_t end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    const std::string line = r.err.substr(at, end - at);
    if (line.find(" songs: ") != std::string::npos) continue;  // the summary
    EXPECT_EQ(line.rfind(dir + "/", 0), 0u) << line;
  }
  EXPECT_NE(r.err.find(dir + "/wide.mid: 33 tracks; only the first 32 play"), std::string::npos) << r.err;
  EXPECT_GE(lines, 2u) << r.err;
  // One file for many songs is refused before anything runs.
  const RunResult one = RunTonquil({dir + "/a.mid", dir + "/c.mid", "-m" + out + "one.mid"});
  EXPECT_EQ(one.exit_code, 2);
  EXPECT_NE(one.err.find("names one file for 2 songs"), std::string::npos) << one.err;
}

// On a terminal the progress line appears, changes as songs finish and is erased; to
// a file it never goes, not even with the console a terminal.
TEST(SongJobs, ProgressLineOnATerminalOnly) {
  if (!std::filesystem::exists(kSoundFont)) GTEST_SKIP() << "TimGM6mb is not installed";
  const std::string dir = TempDir() + "/progress";
  for (int i = 0; i < 3; ++i) WriteTempFile("progress/s" + std::to_string(i) + ".mid", NoteSong(1, 960, "Long"));
  const std::string out = TempDir() + "/progress-out.txt";
  PtyRun run;
  ASSERT_TRUE(run.ok());
  PtyOptions options;
  options.stdout_path = out;
  // Renders of eight minutes each to FLAC, one at a time: long enough to see the line change.
  run.Start({dir, "-w" + TempDir() + "/progress-audio/", "--format=flac", "-f" + std::string(kSoundFont), "--jobs=1"},
            options);
  ASSERT_TRUE(run.WaitForScreen("songs: 3 done, 0 failed", kBoundMs)) << run.Screen();
  EXPECT_EQ(run.WaitForExit(kBoundMs), 0);
  const std::string screen = run.Screen();
  const std::size_t first = screen.find("\r0/3 songs"), later = screen.find(" songs  ", first + 1);
  EXPECT_NE(first, std::string::npos) << screen;
  EXPECT_NE(later, std::string::npos) << screen;
  EXPECT_LT(first, later);
  // Erased before the summary line.
  EXPECT_NE(screen.find("\x1b[K\r\x1b[K3 songs: 3 done"), std::string::npos) << screen;
  const std::string file = ReadWholeFile(out);
  EXPECT_EQ(file.find("songs"), std::string::npos) << file;
  EXPECT_EQ(file.find('\r'), std::string::npos);
}

// A single render that takes more than a second shows its progress on a terminal too,
// erased at the end.
TEST(SongJobs, LongRenderShowsItsProgressOnATerminal) {
  if (!std::filesystem::exists(kSoundFont)) GTEST_SKIP() << "TimGM6mb is not installed";
  const std::string song = WriteTempFile("progress-one/long.mid", NoteSong(1, 4800, "Long"));
  PtyRun run;
  ASSERT_TRUE(run.ok());
  run.Start({song, "-w" + TempDir() + "/progress-one/long.flac", "-f" + std::string(kSoundFont), "-q"});
  EXPECT_EQ(run.WaitForExit(kBoundMs), 0);
  const std::string screen = run.Screen();
  const std::size_t shown = screen.find("\rRendering  ");
  EXPECT_NE(shown, std::string::npos) << screen;
  EXPECT_NE(screen.find("% of the music  ", shown), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\x1b[K") << "erased at the end";
}

TEST(SongJobs, ProgressAndSummaryTexts) {
  using driver::JobFigures;
  const struct {
    JobFigures f;
    const char* progress;
    const char* summary;
  } cases[] = {
      {{4, 1, 0, 0, 30'000'000, 120'000'000, 10'000'000},
       "1/4 songs  25% of the music  00:10 elapsed  00:30 left",
       "4 songs: 1 done, 0 failed; 00:30 of music in 00:10 (3.0 times real time)"},
      // No length known yet (scans): the share of songs gives the time left.
      {{10, 5, 2, 0, 0, 0, 4'000'000},
       "5/10 songs (2 failed)  00:04 elapsed  00:04 left",
       "10 songs: 3 done, 2 failed; 00:00 of music in 00:04"},
      {{3, 1, 0, 2, 7'200'000'000, 14'400'000'000, 0},
       "1/3 songs  50% of the music  00:00 elapsed  00:00 left",
       "3 songs: 1 done, 0 failed, 2 stopped; 2:00:00 of music in 00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver::ProgressLineText(c.f), c.progress);
    EXPECT_EQ(driver::SummaryLineText(c.f), c.summary);
  }
}

}  // namespace
}  // namespace tonquil::test
