// Command lines and what they ask for: the songs (folders expanded), the mode, every
// option's value, the notices, and the one error line of a command line that cannot be used.
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tonquil::driver {
namespace {

// The record in a few words: only what differs from a bare "tonquil SONG".
std::string Describe(const CommandLine& a) {
  std::vector<std::string> w;
  if (a.request == Request::kNoSong) w.push_back("no song");
  if (a.request == Request::kHelp) w.push_back("help");
  if (a.request == Request::kVersion) w.push_back("version");
  if (!a.songs.empty()) {
    std::string songs = "songs";
    for (const std::string& s : a.songs) songs += " " + s;
    w.push_back(songs);
  }
  if (!a.mode_argument.empty()) {
    std::string mode = "mode \"" + a.mode_argument + "\"";
    if (a.mode.scan) mode += " scan";
    if (a.mode.dump) mode += " dump";
    if (a.mode.channel) mode += " channel " + std::to_string(a.mode.channel);
    w.push_back(mode);
  }
  const interface::InterfaceOptions di;
  if (a.interface.force_mpu) w.push_back("-r");
  if (a.interface.mpu_base != di.mpu_base) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", a.interface.mpu_base);
    w.push_back(std::string("-p ") + hex);
  }
  if (a.interface.timeout_ms != di.timeout_ms) w.push_back("-t " + std::to_string(a.interface.timeout_ms));
  if (a.interface.trace) w.push_back("-d");
  const RunOptions dr;
  if (a.run.tempo_percent != dr.tempo_percent) w.push_back("-s " + std::to_string(a.run.tempo_percent));
  if (a.run.transpose != dr.transpose) w.push_back("-k " + std::to_string(a.run.transpose));
  if (a.run.rounds != dr.rounds) w.push_back("-e " + std::to_string(a.run.rounds));
  if (!a.run.status_line) w.push_back("-i");
  if (a.run.quiet) w.push_back("-q");
  if (!a.run.svg_path.empty()) w.push_back("-g " + a.run.svg_path);
  if (!a.run.json_path.empty()) w.push_back("-o " + a.run.json_path);
  if (a.run.lift_limits) w.push_back("-x");
  if (a.run.shuffle) w.push_back("--shuffle");
  const outputs::OutputOptions d;
  const outputs::OutputOptions& o = a.output;
  if (!o.capture_path.empty()) w.push_back((o.capture_real_time ? "-c " : "-m ") + o.capture_path);
  if (!o.wav_path.empty()) w.push_back("-w " + o.wav_path);
  if (!o.soundfont.empty()) w.push_back("-f " + o.soundfont);
  if (o.no_card) w.push_back("-n");
  if (o.second_unit) w.push_back("-u");
  if (!o.alsa_port.empty()) w.push_back("-a " + o.alsa_port);
  if (!o.jack_port.empty()) w.push_back("-j " + o.jack_port);
  if (o.latency_ms != d.latency_ms) w.push_back("-b " + std::to_string(o.latency_ms));
  if (o.synth_gain != d.synth_gain) w.push_back("-v " + std::to_string(o.synth_gain).substr(0, 4));
  if (o.list) w.push_back("-l");
  if (o.mpu_forced != a.interface.force_mpu || o.mpu_port != a.interface.mpu_base) w.push_back("OUTPUTS DISAGREE");
  for (const std::string& n : a.notices) w.push_back("| " + n);
  std::string text;
  for (const std::string& s : w) text += (text.empty() ? "" : "; ") + s;
  return text;
}

struct Case {
  std::vector<std::string> params;
  std::string asked;  // Describe of the record; empty when error is expected
  std::string error = {};
};

// Runs in a folder of songs: a.mid, -d.mid, song.mid, the folder songs/ and an empty one.
class CommandLineTable : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    const std::string root = test::TempDir() + "/command-line";
    for (const char* name : {"a.mid", "b.mid", "-d.mid", "song.mid", "songs/b.MID", "songs/a.kar", "songs/c.txt",
                             "songs/.hidden.mid", "songs/.cache/x.mid", "songs/sub/z.smf", "songs/sub/y.Midi",
                             "songs/d.rmi", "songs/e.mff", "empty/notes.txt", "S/x.mid"})
      test::WriteTempFile(std::string("command-line/") + name, std::string("MThd"));
    std::filesystem::current_path(root);
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string where = ::testing::PrintToString(c.params);
      CommandLine asked;
      std::string error;
      const bool ok = ReadCommandLine(c.params, asked, error);
      EXPECT_EQ(ok, c.error.empty()) << where;
      EXPECT_EQ(error, c.error) << where;
      if (ok) {
        EXPECT_EQ(Describe(asked), c.asked) << where;
      }
    }
  }
  std::filesystem::path previous_;
};

