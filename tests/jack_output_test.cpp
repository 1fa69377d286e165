// The JACK MIDI output tested for real: a dummy JACK server, the output connected to a
// recorder, and what arrived checked byte for byte and frame for frame.
#if TONQUIL_HAVE_JACK
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "outputs/jack_midi_output.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "tests/jack_midi_recorder.h"
#include "tests/test_support.h"

namespace tonquil::platform {
namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;
constexpr int64_t kMs = 1000000;  // ns

class JackOutput : public testing::Test {
 protected:
  void SetUp() override {
    UseSystemTime();
    std::string error;
    if (!StartDummyJackServer(kRate, kPeriod, error)) GTEST_SKIP() << error;
    ASSERT_TRUE(StartJackRecorder(recorder_port_, error)) << error;
  }
  void TearDown() override {
    StopJackRecorder();
    StopDummyJackServer();
  }

  // Waits (bounded) until count events have arrived.
  static std::vector<RecordedMidiEvent> AwaitEvents(std::size_t count) {
    for (int waited = 0; waited < 10000 && JackRecorded().size() < count; waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return JackRecorded();
  }

  std::string recorder_port_;
};

TEST_F(JackOutput, MessagesArriveWholeAtTheirFrames) {
  outputs::MidiSink sink;
  std::string error;
  ASSERT_TRUE(outputs::OpenJackOutput(recorder_port_, sink, error)) << error;
  EXPECT_EQ(sink.name, "jack");
  EXPECT_FALSE(sink.is_file);
  EXPECT_NE(outputs::ListJackPorts().find(recorder_port_ + "\n"), std::string::npos);

  struct Sent {
    int64_t offset_ns;
    std::vector<uint8_t> bytes;
  };
  // Due a little ahead, so that all of them are queued before the first is due; some
  // fall in one period (256 frames = 5.3 ms), some in the next ones. The short ones are
  // sent out of order, as the tracks of one play step are, and arrive in due-time order.
  const std::vector<Sent> due = {
      {0, {0x90, 60, 100}},      {1 * kMs, {0xB0, 7, 90}},
      {1500000, {0xF8}},         {2 * kMs, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
      {12 * kMs, {0x80, 60, 0}}, {25 * kMs + 250000, {0xE0, 0x00, 0x40}},
  };
  const int send_order[] = {1, 0, 2, 3, 5, 4};
  const int64_t base = MonotonicNanos() + 30 * kMs;
  for (int i : send_order) sink.message(base + due[i].offset_ns, due[i].bytes.data(), due[i].bytes.size());
  std::vector<uint64_t> frame_due;
  for (const Sent& s : due) frame_due.push_back(JackFrameAt(base + s.offset_ns));
  const std::vector<RecordedMidiEvent> got = AwaitEvents(due.size());
  EXPECT_FALSE(sink.receiver_gone());
  sink.close(MonotonicNanos());

  ASSERT_EQ(got.size(), due.size());
  for (std::size_t i = 0; i < due.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].bytes, due[i].bytes);
    // At the frame its due time maps to: to within a few frames for messages close
    // ahead. Further ahead it rests on the dummy backend keeping its frame count in
    // step with the clock, which it does only loosely on a busy machine.
    const double tolerance = due[i].offset_ns <= 2 * kMs ? 8.0 : 128.0;
    EXPECT_NEAR(static_cast<double>(got[i].frame), static_cast<double>(frame_due[i]), tolerance);
    const double spacing = static_cast<double>(due[i].offset_ns) * kRate / 1e9;
    EXPECT_NEAR(static_cast<double>(got[i].frame - got[0].frame), spacing, due[i].offset_ns <= 2 * kMs ? 4.0 : 128.0);
  }
}

// A stop: what is queued and not yet due never arrives; what was due and has not gone
// out yet (the output's thread is late) still does, then the silence.
TEST_F(JackOutput, DropForgetsWhatIsNotYetDue) {
  outputs::MidiSink sink;
  std::string error;
  ASSERT_TRUE(outputs::OpenJackOutput(recorder_port_, sink, error)) << error;
  const uint8_t note[] = {0x90, 60, 100}, sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, due[] = {0x91, 62, 100};
  const int64_t later = MonotonicNanos() + 200 * kMs;
  sink.message(later, note, sizeof note);
  sink.message(later, sysex, sizeof sysex);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // taken in by the callback
  outputs::StallNextJackPeriodForTest(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the callback is late now
  sink.message(MonotonicNanos(), due, sizeof due);
  sink.silence(MonotonicNanos());
  AwaitEvents(33);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sink.close(MonotonicNanos());
  const std::vector<RecordedMidiEvent> got = JackRecorded();
  ASSERT_EQ(got.size(), 33u) << "the note that was due, then the silence";
  EXPECT_EQ(got[0].bytes, std::vector<uint8_t>(due, due + 3));
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].bytes[0] & 0xF0, 0xB0) << i;
}

