// Which devices and outputs a run gets from its output options.
#include "devices/device_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "devices/due_time.h"
#include "devices/emulated_card.h"
#include "devices/emulated_mpu.h"
#include "devices/port_bus.h"
#include "outputs/recording_sink_test.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "tests/test_support.h"

namespace tonquil::devices {
namespace {

using outputs::kDefaultLatencyMs;
using outputs::KeepOutputFiles;
using outputs::MidiSink;
using outputs::OutputLost;
using outputs::OutputOptions;
using outputs::RecordedOutput;
using outputs::RecordingSink;
using outputs::UseMpuOutputForTest;

class PlatformSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDevicesAndOutputsForTest();
    RemoveAllPortDevices();
    platform::SetExitStep(nullptr);
    platform::UseSystemTime();
    platform::CaptureTextOutputForTest(&stdout_text, &console);
  }
  void TearDown() override {
    UseMpuOutputForTest(nullptr);
    ResetDevicesAndOutputsForTest();
    platform::SetExitStep(nullptr);
    platform::ResetTextOutputForTest();
    platform::UseSystemTime();
  }
  // Card unit 0 in data mode takes bytes at its base + 1.
  static void CardSend(std::initializer_list<uint8_t> bytes) {
    PortWrite(kCardUnit0Base + 8, 0x00);
    for (uint8_t b : bytes) PortWrite(kCardUnit0Base + 1, b);
  }
  static void MpuSend(std::initializer_list<uint8_t> bytes) {
    PortWrite(kMpuBase + 1, 0x3F);
    (void)PortRead(kMpuBase);
    for (uint8_t b : bytes) PortWrite(kMpuBase, b);
  }
  static off_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  // The MPU-401 alone, its port output recorded in port.
  void OpenMpuPort(int latency_ms = kDefaultLatencyMs) {
    sink = RecordingSink(port, false);
    UseMpuOutputForTest(&sink);
    OutputOptions o;
    o.alsa_port = "128:0";
    o.no_card = true;
    o.latency_ms = latency_ms;
    SetUpDevicesAndOutputs(o, true);
  }
  std::string stdout_text, console;
  RecordedOutput port;
  MidiSink sink;
};

TEST_F(PlatformSetUp, CaptureAloneRunsOfflineWithCardAndMpuRecorded) {
  OutputOptions o;
  o.capture_path = test::TempDir() + "/setup-offline.mid";
  SetUpDevicesAndOutputs(o, false);
  EXPECT_TRUE(OfflineRun());
  EXPECT_TRUE(platform::VirtualTimeInUse());
  EXPECT_TRUE(EmulatedCardPresent(0));
  EXPECT_FALSE(EmulatedCardPresent(1));
  EXPECT_TRUE(EmulatedMpuPresent()) << "the capture gives the MPU-401 an output";
  CardSend({0x90, 0x3C, 0x40});
  MpuSend({0x91, 0x3C, 0x40});
  EXPECT_EQ(FileSize(o.capture_path), -1) << "written at the end";
  KeepOutputFiles();  // playback started
  platform::RunExitSteps();
  EXPECT_FALSE(EmulatedCardPresent(0));
  EXPECT_FALSE(EmulatedMpuPresent());
  // Header 14, track header 8, tempo 7, two notes of 4 (delta and 3 bytes), the
  // sweep that silencing adds (32 control changes of 4), end 4.
  EXPECT_EQ(FileSize(o.capture_path), 14 + 8 + 7 + 4 + 4 + 32 * 4 + 4);
  EXPECT_TRUE(console.empty()) << console;
}

TEST_F(PlatformSetUp, RealTimeCaptureKeepsRealTime) {
  OutputOptions o;
  o.capture_path = test::TempDir() + "/setup-real.mid";
  o.capture_real_time = true;
  SetUpDevicesAndOutputs(o, false);
  EXPECT_FALSE(OfflineRun());
  EXPECT_FALSE(platform::VirtualTimeInUse());
  KeepOutputFiles();
  platform::RunExitSteps();
  EXPECT_GT(FileSize(o.capture_path), 0);
}

// A run that ends before playback (the song did not load) leaves no file.
TEST_F(PlatformSetUp, RunThatPlayedNothingLeavesNoFile) {
  OutputOptions o;
  o.capture_path = test::TempDir() + "/setup-unplayed.mid";
  SetUpDevicesAndOutputs(o, false);
  platform::RunExitSteps();
  EXPECT_EQ(FileSize(o.capture_path), -1);
}

TEST_F(PlatformSetUp, CardUnitsFollowTheOptions) {
  struct {
    bool no_card, second_unit, unit0, unit1;
  } cases[] = {
      {false, false, true, false}, {false, true, true, true}, {true, false, false, false}, {true, true, false, true}};
  for (const auto& c : cases) {
    OutputOptions o;
    o.capture_path = test::TempDir() + "/setup-units.mid";
    o.no_card = c.no_card;
    o.second_unit = c.second_unit;
    SetUpDevicesAndOutputs(o, false);
    EXPECT_EQ(EmulatedCardPresent(0), c.unit0) << c.no_card << c.second_unit;
    EXPECT_EQ(EmulatedCardPresent(1), c.unit1) << c.no_card << c.second_unit;
    platform::RunExitSteps();
  }
}