TEST_F(CommandLineTable, SongsAndTheMode) {
  Check({
      {{}, "no song"},
      {{"song.mid"}, "songs song.mid"},
      // The mode argument, read as the driver reads parameter 2.
      {{"song.mid", "s"}, "songs song.mid; mode \"s\" scan"},
      {{"song.mid", "Scan"}, "songs song.mid; mode \"Scan\" scan"},
      {{"song.mid", "d"}, "songs song.mid; mode \"d\" dump"},
      {{"song.mid", "10"}, "songs song.mid; mode \"10\" channel 10"},
      {{"song.mid", "$A"}, "songs song.mid; mode \"$A\" channel 10"},
      {{"song.mid", "65546"}, "songs song.mid; mode \"65546\" channel 10"},  // 10 modulo 65536
      {{"song.mid", "0"}, "songs song.mid; mode \"0\""},
      {{"song.mid", "17"}, "songs song.mid; mode \"17\""},
      {{"song.mid", "-3"}, "songs song.mid; mode \"-3\""},
      {{"song.mid", "5x"}, "songs song.mid; mode \"5x\""},
      {{"song.mid", std::string(300, 'S')}, "songs song.mid; mode \"" + std::string(255, 'S') + "\" scan"},
      // An option placed second serves as the mode argument too, and matches no mode.
      {{"song.mid", "-d"}, "songs song.mid; mode \"-d\"; -d"},
      {{"song.mid", "-d", "D"},
       "songs song.mid; mode \"-d\"; -d; | D is ignored: the mode stands straight after the song, before the "
       "options (tonquil SONG D -d)"},
      {{"song.mid", "S", "D"},
       "songs song.mid; mode \"S\" scan; | D is ignored: it is no song (.mid, .midi, .kar, .smf, .rmi, .mff or a "
       "folder of them) and the mode is S"},
      // Parameter 1 is the song whatever it looks like when it exists; an option there is refused.
      {{"-d.mid"}, "songs -d.mid"},
      {{"-d.mid", "S", "-d"}, "songs -d.mid; mode \"S\" scan; -d"},
      {{"-wout.wav", "song.mid"},
       {},
       "-wout.wav looks like an option and names no song: the song comes first, then the options (tonquil SONG "
       "-wout.wav)"},
      {{"-p3a0", "song.mid"},
       {},
       "-p3a0 looks like an option and names no song: the song comes first, then the options (tonquil SONG -p3a0)"},
      {{"-z.mid"}, "songs -z.mid"},  // no option of the program: a song that is not found
      // With no song after it, an option-like first parameter is a song that is not found.
      {{"-d"}, "songs -d"},
      {{"-d", "S"}, "songs -d; mode \"S\" scan"},
      // Lists: a later parameter with a song ending is a song, whether it exists or not.
      {{"a.mid", "deep-river.mid"}, "songs a.mid deep-river.mid"},
      {{"a.mid", "deep-river.mid", "-wx.wav"}, "songs a.mid deep-river.mid; mode \"-wx.wav\"; -w x.wav"},
      {{"a.mid", "S", "b.mid"}, "songs a.mid b.mid; mode \"S\" scan"},
      {{"a.mid", "typo.mid", "b.mid", "D"}, "songs a.mid typo.mid b.mid; mode \"D\" dump"},
      {{"a.mid", "B.MID", "c.Kar", "d.midi", "e.smf", "f.rmi", "g.mff", "h.mi"},
       "songs a.mid B.MID c.Kar d.midi e.smf f.rmi g.mff; mode \"h.mi\""},
      // Folders: their songs in name order, from every folder below; hidden files and folders skipped.
      {{"songs"}, "songs songs/a.kar songs/b.MID songs/d.rmi songs/e.mff songs/sub/y.Midi songs/sub/z.smf"},
      {{"a.mid", "songs/sub/", "S"}, "songs a.mid songs/sub/y.Midi songs/sub/z.smf; mode \"S\" scan"},
      // A folder without songs stands for itself: a song that cannot be loaded.
      {{"a.mid", "empty"}, "songs a.mid empty"},
      {{"empty"}, "songs empty"},
      // A bare mode word stays the mode even beside a folder of that name; with a "/" it is the folder.
      {{"a.mid", "S"}, "songs a.mid; mode \"S\" scan"},
      {{"a.mid", "S/"}, "songs a.mid S/x.mid"},
      {{"a.mid", "S", "S"}, "songs a.mid S/x.mid; mode \"S\" scan"},
  });
}