// The output's thread late mid-song (its process callback returns 50 ms late, as on an
// overloaded machine): every message still arrives, once and in order, and the end
// tells that the output was late.
TEST_F(JackOutput, ALateCallbackLosesNothing) {
  outputs::MidiSink sink;
  std::string error;
  ASSERT_TRUE(outputs::OpenJackOutput(recorder_port_, sink, error)) << error;
  constexpr int kMessages = 120;  // one a millisecond
  std::vector<std::vector<uint8_t>> sent;
  const int64_t base = MonotonicNanos() + 20 * kMs;
  for (int i = 0; i < kMessages; ++i) {
    sent.push_back({static_cast<uint8_t>(0x90 | (i & 15)), static_cast<uint8_t>(i), 100});
    sink.message(base + i * kMs, sent.back().data(), 3);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  outputs::StallNextJackPeriodForTest(50);
  AwaitEvents(kMessages);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a copy would show by now
  std::string console;
  CaptureTextOutputForTest(nullptr, &console);
  sink.close(MonotonicNanos());
  ResetTextOutputForTest();

  const std::vector<RecordedMidiEvent> got = JackRecorded();
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(got[i].bytes, sent[i]) << i;
  EXPECT_NE(console.find(" late; the machine was busier than the player\n"), std::string::npos) << console;
  EXPECT_EQ(console.rfind("JACK: ", 0), 0u) << console;
}

TEST_F(JackOutput, SilenceEndsNotesOnEveryChannel) {
  outputs::MidiSink sink;
  std::string error;
  ASSERT_TRUE(outputs::OpenJackOutput(recorder_port_, sink, error)) << error;
  sink.silence(MonotonicNanos());
  const std::vector<RecordedMidiEvent> got = AwaitEvents(32);
  sink.close(MonotonicNanos());
  ASSERT_EQ(got.size(), 32u);
  for (int channel = 0; channel < 16; ++channel) {
    const std::vector<uint8_t> notes_off = {static_cast<uint8_t>(0xB0 | channel), 123, 0};
    const std::vector<uint8_t> sound_off = {static_cast<uint8_t>(0xB0 | channel), 120, 0};
    EXPECT_EQ(got[static_cast<std::size_t>(2 * channel)].bytes, notes_off);
    EXPECT_EQ(got[static_cast<std::size_t>(2 * channel + 1)].bytes, sound_off);
  }
}

TEST_F(JackOutput, ReceiverGoneWhenThePortOrTheServerGoes) {
  struct Case {
    const char* name;
    void (*take_away)();
  };
  const Case cases[] = {{"recorder closes", StopJackRecorder}, {"server stops", StopDummyJackServer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    StopJackRecorder();
    ASSERT_TRUE(StartJackRecorder(recorder_port_, error)) << error;
    outputs::MidiSink sink;
    ASSERT_TRUE(outputs::OpenJackOutput(recorder_port_, sink, error)) << error;
    EXPECT_FALSE(sink.receiver_gone());
    c.take_away();
    bool gone = false;
    for (int waited = 0; waited < 3000 && !gone; waited += 5) {
      gone = sink.receiver_gone();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone);
    const uint8_t note[] = {0x90, 60, 100};
    sink.message(MonotonicNanos(), note, sizeof note);  // harmless once gone
    sink.close(MonotonicNanos());
  }
}

// Four notes of 250 ms (48 ticks at 96 per quarter, 500 ms per quarter), one after another.
test::Bytes FourNotes() {
  test::Bytes body;
  for (uint8_t key : {60, 62, 64, 65}) {
    body = test::Concat({body, test::VarLen(0), {0x90, key, 100}, test::VarLen(48), {0x80, key, 0}});
  }
  body = test::Concat({body, test::VarLen(0), {0xFF, 0x2F, 0x00}});
  return test::Smf(0, 96, {body});
}

std::vector<RecordedMidiEvent> NoteOns(const std::vector<RecordedMidiEvent>& events) {
  std::vector<RecordedMidiEvent> notes;
  std::copy_if(events.begin(), events.end(), std::back_inserter(notes), [](const RecordedMidiEvent& e) {
    return e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0;
  });
  return notes;
}

TEST_F(JackOutput, ThePlayerSendsTheSongInTimeAndEndsSilent) {
  const std::string song = test::WriteTempFile("jack_song.mid", FourNotes());
  const test::RunResult run = test::RunTonquil({song, "-r", "-j" + recorder_port_});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<RecordedMidiEvent> got = AwaitEvents(8 + 16);
  const std::vector<RecordedMidiEvent> notes = NoteOns(got);
  ASSERT_EQ(notes.size(), 4u) << run.out << run.err;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i].bytes[1], (std::vector<uint8_t>{60, 62, 64, 65}[i]));
    // 250 ms apart, to within the player's scheduling on a busy machine (or a sanitizer
    // build, whose first play step is slow).
    EXPECT_NEAR(static_cast<double>(notes[i].frame - notes[0].frame), i * 0.250 * kRate, 0.010 * kRate);
  }
  // At the end, notes off on every channel.
  ASSERT_FALSE(got.empty());
  int channels_silenced = 0;
  for (const RecordedMidiEvent& e : got) {
    if (e.frame >= notes.back().frame && e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0xB0 && e.bytes[1] == 123) {
      ++channels_silenced;
    }
  }
  EXPECT_GE(channels_silenced, 16);
}