TEST_F(PlatformSetUp, ScanLoadsNoSynthesizerAndHasNoMpu) {
  SetUpDevicesAndOutputs(OutputOptions{}, true);
  EXPECT_TRUE(EmulatedCardPresent(0)) << "the card still answers detection";
  EXPECT_FALSE(EmulatedMpuPresent());
  EXPECT_FALSE(OfflineRun()) << "no output in use";
  CardSend({0x90, 0x3C, 0x40});  // goes nowhere, harmlessly
  platform::RunExitSteps();
}

TEST_F(PlatformSetUp, MpuPortOutputSilencedClosedAndWatched) {
  OpenMpuPort();
  ASSERT_TRUE(EmulatedMpuPresent());
  EXPECT_FALSE(OfflineRun());
  MpuSend({0x92, 0x40, 0x50});
  EXPECT_EQ(port.Bytes(), (std::vector<std::vector<uint8_t>>{{0x92, 0x40, 0x50}}));
  EXPECT_FALSE(OutputLost());
  port.gone = true;
  EXPECT_TRUE(OutputLost());
  EXPECT_TRUE(OutputLost());
  EXPECT_EQ(console, "The record output's receiver has gone away: playback stops.\n") << "said once";
  platform::RunExitSteps();
  EXPECT_EQ(port.silenced, 1);
  EXPECT_EQ(port.closed, 1);
  EXPECT_FALSE(OutputLost()) << "closed outputs are forgotten";
}

// Each message carries its event's due time plus the latency; bytes with no event
// behind them go after what is on its way, or at once after a stop, which reaches
// every output.
TEST_F(PlatformSetUp, MessagesCarryTheirDueTimePlusTheLatency) {
  OpenMpuPort(7);
  ASSERT_TRUE(EmulatedMpuPresent());
  const int64_t due = platform::MonotonicNanos() + 123'000'000;
  SetDueTime(due);
  MpuSend({0x92, 0x40, 0x50, 0x41, 0x51});  // the second by running status
  ClearDueTime();
  MpuSend({0x82, 0x40, 0x00});  // no event behind it, but it may not overtake the notes
  DropUndueMessages();
  EXPECT_EQ(port.dropped, 1);
  const int64_t before = platform::MonotonicNanos();
  MpuSend({0x83, 0x40, 0x00});  // after a stop: at once
  ASSERT_EQ(port.messages.size(), 4u);
  EXPECT_EQ(port.messages[0].time_ns, due + 7'000'000);
  EXPECT_EQ(port.messages[1].time_ns, due + 7'000'000);
  EXPECT_EQ(port.messages[2].time_ns, due + 7'000'000);
  EXPECT_GE(port.messages[3].time_ns, before);
  EXPECT_LT(port.messages[3].time_ns, before + 50'000'000);
  platform::RunExitSteps();
  DropUndueMessages();
  EXPECT_EQ(port.dropped, 1) << "closed outputs are forgotten";
}

TEST_F(PlatformSetUp, OfflineRunHasNoLatency) {
  OutputOptions o;
  o.capture_path = test::TempDir() + "/setup-latency.mid";
  o.latency_ms = 50;
  SetUpDevicesAndOutputs(o, false);
  ASSERT_TRUE(OfflineRun());
  EXPECT_EQ(OutputLatency(), 0);
  platform::RunExitSteps();
}

// A port that was asked for and cannot be opened ends the run before detection, with
// one line that names the port, and before the capture file is made.
TEST_F(PlatformSetUp, MpuPortThatCannotOpenEndsTheRun) {
  struct {
    const char* name;
    void (*set)(OutputOptions&);
    std::string error;  // the test double's reason
    std::string line;   // a regular expression
  } cases[] = {
      {"the reason names the port", [](OutputOptions& o) { o.alsa_port = "99:0"; },
       "no writable ALSA sequencer port 99:0 (the listing option shows them)",
       "tonquil: no writable ALSA sequencer port 99:0 \\(the listing option shows them\\)\n"},
      {"the port is put in front", [](OutputOptions& o) { o.jack_port = "nosuch:port"; }, "no JACK server is running",
       "tonquil: cannot open JACK MIDI port nosuch:port: no JACK server is running\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink = RecordingSink(port, false);
    UseMpuOutputForTest(&sink, c.error);
    OutputOptions o;
    c.set(o);
    o.capture_path = test::TempDir() + "/setup-port-fails.mid";
    EXPECT_EXIT(SetUpDevicesAndOutputs(o, true), ::testing::ExitedWithCode(1), "^" + c.line + "$");
    EXPECT_EQ(FileSize(o.capture_path), -1) << "no file made";
  }
}

// With -r the cards are passed over: their synthesizer is neither loaded nor mentioned.
TEST_F(PlatformSetUp, ForcedMpuLoadsNoSynthesizer) {
  OutputOptions o;
  o.mpu_forced = true;
  SetUpDevicesAndOutputs(o, false);
  EXPECT_TRUE(EmulatedCardPresent(0)) << "the card stays on the bus";
  EXPECT_FALSE(OfflineRun()) << "no output in use";
  EXPECT_EQ(console, "");
  platform::RunExitSteps();
}

}  // namespace
}  // namespace tonquil::devices
