// The MIDI capture: the file it writes, read back with a small reader of its own.
#include "outputs/midi_capture_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/time_source.h"
#include "tests/test_support.h"

namespace tonquil::outputs {
namespace {

using Bytes = std::vector<uint8_t>;

struct FileEvent {
  uint64_t tick;  // absolute
  Bytes bytes;    // as in the file after the delta time (status, or F0/F7/FF and length...)
};

struct ReadBack {
  uint16_t format = 0xFFFF, tracks = 0, division = 0;
  std::vector<FileEvent> events;
  bool ok = false;
};

uint32_t ReadVarLen(const Bytes& f, std::size_t& at) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && at < f.size(); ++i) {
    uint8_t b = f[at++];
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return v;
}

// Reads a format 0 file as the capture writes it: every event with an explicit status.
ReadBack Parse(const Bytes& f) {
  ReadBack r;
  if (f.size() < 22 || std::string(f.begin(), f.begin() + 4) != "MThd") return r;
  auto be = [&f](std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | f[at + i];
    return v;
  };
  if (be(4, 4) != 6) return r;
  r.format = static_cast<uint16_t>(be(8, 2));
  r.tracks = static_cast<uint16_t>(be(10, 2));
  r.division = static_cast<uint16_t>(be(12, 2));
  if (std::string(f.begin() + 14, f.begin() + 18) != "MTrk" || be(18, 4) != f.size() - 22) return r;
  std::size_t at = 22;
  uint64_t tick = 0;
  while (at < f.size()) {
    tick += ReadVarLen(f, at);
    std::size_t start = at;
    uint8_t status = f[at++];
    if (status == 0xFF) {
      ++at;
      std::size_t n = ReadVarLen(f, at);
      at += n;
    } else if (status == 0xF0 || status == 0xF7) {
      std::size_t n = ReadVarLen(f, at);
      at += n;
    } else if (status >= 0x80) {
      at += ((status & 0xE0) == 0xC0) ? 1 : 2;
    } else {
      return r;  // the capture never relies on running status
    }
    if (at > f.size()) return r;
    r.events.push_back({tick, Bytes(f.begin() + static_cast<long>(start), f.begin() + static_cast<long>(at))});
  }
  r.ok = r.events.size() >= 2 && r.events.back().bytes == Bytes{0xFF, 0x2F, 0x00};
  return r;
}

void Add(CaptureLog& log, int64_t ns, const Bytes& m) { AddCapturedMessage(log, ns, m.data(), m.size()); }

TEST(CaptureFile, MessagesAtTheirMicrosecondFromTheFirst) {
  CaptureLog log;
  const int64_t t0 = 5'000'000'123;  // the monotonic clock does not start at 0
  Add(log, t0, {0x90, 0x3C, 0x40});
  Add(log, t0 + 250'000'500, {0x80, 0x3C, 0x00});  // rounds up to 250001 us
  Add(log, t0 + 250'000'500, {0xC1, 0x05});
  Add(log, t0 + 1'499, {0x90, 0x3E, 0x40});  // rounds down to 1 us; sent late, written in its place
  Add(log, t0 + 300'000'000, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  Add(log, t0 + 300'000'000, {0xF8});
  Add(log, t0 + 300'001'000, {0xF2, 0x10, 0x20});
  ReadBack r = Parse(CaptureFileBytes(log));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(r.tracks, 1);
  EXPECT_EQ(r.division, kCaptureDivision);
  // One tick is one microsecond: the tempo is as many microseconds as the division has ticks.
  EXPECT_EQ(uint32_t{kCaptureDivision}, kCaptureTempoUs);
  std::vector<FileEvent> expected = {
      {0, {0xFF, 0x51, 0x03, 0x00, 0x03, 0xE8}},
      {0, {0x90, 0x3C, 0x40}},
      {1, {0x90, 0x3E, 0x40}},
      {250'001, {0x80, 0x3C, 0x00}},
      {250'001, {0xC1, 0x05}},
      {300'000, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
      {300'000, {0xF7, 0x01, 0xF8}},
      {300'001, {0xF7, 0x03, 0xF2, 0x10, 0x20}},
      {300'001, {0xFF, 0x2F, 0x00}},
  };
  ASSERT_EQ(r.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.events[i].tick, expected[i].tick) << "event " << i;
    EXPECT_EQ(r.events[i].bytes, expected[i].bytes) << "event " << i;
  }
}

TEST(CaptureFile, PauseBeyondOneDeltaTimeIsBridged) {
  CaptureLog log;
  const uint64_t gap_us = 3ull * 0x0FFFFFFF + 17;  // about 13 minutes
  Add(log, 0, {0x90, 0x3C, 0x40});
  Add(log, static_cast<int64_t>(gap_us * 1000), {0x80, 0x3C, 0x00});
  ReadBack r = Parse(CaptureFileBytes(log));
  ASSERT_TRUE(r.ok);
  ASSERT_GE(r.events.size(), 4u);
  EXPECT_EQ(r.events[r.events.size() - 2].tick, gap_us);
  EXPECT_EQ(r.events[r.events.size() - 2].bytes, (Bytes{0x80, 0x3C, 0x00}));
  for (std::size_t i = 2; i + 2 < r.events.size(); ++i)
    EXPECT_EQ(r.events[i].bytes[0], 0xFF) << "only meta events bridge";
}

TEST(CaptureFile, EmptyCaptureIsAValidSong) {
  ReadBack r = Parse(CaptureFileBytes(CaptureLog{}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.events.size(), 2u);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The capture is written beside its path and renamed into place when it closes, so an
// older file stays whole until then, and for good when the capture is discarded.
TEST(CaptureOutput, OlderFileStaysUntilTheCaptureIsComplete) {
  const std::string dir = test::TempDir() + "/capture-in-place";
  const std::string path = dir + "/take.mid";
  const Bytes older = {'o', 'l', 'd'};
  for (bool real_time : {false, true}) {
    for (bool discard : {false, true}) {
      SCOPED_TRACE(std::string(real_time ? "real time" : "offline") + (discard ? ", discarded" : ", closed"));
      test::WriteTempFile("capture-in-place/take.mid", older);
      MidiSink sink;
      std::string error;
      ASSERT_TRUE(OpenMidiCapture(path, real_time, sink, error)) << error;
      EXPECT_EQ(sink.is_file, !real_time) << "a real-time capture keeps the run in real time";
      EXPECT_EQ(ReadFile(path), older);
      uint8_t note[] = {0x91, 0x40, 0x7F};
      // Due a second ahead: in real time too each message keeps its due time.
      const int64_t due = platform::MonotonicNanos() + 1'000'000'000;
      sink.message(due + 1'000'000, note, 3);
      sink.message(due + 3'000'000, note, 3);
      sink.silence(due + 4'000'000);
      EXPECT_FALSE(sink.receiver_gone());
      EXPECT_EQ(ReadFile(path), older) << "nothing written before the end";
      if (discard) {
        sink.discard();
        EXPECT_EQ(ReadFile(path), older);
      } else {
        sink.close(due + 4'000'000);
        ReadBack r = Parse(ReadFile(path));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.events.size(), 4u + 32u) << "the tempo, two notes, the sweep, the end";
        EXPECT_EQ(r.events[2].tick, 2000u);
        EXPECT_EQ(r.events[3].tick, 3000u);
        EXPECT_EQ(r.events[3].bytes, (Bytes{0xB0, 123, 0}));
      }
      int files = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
      EXPECT_EQ(files, 1) << "no temporary file is left";
    }
  }
}

// A stop in real time forgets what is not yet due, so no note follows the sweep;
// offline every message is kept.
TEST(CaptureOutput, RealTimeStopDropsWhatIsNotYetDue) {
  std::string path = test::TempDir() + "/stopped.mid";
  const Bytes now_note = {0x90, 0x40, 0x7F}, later_note = {0x90, 0x41, 0x7F};
  for (bool real_time : {false, true}) {
    SCOPED_TRACE(real_time ? "real time" : "offline");
    MidiSink sink;
    std::string error;
    ASSERT_TRUE(OpenMidiCapture(path, real_time, sink, error)) << error;
    const int64_t now = platform::MonotonicNanos();
    sink.message(now, now_note.data(), now_note.size());
    sink.message(now + 1'000'000'000, later_note.data(), later_note.size());
    sink.drop(platform::MonotonicNanos());
    sink.silence(platform::MonotonicNanos());
    sink.close(platform::MonotonicNanos());
    ReadBack r = Parse(ReadFile(path));
    ASSERT_TRUE(r.ok);
    std::vector<Bytes> heard;
    for (const FileEvent& e : r.events) heard.push_back(e.bytes);
    const std::size_t notes = real_time ? 1 : 2;
    ASSERT_EQ(heard.size(), 1 + notes + 32 + 1) << "the tempo, the notes, the sweep, the end";
    EXPECT_EQ(heard[1], now_note);
    if (!real_time) {
      EXPECT_EQ(heard[2], later_note);
    }
    EXPECT_EQ(heard[1 + notes], (Bytes{0xB0, 123, 0})) << "the sweep comes last";
  }
}

TEST(CaptureOutput, RealTimeStampsAMessageWhoseTimeHasPassedWithItsArrival) {
  std::string path = test::TempDir() + "/late.mid";
  for (bool real_time : {false, true}) {
    MidiSink sink;
    std::string error;
    ASSERT_TRUE(OpenMidiCapture(path, real_time, sink, error)) << error;
    uint8_t note[] = {0x90, 0x40, 0x7F};
    const int64_t now = platform::MonotonicNanos();
    sink.message(now + 500'000'000, note, 3);    // ahead: kept
    sink.message(now - 2'000'000'000, note, 3);  // two seconds past
    sink.close(now);
    ReadBack r = Parse(ReadFile(path));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.events.size(), 4u);
    // Offline the times are what they say; in real time the late one arrives now,
    // about half a second before the other.
    const uint64_t gap = r.events[2].tick;
    if (real_time) {
      EXPECT_GT(gap, 400'000u);
      EXPECT_LE(gap, 500'000u);
    } else {
      EXPECT_EQ(gap, 2'500'000u);
    }
  }
}

// Silencing records the driver's sweep, unless the capture already ends with it (the
// driver's own after play); a sweep cut short is completed by a whole one.
TEST(CaptureFile, SilenceLeavesOneWholeSweepAtTheEnd) {
  Bytes sweep;
  for (int pass = 0; pass < 2; ++pass)
    for (uint8_t ch = 0; ch < 16; ++ch) sweep.insert(sweep.end(), {static_cast<uint8_t>(0xB0 + ch), 123, 0});
  auto with_driver_sweep = [&sweep](CaptureLog& log, std::size_t messages) {
    for (std::size_t i = 0; i < messages; ++i) AddCapturedMessage(log, 2'000'000, &sweep[3 * i], 3);
  };
  struct {
    const char* name;
    std::size_t driver_messages;  // of the driver's sweep, before the silence
    std::size_t added;
  } cases[] = {{"no sweep yet", 0, 32}, {"the driver's whole sweep", 32, 0}, {"a sweep cut short", 20, 32}};
  CaptureLog empty;
  AddSilenceSweep(empty, 1'000'000);
  EXPECT_TRUE(empty.entries.empty()) << "nothing sounds before the first message";
  for (const auto& c : cases) {
    CaptureLog log;
    Add(log, 1'000'000, {0x90, 0x3C, 0x40});
    with_driver_sweep(log, c.driver_messages);
    AddSilenceSweep(log, 3'000'000);
    AddSilenceSweep(log, 3'500'000);
    ASSERT_EQ(log.entries.size(), 1 + c.driver_messages + c.added) << c.name;
    Bytes tail(log.bytes.end() - static_cast<std::ptrdiff_t>(sweep.size()), log.bytes.end());
    EXPECT_EQ(tail, sweep) << c.name;
  }
  CaptureLog ahead;
  Add(ahead, 5'000'000, {0x90, 0x3C, 0x40});  // due after the moment of the silence
  AddSilenceSweep(ahead, 3'000'000);
  EXPECT_EQ(ahead.entries.back().time_ns, 5'000'000) << "the sweep never goes before a note";
}

// A real-time capture whose play loop stalled: the messages of the late step, of two
// tracks and sent track by track, are delivered at once in the order they are due, and
// no stamp is earlier than the one before it.
TEST(CaptureOutput, ALateStepKeepsTheOrderTheMessagesAreDue) {
  platform::UseVirtualTime();
  platform::SetVirtualStepPerRead(0);
  std::string path = test::TempDir() + "/late-step.mid";
  MidiSink sink;
  std::string error;
  ASSERT_TRUE(OpenMidiCapture(path, true, sink, error)) << error;
  const int64_t ms = 1'000'000;
  sink.song_start(0);
  const auto send = [&sink](int64_t due, Bytes m) { sink.message(due, m.data(), m.size()); };
  send(1 * ms, {0x90, 60, 100});          // on time
  platform::AdvanceVirtualTime(10 * ms);  // the stall
  send(5 * ms, {0x80, 60, 0});            // track 1, late
  send(3 * ms, {0x91, 64, 100});          // track 2, late and due before it
  send(12 * ms, {0x81, 64, 0});           // ahead: at its time
  sink.close(20 * ms);
  platform::UseSystemTime();

  ReadBack r = Parse(ReadFile(path));
  ASSERT_TRUE(r.ok);
  const std::vector<FileEvent> expected = {
      {1000, {0x90, 60, 100}}, {10000, {0x91, 64, 100}}, {10000, {0x80, 60, 0}}, {12000, {0x81, 64, 0}}};
  ASSERT_GE(r.events.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.events[i + 1].tick, expected[i].tick) << i;
    EXPECT_EQ(r.events[i + 1].bytes, expected[i].bytes) << i;
  }
}

// Time 0 of the file is the start of playback, so a rest before the first message stays.
TEST(CaptureOutput, TimeCountsFromTheStartOfPlayback) {
  std::string path = test::TempDir() + "/rest.mid";
  MidiSink sink;
  std::string error;
  ASSERT_TRUE(OpenMidiCapture(path, false, sink, error)) << error;
  uint8_t note[] = {0x90, 0x40, 0x7F};
  sink.song_start(7'000'000'000);
  sink.message(12'000'000'000, note, 3);
  sink.close(12'000'000'000);
  ReadBack r = Parse(ReadFile(path));
  ASSERT_TRUE(r.ok);
  ASSERT_GE(r.events.size(), 2u);
  EXPECT_EQ(r.events[1].tick, 5'000'000u) << "the 5 s rest";
}

TEST(CaptureOutput, FileThatCannotBeCreatedSaysWhich) {
  MidiSink sink;
  std::string error;
  std::string path = test::TempDir() + "/no-such-folder/take.mid";
  EXPECT_FALSE(OpenMidiCapture(path, false, sink, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tonquil::outputs