TEST_F(JackOutput, ThePlayerEndsCleanlyWhenTheReceiverGoes) {
  const std::string song = test::WriteTempFile("jack_long.mid", test::Smf(0, 96,
                                                                          {test::Concat({test::VarLen(0),
                                                                                         {0x90, 60, 100},
                                                                                         test::VarLen(96 * 60),
                                                                                         {0x80, 60, 0},
                                                                                         test::VarLen(0),
                                                                                         {0xFF, 0x2F, 0x00}})}));
  test::RunResult run;
  std::thread player([&] { run = test::RunTonquil({song, "-r", "-j" + recorder_port_}); });
  bool started = false;
  for (int waited = 0; waited < 5000 && !started; waited += 5) {
    started = !NoteOns(JackRecorded()).empty();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  StopJackRecorder();  // mid-note: the song would go on for 30 s
  player.join();
  EXPECT_TRUE(started);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("JACK"), std::string::npos) << run.err;
}

TEST_F(JackOutput, OpeningFailsWithOneLineAndStartsNoServer) {
  outputs::MidiSink sink;
  std::string error;
  EXPECT_FALSE(outputs::OpenJackOutput("recorder:no_such_port", sink, error));
  EXPECT_EQ(error, "no JACK port recorder:no_such_port (the listing option shows them)");
  EXPECT_FALSE(outputs::OpenJackOutput("system:playback_1", sink, error)) << "an audio port";
  EXPECT_EQ(error, "system:playback_1 is not a JACK MIDI input");

  StopJackRecorder();
  StopDummyJackServer();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(outputs::OpenJackOutput(recorder_port_, sink, error));
  EXPECT_EQ(error, "no JACK server is running");
  EXPECT_EQ(outputs::ListJackPorts(), "") << "no server was started by the attempt";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tonquil::platform
#endif
