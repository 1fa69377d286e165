// The loader: every status code from small files, the header and track lines, the
// default extension, the song memory and the tables it leaves behind.
#include "midifile/song_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "midifile/loading_test_fixture.h"
#include "sequencer/run_mode.h"
#include "sequencer/track_tables.h"
#include "tests/test_support.h"

namespace tonquil::midifile {
namespace {

using test::Bytes;
using test::Chunk;
using test::Concat;
using test::Header;
using test::Smf;

// Builds small MIDI files in memory, writes them to temporary files, loads them with LoadSong and
// compares status, message, printed lines, tables and song memory with what is expected. The byte
// helpers come first, then a fixture whose Load keeps the path in name_ for later comparison. The
// loader reports through global variables, and the memory budget, the forced read failure and the
// play mode are global as well. Tests that run several cases therefore set or clear that state
// before each load.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};
// Fourteen bytes: a program change to 5, a note-on for 0x3C with velocity 0x40, then 0x60 (96)
// ticks later the same note with velocity 0, which ends it, and the end of track. The second note
// event has no status byte of its own, so it relies on running status.
const Bytes kNoteTrack = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};

// A well-formed track body of exactly n bytes (n >= 12): one sequencer-specific meta event
// padded to size, then the end of track.
Bytes TrackOfLength(uint32_t n) {
  // The size of the length field depends on k, and k depends on that size, so each size is tried
  // in turn. The 7 is the three lead bytes plus the four of kEndOfTrack. For n = 1002, vl = 1
  // gives k = 994, which needs two bytes and is rejected; vl = 2 gives k = 993, and 3 + 2 + 993 +
  // 4 = 1002.
  for (uint32_t vl = 1; vl <= 4; ++vl) {
    uint32_t k = n - 7 - vl;
    Bytes len = test::VarLen(k);
    if (len.size() != vl) continue;
    Bytes body = {0x00, 0xFF, 0x7F};
    body.insert(body.end(), len.begin(), len.end());
    body.insert(body.end(), k, 0x55);
    body.insert(body.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return body;
  }
  return {};
}

// A track chunk whose length field says length; the body holds only what is given.
Bytes TrackHeadOnly(uint32_t length, const Bytes& body = {}) {
  // The length goes out high byte first, each cast keeping the low eight bits: 65536 becomes 00 01
  // 00 00. It is not checked against body, which lets a test claim more bytes than it supplies.
  Bytes c = {'M',
             'T',
             'r',
             'k',
             static_cast<uint8_t>(length >> 24),
             static_cast<uint8_t>(length >> 16),
             static_cast<uint8_t>(length >> 8),
             static_cast<uint8_t>(length)};
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

// A header chunk with four bytes more than the usual six. Only the low byte of tracks is stored,
// so counts up to 255 come out right. The status table expects the track chunk after such a header
// not to be found.
Bytes HeaderOfLength10(uint16_t tracks) {
  return Chunk("MThd", {0x00, 0x01, 0x00, static_cast<uint8_t>(tracks), 0x00, 0x60, 0x00, 0x00, 0x00, 0x00});
}

std::vector<Bytes> Tracks(int n, const Bytes& body) { return std::vector<Bytes>(static_cast<std::size_t>(n), body); }

// A file of exactly 1024 bytes whose one track ends on the block boundary.
Bytes FileOfOneBlock() { return Smf(0, 96, {TrackOfLength(1024 - 14 - 8)}); }

// The directory iterator holds a descriptor of its own while it counts, so the result includes it.
// That does not matter when two counts are compared, as both include it.
int OpenDescriptors() {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
       ++it)
    ++n;
  return n;
}

class SongLoader : public LoadingTest {
 protected:
  int16_t Load(const std::string& file_name, const Bytes& bytes) {
    // LoadSong may rewrite the name it is given, so name_ holds the name actually used once the
    // load returns.
    name_ = test::WriteTempFile(file_name, bytes);
    return LoadSong(name_);
  }
  std::string name_;
};

struct StatusCase {
  const char* label;
  Bytes file;
  int16_t status;
  const char* message;
  int fail_block_read = -1;  // the block read that fails, counted from the first
  // A row that sets its own budget must also spell out fail_block_read before it, since the rows
  // are filled by position.
  std::size_t budget = platform::SongMemoryBudget;
  bool exists = true;  // false: the file is not written, and neither is its ".mff" form
};

// Several rows fix which error wins. A length of 0x7FFFFFFF breaks both the budget and the length
// limit and gives 7, while 65536 fits the budget and gives 8. With 3 of 5 tracks the message names
// track 5, the header's count, not track 4, the first one missing. The rows are built at start-up
// in order of definition, so kNoteTrack and kEndOfTrack must stay above them.
const StatusCase kStatusCases[] = {
    {"two tracks", Smf(1, 96, {kNoteTrack, kEndOfTrack}), 0, "No error"},
    {"no tracks", Smf(0, 96, {}), 0, "No error"},
    {"unknown chunk between tracks",
     Concat({Header(1, 2, 96), Chunk("MTrk", kNoteTrack), Chunk("XFIH", Bytes(30, 'x')), Chunk("MTrk", kEndOfTrack)}),
     0, "No error"},
    {"40 tracks, 32 loaded", Smf(1, 96, Tracks(40, kEndOfTrack)), 0, "No error"},
    {"track length 0", Smf(0, 96, {Bytes{}}), 0, "No error"},
    {"track length 65535", Smf(0, 96, {TrackOfLength(65535)}), 0, "No error"},
    {"track ends on a block boundary", FileOfOneBlock(), 0, "No error"},
    {"junk after the last track", Concat({Smf(0, 96, {kEndOfTrack}), Bytes(50, 0xAB)}), 0, "No error"},
    {"missing file", Bytes{}, 1, "File not found", -1, platform::SongMemoryBudget, false},
    {"empty file", Bytes{}, 2, "Not MIDI File format"},
    {"three bytes", Bytes{'M', 'T', 'h'}, 2, "Not MIDI File format"},
    {"RIFF file", Concat({Chunk("RIFF", Bytes{'R', 'M', 'I', 'D'}), Smf(0, 96, {kEndOfTrack})}), 2,
     "Not MIDI File format"},
    {"lower-case id", Concat({Chunk("mthd", Bytes(6, 0))}), 2, "Not MIDI File format"},
    {"file ends inside the header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, 3, "Unexpected end of file"},
    {"file ends inside a track", Concat({Header(0, 1, 96), TrackHeadOnly(100, Bytes(10, 0x11))}), 3,
     "Unexpected end of file"},
    {"block read fails inside a track", Smf(0, 96, {TrackOfLength(3000)}), 3, "Unexpected end of file", 1},
    {"format 3", Smf(3, 96, {kEndOfTrack}), 4, "Format 3 not supported"},
    {"format 3, header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 3}, 3, "Unexpected end of file"},
    {"3 of 5 tracks",
     Concat({Header(1, 5, 96), Chunk("MTrk", kEndOfTrack), Chunk("MTrk", kEndOfTrack), Chunk("MTrk", kEndOfTrack)}), 5,
     "Track 5 not found"},
    {"2 of 3 tracks", Concat({Header(1, 3, 96), Chunk("MTrk", kEndOfTrack), Chunk("MTrk", kEndOfTrack)}), 5,
     "Track 3 not found"},
    {"header length 10", Concat({HeaderOfLength10(1), Chunk("MTrk", kEndOfTrack)}), 5, "Track 1 not found"},
    {"unknown chunk runs past the end",
     Concat({Header(0, 1, 96), Bytes{'J', 'U', 'N', 'K', 0, 0, 0x10, 0}, Chunk("MTrk", kEndOfTrack)}), 5,
     "Track 1 not found"},
    {"file ends right after MTrk", Concat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k'}}), 5, "Track 1 not found"},
    {"first block read fails", Smf(0, 96, {kEndOfTrack}), 6, "I/O error reading file", 0},
    {"read-ahead fails after the last track", FileOfOneBlock(), 6, "I/O error reading file", 1},
    {"track the budget cannot hold", Smf(0, 96, {TrackOfLength(2000)}), 7, "Not enough memory", -1, 1000},
    {"budget used up by earlier tracks", Smf(1, 96, Tracks(3, TrackOfLength(400))), 7, "Not enough memory", -1, 1000},
    {"too long for the budget as well", Concat({Header(0, 1, 96), TrackHeadOnly(0x7FFFFFFF, kEndOfTrack)}), 7,
     "Not enough memory"},
    {"track length 65536", Concat({Header(0, 1, 96), TrackHeadOnly(65536, kEndOfTrack)}), 8, "Track too long"},
};

TEST_F(SongLoader, EveryStatusCodeFromASmallFile) {
  for (const StatusCase& c : kStatusCases) {
    SCOPED_TRACE(c.label);
    // Set for each row, because a 1000-byte budget from one row would otherwise still hold for the
    // next.
    platform::SetSongMemoryBudgetForTest(c.budget);
    ResetSongMemoryMark();
    std::string name = c.exists ? test::WriteTempFile("status.mid", c.file) : test::TempDir() + "/absent.mid";
    // Armed only after the file is written and just before the load, so that block 0 is the first
    // block of this load.
    platform::FailBlockReadForTest(c.fail_block_read);
    EXPECT_EQ(LoadSong(name), c.status);
    // The status is both returned and left in a global, and the two must agree.
    EXPECT_EQ(LoadStatus, c.status);
    EXPECT_EQ(StatusText(LoadStatus), c.message);
    // Disarms the failure. The checks above are EXPECT, not ASSERT, so a mismatch does not skip
    // this line.
    platform::FailBlockReadForTest(-1);
  }
}

// With the limits lifted, a length field that claims more than the file holds ends the
// load as its reading would, without taking memory for the missing bytes; a track that
// is all there still loads whole.
TEST_F(SongLoader, LiftedLimitsTakeNoMemoryForBytesPastTheFileEnd) {
  // Without this a track of 65536 bytes or more is refused with status 7 or 8, and the cases below
  // would never get as far as reading.
  LimitsLifted = true;
  struct Case {
    const char* label;
    Bytes file;
    int status;
  } cases[] = {
      {"2 GB claimed, 4 bytes there", Concat({Header(0, 1, 96), TrackHeadOnly(0x7FFFFFFF, kEndOfTrack)}), 3},
      {"one byte short", Concat({Header(0, 1, 96), TrackHeadOnly(70001, TrackOfLength(70000))}), 3},
      {"70000 bytes, all there", Concat({Header(0, 1, 96), TrackHeadOnly(70000, TrackOfLength(70000))}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string name = test::WriteTempFile("lifted.mid", c.file);
    EXPECT_EQ(LoadSong(name), c.status);
    // The bound leaves space for the whole 70000-byte track but is far below the 2 GB that the
    // first case claims.
    EXPECT_LT(platform::SongMemoryInUse(), 100000u);
  }
  // Relies on the 70000-byte case being last, since the tables hold the most recent load. The
  // value also shows that Length is not cut to 16 bits.
  EXPECT_EQ(sequencer::Tracks[1]->Length, 70000);
}

TEST_F(SongLoader, MissingFileIsStatusOneUnderTheDefaultExtension) {
  std::string name = test::TempDir() + "/nowhere";
  EXPECT_EQ(LoadSong(name), 1);
  EXPECT_EQ(StatusText(1), "File not found");
  // The name keeps the added extension even though the second attempt failed too.
  EXPECT_EQ(name, test::TempDir() + "/nowhere.mff");
  EXPECT_EQ(out_, "");
}

TEST_F(SongLoader, DefaultExtensionIsAppendedOnlyWhenTheNameCannotBeRead) {
  std::string dir = test::TempDir() + "/ext/";
  test::WriteTempFile("ext/song.mff", Smf(0, 96, {kEndOfTrack}));
  // A name that already has an extension gets the default one added after it, not put in its
  // place.
  test::WriteTempFile("ext/song.mid.mff", Smf(0, 96, {kEndOfTrack}));
  test::WriteTempFile("ext/both", Smf(0, 96, {kEndOfTrack}));
  // This file is not MIDI, so choosing it over the readable "both" would give status 2 instead of
  // 0.
  test::WriteTempFile("ext/both.mff", Bytes{'x'});
  struct Case {
    const char* given;
    const char* used;
  } cases[] = {{"song", "song.mff"}, {"song.mid", "song.mid.mff"}, {"both", "both"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string name = dir + c.given;
    EXPECT_EQ(LoadSong(name), 0);
    EXPECT_EQ(name, dir + c.used);
    EXPECT_EQ(SongFileName, dir + c.used);
  }
}

TEST_F(SongLoader, TracksHoldTheChunkBodiesAsStored) {
  // Placed between the first and second track, so a loader that gave it a slot would shift the
  // tracks after it.
  Bytes unknown = Chunk("XFIH", Bytes(30, 'x'));
  ASSERT_EQ(Load("tracks.mid", Concat({Header(1, 3, 96), Chunk("MTrk", kNoteTrack), unknown, Chunk("MTrk", Bytes{}),
                                       Chunk("MTrk", kEndOfTrack)})),
            0);
  ASSERT_EQ(TrackCount, 3);
  // The empty body must still take slot 2; if it were skipped, kEndOfTrack would turn up there
  // instead.
  const Bytes expected[] = {kNoteTrack, Bytes{}, kEndOfTrack};
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const sequencer::TrackState* t = sequencer::Tracks[i];
    ASSERT_NE(t, nullptr);
    // Holds for the zero-length track as well: its Data must be a real pointer although Length is
    // 0.
    ASSERT_NE(t->Data, nullptr);
    EXPECT_EQ(Bytes(t->Data, t->Data + t->Length), expected[i - 1]);
  }
}

TEST_F(SongLoader, FortyTracksLoadTheFirstThirtyTwo) {
  std::vector<Bytes> bodies;
  // Each nine-byte body carries its own track number at index 4, so a loaded slot can be matched
  // to the chunk it came from.
  for (int i = 1; i <= 40; ++i)
    bodies.push_back(Bytes{0x00, 0xFF, 0x7F, 0x01, static_cast<uint8_t>(i), 0x00, 0xFF, 0x2F, 0x00});
  // Must come before the load, since the lines are printed while the file is read.
  sequencer::SetReportMode(true);
  ASSERT_EQ(Load("forty.mid", Smf(1, 96, bodies)), 0);
  EXPECT_EQ(TrackCount, 32);
  EXPECT_EQ(sequencer::Tracks[32]->Data[4], 32);
  // The header line shows the count after the cut to 32, not the 40 stored in the file.
  EXPECT_NE(out_.find("Tracks 32 "), std::string::npos);
  EXPECT_NE(out_.find("Reading track 32, length = 9\n"), std::string::npos);
  EXPECT_EQ(out_.find("Reading track 33"), std::string::npos);
}

// The division is signed; the track count is not: a count of 32,768 or more is one
// above 32, and a file that holds fewer track chunks fails as any other such file does.
TEST_F(SongLoader, DivisionIsSignedAndTheTrackCountIsNot) {
  // The 16-bit division is read as two's complement: 0xE728 is 59176, and 59176 - 65536 = -6360.
  // Timing is metrical only in the rows with a positive division; 0 and the negative ones are not.
  // A track count of 0x8000 read as signed would be negative and escape the cut to 32.
  struct Case {
    uint16_t tracks, division;
    int16_t track_count, division_read;
    bool metrical;
    int16_t status;
  } cases[] = {
      {0, 96, 0, 96, true, 0},
      {0, 0, 0, 0, false, 0},
      {0, 0x8000, 0, -32768, false, 0},
      {0, 0xE728, 0, -6360, false, 0},
      {0x8000, 0x7FFF, 32, 32767, true, 5},
      {0xFFFF, 0x7FFF, 32, 32767, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tracks << " " << c.division);
    // The file is a header and nothing else, so a count of 0 succeeds, while any cut to 32 fails
    // for want of tracks.
    ASSERT_EQ(Load("fields.mid", Header(2, c.tracks, c.division)), c.status);
    if (c.status != 0) {
      // The message uses the count after the cut, not the 32768 or 65535 in the header.
      EXPECT_EQ(StatusText(c.status), "Track 32 not found");
    }
    // These fields are checked for the failing rows too: they are set from the header before the
    // search for tracks fails.
    EXPECT_EQ(FileFormat, 2);
    EXPECT_EQ(TrackCount, c.track_count);
    EXPECT_EQ(Division, c.division_read);
    EXPECT_EQ(MetricalTiming, c.metrical);
  }
}

TEST_F(SongLoader, ReportAndDumpModesPrintTheHeaderAndTrackLines) {
  // The header line appears even when the load then fails, as for format 3 or a header cut short,
  // where the missing division prints as 0. A file that is not MIDI prints nothing. The length
  // 4000000000 must print unsigned; as a signed 32-bit number it would be -294967296.
  struct Case {
    const char* label;
    bool dump;
    Bytes file;
    std::string expected;  // "@" stands for the file's name
  } cases[] = {
      {"report", false, Smf(1, 480, {kNoteTrack, kEndOfTrack}),
       "\nFormat 1     Tracks 2     Division 480\n\nReading track 1, length = 14\nReading track 2, length = 4\n"},
      {"dump", true, Smf(0, 0xE728, {kEndOfTrack}),
       "Reading MIDI File: @\n\nFormat 0     Tracks 1     Division -6360\n\nReading track 1, length = 4\n"},
      {"format 3", false, Smf(3, 96, {kEndOfTrack}), "\nFormat 3     Tracks 1     Division 96\n\n"},
      {"header cut short", false, Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2},
       "\nFormat 1     Tracks 2     Division 0\n\n"},
      {"not MIDI", false, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, ""},
      {"track too long", false, Concat({Header(0, 1, 96), TrackHeadOnly(4000000000u)}),
       "\nFormat 0     Tracks 1     Division 96\n\nReading track 1, length = 4000000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    out_.clear();
    // Starts each case from the default flags, so that the dump case's setting does not carry over
    // into the report cases after it.
    sequencer::PlayMode = sequencer::PlayModeFlags{};
    if (c.dump)
      sequencer::SetDumpMode(true);
    else
      sequencer::SetReportMode(true);
    Load("lines.mid", c.file);
    std::string expected = c.expected;
    // Done after the load, because name_ gets this case's path only in Load. Only the dump case
    // has a "@".
    if (std::size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, name_);
    // The starting-tempo pre-scan after a good load may add its own trace lines.
    EXPECT_EQ(out_.substr(0, expected.size()), expected);
    // A failed load has no pre-scan, so here the whole output must match and not just its
    // beginning.
    if (LoadStatus != 0) {
      EXPECT_EQ(out_, expected);
    }
  }
  // With neither mode set, a good load prints nothing at all.
  out_.clear();
  sequencer::PlayMode = sequencer::PlayModeFlags{};
  Load("quiet.mid", Smf(1, 96, {kNoteTrack}));
  EXPECT_EQ(out_, "");
}

TEST_F(SongLoader, StatusTextOfOtherCodes) {
  // 9 is the first code above those with a text of their own; -1 and 32767 check a negative code
  // and the largest 16-bit one.
  EXPECT_EQ(StatusText(9), "Unknown error #9");
  EXPECT_EQ(StatusText(-1), "Unknown error #-1");
  EXPECT_EQ(StatusText(32767), "Unknown error #32767");
}

TEST_F(SongLoader, ANewLoadReleasesThePreviousSong) {
  Bytes big = Smf(1, 96, Tracks(4, TrackOfLength(60000)));
  ASSERT_EQ(Load("first.mid", big), 0);
  std::size_t after_first = platform::SongMemoryAvailable();
  // The four bodies alone are 4 * 60000 = 240000 bytes. The strict comparison expects the load to
  // take something beyond them.
  EXPECT_LT(after_first, platform::SongMemoryBudget - 240000);
  // A song that was not released would lower the available memory by more than 240000 bytes on
  // each pass.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Load("again.mid", big), 0);
    EXPECT_EQ(platform::SongMemoryAvailable(), after_first);
  }
  // A failed load frees the previous song too, and leaves no stale track behind.
  EXPECT_EQ(Load("bad.mid", Bytes{'x'}), 2);
  EXPECT_EQ(platform::SongMemoryAvailable(), platform::SongMemoryBudget);
  // Slots count from 1, so the loop runs up to and including MaxTracks.
  for (int i = 1; i <= sequencer::MaxTracks; ++i) EXPECT_EQ(sequencer::Tracks[i], nullptr);
}

TEST_F(SongLoader, LoadResetsChannelInfoAndClearsTheLoadedTracksChannelSets) {
  // Every bit is set beforehand so that a cleared entry can be told from one the load never
  // touched.
  for (uint16_t& set : sequencer::TrackChannels) set = 0xFFFF;
  sequencer::ChannelInfo[3].Sounding = 5;
  sequencer::ChannelInfo[3].LowNote = 10;
  // This entry and the next must survive the load, unlike the ChannelInfo values above, which go
  // back to their starting state.
  sequencer::ChannelMap[2] = 7;
  sequencer::ProgramEnable[2] = 0;
  ASSERT_EQ(Load("tables.mid", Smf(1, 96, {kNoteTrack, kEndOfTrack})), 0);
  EXPECT_EQ(sequencer::ChannelInfo[3].Sounding, 0);
  EXPECT_EQ(sequencer::ChannelInfo[3].LowNote, 127);
  EXPECT_EQ(sequencer::ChannelMap[2], 7);
  EXPECT_EQ(sequencer::ProgramEnable[2], 0);
  EXPECT_EQ(sequencer::TrackChannels[1], 0);
  EXPECT_EQ(sequencer::TrackChannels[2], 0);
  // The song has two tracks, so slot 3 is past the last one loaded and keeps its old bits.
  EXPECT_EQ(sequencer::TrackChannels[3], 0xFFFF);

  // A failed load leaves the channel sets alone.
  for (uint16_t& set : sequencer::TrackChannels) set = 0xFFFF;
  ASSERT_EQ(Load("tables-bad.mid", Smf(3, 96, {kEndOfTrack})), 4);
  EXPECT_EQ(sequencer::TrackChannels[1], 0xFFFF);
  // A load does not reset these two entries, so they are set again here, or the changes above
  // would stay for later tests.
  sequencer::ChannelMap[2] = 2;
  sequencer::ProgramEnable[2] = 1;
}

// Loads that stop before the end of the file close it all the same.
TEST_F(SongLoader, NoFileStaysOpenAfterALoad) {
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no descriptor listing on this system";
  // The last load stops before the end of its file: it stays open unless the load closes it.
  const Bytes files[] = {Bytes{'x', 'y'}, Smf(3, 96, {kEndOfTrack}),
                         Concat({Header(0, 1, 96), TrackHeadOnly(65536, Bytes(3000, 0))}),
                         Concat({Smf(0, 96, {kEndOfTrack}), Bytes(5000, 0xAB)})};
  int before = OpenDescriptors();
  // Three rounds of four files make a descriptor left open by any one of them show up as a higher
  // count.
  for (int round = 0; round < 3; ++round)
    for (const Bytes& f : files) Load("leak.mid", f);
  EXPECT_EQ(OpenDescriptors(), before);
  // The last file has 5000 bytes after its only track, far more than one 1024-byte block, so
  // reading that track alone does not bring the loader to the end of the file.
  EXPECT_TRUE(AtFileEnd);
}

}  // namespace
}  // namespace tonquil::midifile