TEST_F(CommandLineTable, RequestsWhereverTheyStand) {
  Check({
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"-?"}, "help"},
      {{"song.mid", "-s0", "--help"}, "help"},
      {{"--version"}, "version"},
      {{"song.mid", "--version"}, "version"},
      {{"--list"}, "-l"},
      {{"-l"}, "-l"},
      {{"song.mid", "-l"}, "songs song.mid; mode \"-l\"; -l"},
      {{"song.mid", "--list"}, "songs song.mid; mode \"--list\"; -l"},
      {{"-d.mid", "-hx"}, "songs -d.mid; mode \"-hx\"; | unknown option -hx, ignored; see --help"},
  });
}

// The interface options, read as the interface driver reads them: never refused.
TEST_F(CommandLineTable, InterfaceOptions) {
  const std::string s = "songs song.mid; mode ";
  Check({
      {{"song.mid", "-p330"}, s + "\"-p330\""},
      {{"song.mid", "-p3a0"}, s + "\"-p3a0\"; -p 3A0"},
      {{"song.mid", "-p"}, s + "\"-p\"; -p 0"},
      {{"song.mid", "-pG"}, s + "\"-pG\""},                   // -1: port unchanged
      {{"song.mid", "-p8000"}, s + "\"-p8000\""},             // negative: port unchanged
      {{"song.mid", "-p12345"}, s + "\"-p12345\"; -p 2345"},  // the top digit is shifted out
      {{"song.mid", "-p33G"}, s + "\"-p33G\"; -p 32F"},       // G counts as the digit -1
      {{"song.mid", "-p300", "-pG"}, s + "\"-p300\"; -p 300; | -p is given more than once; -p300 counts"},
      {{"song.mid", "-t1000"}, s + "\"-t1000\"; -t 1000"},
      {{"song.mid", "-tabc"}, s + "\"-tabc\"; -t 0"},
      {{"song.mid", "-t"}, s + "\"-t\"; -t 0"},
      {{"song.mid", "-t40000"}, s + "\"-t40000\"; -t -25536"},
      {{"song.mid", "-t00000000500"}, s + "\"-t00000000500\"; -t 50"},  // ten characters of value
      {{"song.mid", "-t100", "-t$20"}, s + "\"-t100\"; -t 32; | -t is given more than once; -t$20 counts"},
      {{"song.mid", "-R", "-D", "-P300", "-T9"},
       s + "\"-R\"; | -D is ignored: it is no song (.mid, .midi, .kar, .smf, .rmi, .mff or a folder of them) and the "
           "mode is -R; | -P300 is ignored: it is no song (.mid, .midi, .kar, .smf, .rmi, .mff or a folder of them) "
           "and the mode is -R; | -T9 is ignored: it is no song (.mid, .midi, .kar, .smf, .rmi, .mff or a folder of "
           "them) and the mode is -R"},
      {{"song.mid", "-rest", "-dump"}, s + "\"-rest\"; -r; -d"},
  });
}

