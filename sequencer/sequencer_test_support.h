// Shared by the sequencer's tests: every module a run touches back to its start-up
// state, text captured, virtual time and the test keyboard; songs loaded from bytes.
#pragma once
#include <string>
#include <vector>

#include "clock/micro_clock.h"
#include "devices/port_bus.h"
#include "driver/play_driver.h"
#include "interface/input_queue.h"
#include "interface/port_access.h"
#include "midifile/song_loader.h"
#include "platform/keyboard.h"
#include "platform/song_memory.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "sequencer/event_decoder.h"
#include "sequencer/scheduler.h"
#include "sequencer/track_tables.h"
#include "tests/test_support.h"

namespace tonquil::sequencer::testing {

using test::Bytes;

// Standard output and the console of one test, captured from a clean start.
struct SequencerState {
  std::string out;
  std::string console;
  std::vector<uint8_t> sent;  // every byte given to SendMidiByte

  void Reset() {
    out.clear();
    console.clear();
    sent.clear();
    platform::ResetTextOutputForTest();
    platform::CaptureTextOutputForTest(&out, &console);
    platform::BindTextOutputToStdout();
    platform::UseVirtualTime();
    clock::InitClock();
    platform::UseTestKeyboard(true);
    platform::SetSongMemoryBudgetForTest(platform::SongMemoryBudget);
    midifile::LimitsLifted = false;
    PutQuietMpuOnBus();
    driver::InitSequencer();
    ResetDecoder();
    ResetChannelInfo();
    for (uint16_t& set : TrackChannels) set = 0;
    RecordSentBytesForTest(&sent);
  }

  // An MPU-401 that always takes a byte, so that playing never waits for a time-out;
  // the bytes themselves are recorded by the decoder's hook.
  static void PutQuietMpuOnBus() {
    constexpr uint16_t kBase = 0x330;
    devices::RemoveAllPortDevices();
    devices::PortDevice mpu;
    mpu.first_port = kBase;
    mpu.last_port = kBase + 1;
    mpu.read = [](uint16_t port) -> uint8_t { return port == kBase + 1 ? 0x80 : 0x00; };  // ready, nothing to read
    mpu.write = [](uint16_t, uint8_t) {};
    devices::AddPortDevice(std::move(mpu));
    interface::QueueClear();
    interface::MfcActive = false;
    interface::MpuBase = kBase;
    interface::TraceOn = false;
  }
  void Release() {
    RecordSentBytesForTest(nullptr);
    platform::UseTestKeyboard(false);
    platform::ResetTextOutputForTest();
    driver::InitSequencer();
    devices::RemoveAllPortDevices();
    platform::UseSystemTime();
  }
};

// Writes the song under name in the test directory and loads it; the path loaded.
inline std::string LoadTestSong(const std::string& name, const Bytes& song) {
  std::string path = test::WriteTempFile(name, song);
  std::string loaded = path;
  int16_t status = midifile::LoadSong(loaded);
  if (status != 0) return "load status " + std::to_string(status);
  return loaded;
}

// A song put straight into the track table, each track in a buffer of exactly its
// length, so that the sanitizers see any read past a track's end.
struct HandSong {
  std::vector<Bytes> data;
  std::vector<TrackState> records;

  void Set(int16_t format, int16_t division, const std::vector<Bytes>& tracks) {
    data = tracks;
    records.assign(tracks.size(), TrackState{});
    FileFormat = format;
    Division = division;
    MetricalTiming = division > 0;
    TrackCount = static_cast<int16_t>(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      records[i].Length = static_cast<int32_t>(data[i].size());
      records[i].Data = data[i].empty() ? nullptr : data[i].data();
      Tracks[i + 1] = &records[i];
      TrackChannels[i + 1] = 0;
    }
    FindStartingTempo();
  }
};

// Starts playback and steps until the song reports its end; the steps taken, or -1
// when it has not ended after max_steps.
inline long PlayToEnd(long max_steps = 100000) {
  StartPlayback();
  for (long steps = 1; steps <= max_steps; ++steps)
    if (PlayStep()) return steps;
  return -1;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Event builders: a delta time in ticks followed by the event's bytes.
inline Bytes Ev(uint32_t delta, const Bytes& event) { return test::Concat({test::VarLen(delta), event}); }
inline Bytes EndOfTrack(uint32_t delta = 0) { return Ev(delta, {0xFF, 0x2F, 0x00}); }
inline Bytes Tempo(uint32_t delta, uint32_t tempo) {
  return Ev(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                    static_cast<uint8_t>(tempo)});
}
inline Bytes Text(uint32_t delta, uint8_t type, const std::string& text) {
  Bytes e{0xFF, type};
  Bytes len = test::VarLen(static_cast<uint32_t>(text.size()));
  e.insert(e.end(), len.begin(), len.end());
  e.insert(e.end(), text.begin(), text.end());
  return Ev(delta, e);
}

}  // namespace tonquil::sequencer::testing