TEST_F(CommandLineTable, RunAndOutputOptions) {
  const std::string s = "songs song.mid; mode ";
  Check({
      {{"song.mid", "-s50", "-k-2", "-v0.5", "-e", "-i", "-x"}, s + "\"-s50\"; -s 50; -k -2; -e 0; -i; -x; -v 0.50"},
      {{"song.mid", "S", "-e3", "-gx.svg", "-ox.json"}, "songs song.mid; mode \"S\" scan; -e 3; -g x.svg; -o x.json"},
      // --shuffle is a run option, not one of the render's long options that need -w.
      {{"song.mid", "--shuffle"}, s + "\"--shuffle\"; --shuffle"},
      {{"song.mid", "-s1", "-s1000", "-k127", "-k-127", "-v0", "-v10", "-b0"},
       s + "\"-s1\"; -s 1000; -k -127; -b 0; -v 10.0; | -s is given more than once; -s1000 counts; | -k is given "
           "more than once; -k-127 counts; | -v is given more than once; -v10 counts"},
      {{"song.mid", "-mtake.mid"}, s + "\"-mtake.mid\"; -m take.mid"},
      {{"song.mid", "D", "-d", "-ctake.mid", "-t1000"}, "songs song.mid; mode \"D\" dump; -t 1000; -d; -c take.mid"},
      {{"song.mid", "-mfirst.mid", "-msecond.mid"},
       s + "\"-mfirst.mid\"; -m second.mid; | -m is given more than once; -msecond.mid counts"},
      {{"song.mid", "-n", "-uextra", "-r"}, s + "\"-n\"; -r; -n; -u"},
      {{"song.mid", "-a128:0", "-wout.wav", "-fgm.sf2"}, s + "\"-a128:0\"; -w out.wav; -f gm.sf2; -a 128:0"},
      {{"song.mid", "-jsynth:midi_in"}, s + "\"-jsynth:midi_in\"; -j synth:midi_in"},
      {{"song.mid", "-b25", "-b1000"}, s + "\"-b25\"; -b 1000; | -b is given more than once; -b1000 counts"},
      {{"song.mid", "-n", "-u", "-fgm.sf2"}, s + "\"-n\"; -f gm.sf2; -n; -u"},
      {{"song.mid", "-z", "-", "m"},
       s + "\"-z\"; | unknown option -z, ignored; see --help; | - is ignored: the mode stands straight after the "
           "song, before the options (tonquil SONG - -z); | m is ignored: the mode stands straight after the song, "
           "before the options (tonquil SONG m -z)"},
      {{"song.mid", "-wa.wav", "-wb.wav", "-wc.wav", "-p300", "-p310"},
       s + "\"-wa.wav\"; -p 310; -w c.wav; | -p is given more than once; -p310 counts; | -w is given more than once; "
           "-wc.wav counts"},
      // A long option's value follows "=" or is the next parameter (taken, so it is no mode).
      {{"song.mid", "--rate", "48000", "-wx.flac", "--bits=24", "--format", "flac"}, s + "\"--rate\"; -w x.flac"},
      // --format writes its format whatever the name says, and says so.
      {{"song.mid", "-wq.WAV", "--format", "flac"},
       s + "\"-wq.WAV\"; -w q.WAV; | q.WAV gets FLAC data (--format flac), though its name ends in .WAV"},
      {{"song.mid", "-wq.ogg", "--format=opus"},
       s + "\"-wq.ogg\"; -w q.ogg; | q.ogg gets Opus data (--format opus), though its name ends in .ogg"},
      {{"song.mid", "-wq", "--format", "flac"}, s + "\"-wq\"; -w q"},
      {{"song.mid", "S", "--rate=48000"},
       "songs song.mid; mode \"S\" scan; | --rate sets how -w renders; without -w it is ignored"},
      {{"song.mid", "--shuffle", "b.mid"}, "songs song.mid b.mid; mode \"--shuffle\"; --shuffle"},
      // A long option's notices name its value, as a short one's do.
      {{"song.mid", "-wx.wav", "--rate", "44100", "--rate", "48000"},
       s + "\"-wx.wav\"; -w x.wav; | --rate is given more than once; --rate 48000 counts"},
      {{"song.mid", "--rate", "48000", "D"},
       s + "\"--rate\"; | D is ignored: the mode stands straight after the song, before the options (tonquil SONG D "
           "--rate 48000); | --rate sets how -w renders; without -w it is ignored"},
      {{"song.mid", "S", "--jobs=2", "--jobs", "3"},
       "songs song.mid; mode \"S\" scan; | --jobs is given more than once; --jobs 3 counts"},
      {{"song.mid", "--jobs", "4"},
       s + "\"--jobs\"; | --jobs is ignored: a real-time play plays its songs one after the other"},
      {{"song.mid", "--jobs", "4",
        "-c"
        "take.mid"},
       s + "\"--jobs\"; -c take.mid; | --jobs is ignored: a real-time play plays its songs one after the other"},
      {{"song.mid", "--jobs", "4", "-mtake.mid"}, s + "\"--jobs\"; -m take.mid"},
      {{"song.mid", "-i", "-i", "--frobnicate"}, s + "\"-i\"; -i; | unknown option --frobnicate, ignored; see --help"},
  });
}

// Each value that cannot be used gets one line: the parameter, what is wrong, what the option takes.
TEST_F(CommandLineTable, ValuesThatCannotBeUsed) {
  const std::string b = "; -b takes the output latency in ms, a whole number from 0 to 1000, as in -b10";
  const std::string v = "; -v takes the synthesizer's gain, a number from 0 to 10 (default 0.2), as in -v0.5";
  const std::string huge(400, '9');
  Check({
      {{"song.mid", "-b2000"}, {}, "-b2000: more than 1000" + b},
      {{"song.mid", "-b"}, {}, "-b: no MS attached" + b},
      {{"song.mid", "-b-5"}, {}, "-b-5: a negative number" + b},
      {{"song.mid", "-b5ms"}, {}, "-b5ms: \"5ms\" is not a whole number" + b},
      {{"song.mid", "-b" + huge}, {}, "-b" + huge + ": more than 1000" + b},
      {{"song.mid", "-v" + huge}, {}, "-v" + huge + ": more than 10" + v},
      {{"song.mid", "-v1e1"}, {}, "-v1e1: \"1e1\" is not a number" + v},
      {{"song.mid", "-s0"},
       {},
       "-s0: less than 1; -s takes the tempo in percent, a whole number from 1 to 1000 (-s50 plays half as fast)"},
      {{"song.mid", "-k1.5"},
       {},
       "-k1.5: \"1.5\" is not a whole number; -k takes a transposition in semitones, from -127 to 127, as in -k-2 or "
       "-k12"},
      {{"song.mid", "-e-2"},
       {},
       "-e-2: a sign; -e takes how many times the song plays, 1 or more, as in -e3; -e alone repeats it endlessly"},
      {{"song.mid", "-e" + huge},
       {},
       "-e" + huge +
           ": more than 2147483647; -e takes how many times the song plays, 1 or more, as in -e3; -e alone repeats "
           "it endlessly"},
      {{"song.mid", "-m"}, {}, "-m: no FILE attached; -m takes the MIDI file to record into, as in -mtake.mid"},
      {{"song.mid", "-a"},
       {},
       "-a: no PORT attached; -a takes an ALSA sequencer port, client:port or a client's name, as in -a128:0"},
      {{"song.mid", "-gx.svg"},
       {},
       "-gx.svg: -g acts only in a scan (S): give the mode S as well (tonquil SONG S -gx.svg)"},
      {{"song.mid", "D", "-ox.json"},
       {},
       "-ox.json: -o acts only in a scan (S): give the mode S as well (tonquil SONG S -ox.json)"},
      {{"song.mid", "-wx.wav", "--rate"},
       {},
       "--rate: no value; --rate takes the render's sample rate, 22050 to 192000 Hz, as in --rate 48000"},
      {{"song.mid", "-wx.wav", "--bits=8"},
       {},
       "--bits=8: not one of 16|24|32f; --bits takes the render's samples: 16, 24 or 32f (floating point), as in "
       "--bits 24"},
      {{"song.mid", "-ma.mid", "-cb.mid"}, {}, "-m and -c cannot be given together"},
      // Two outputs that name one file, however it is named, would lose one of them.
      {{"song.mid", "-mx.mid", "-wx.mid"}, {}, "-mx.mid and -wx.mid name the same file; give each output its own"},
      {{"song.mid", "S", "-gout", "-o./out"}, {}, "-gout and -o./out name the same file; give each output its own"},
      {{"song.mid", "S", "-osongs/../x", "-csongs/sub/../../x"},
       {},
       "-csongs/sub/../../x and -osongs/../x name the same file; give each output its own"},
      {{"song.mid", "S", "-w-", "-o-"}, {}, "-w- and -o- both write to standard output; give one of them a file"},
      {{"song.mid", "S", "-g-", "-o-"}, {}, "-g- and -o- both write to standard output; give one of them a file"},
      // Folders that take a file per song name no one file.
      {{"song.mid", "S", "-mout/", "-wout/", "-gsongs", "-osongs"},
       "songs song.mid; mode \"S\" scan; -g songs; -o "
       "songs; -m out/; -w out/"},
      {{"song.mid", "-a1:0", "-jx:y"}, {}, "the MPU-401 has one output: -a and -j cannot be given together"},
      {{"song.mid", "-n", "-wout.wav"},
       {},
       "the built-in synthesizer plays through a card: -w and -f need one (-n leaves none; -u adds unit 1)"},
  });
}

// The program's own parameters are argv from the second on.
TEST(ProgramCommandLine, ReadsArgvFromTheSecond) {
  char prog[] = "tonquil", song[] = "song.mid", mode[] = "S";
  char* argv[] = {prog, song, mode, nullptr};
  CommandLine asked = ReadProgramCommandLine(3, argv);
  EXPECT_EQ(asked.songs, std::vector<std::string>{"song.mid"});
  EXPECT_TRUE(asked.mode.scan);
  EXPECT_EQ(ReadProgramCommandLine(1, argv).request, Request::kNoSong);
}

// --help is made from the table: every row with a help text, under its section, with
// "with S:" for the options that act in a scan alone.
TEST(OptionTable, HelpShowsEveryRowAndRowsAreWellFormed) {
  const std::string help = OptionsHelp();
  for (const OptionRow& row : OptionTable()) {
    if (!row.help) {  // a request, or the flag a program gives the songs it runs side by side
      EXPECT_TRUE(row.kind == ValueKind::kRequest ||
                  (row.kind == ValueKind::kNone && row.section == HelpSection::kNone))
          << (row.long_name ? row.long_name : "");
      continue;
    }
    const std::string name = row.letter != 0 ? std::string("  -") + row.letter + row.value_name
                                             : std::string("  --") + row.long_name + " " + row.value_name;
    EXPECT_NE(help.find(name), std::string::npos) << name;
    const bool needs_takes = row.kind == ValueKind::kText || row.kind == ValueKind::kWhole ||
                             row.kind == ValueKind::kWholeOrNone || row.kind == ValueKind::kDecimal ||
                             row.kind == ValueKind::kChoice;
    EXPECT_EQ(std::string(row.takes).empty(), !needs_takes) << name;
    EXPECT_EQ(std::string(row.value_name).empty(), row.kind == ValueKind::kNone) << name;
    // The error line's words give the range the reader checks.
    if ((row.kind == ValueKind::kWhole || row.kind == ValueKind::kDecimal) && row.high < INT32_MAX) {
      for (double bound : {row.low, row.high})
        EXPECT_NE(std::string(row.takes).find(std::to_string(static_cast<int>(bound))), std::string::npos)
            << name << " " << bound;
    }
    if (row.letter != 0) {
      EXPECT_EQ(FindOption(std::string("-") + row.letter + "x"), &row) << name;
    }
    if (row.long_name) {
      EXPECT_EQ(FindOption(std::string("--") + row.long_name + "=1"), &row) << name;
    }
  }
  EXPECT_NE(help.find("  -gFILE    with S: write a piano roll"), std::string::npos);
  for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    EXPECT_LE(end - at, 80u) << "wider than a terminal: " << help.substr(at, end - at);
  }
  for (const char* line : {"Interface options", "Run options", "Output options"})
    EXPECT_NE(help.find("\n" + std::string(line) + " (after SONG"), std::string::npos) << line;
}

}  // namespace
}  // namespace tonquil::driver
