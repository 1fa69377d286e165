// Interface detection with scripted devices on the bus: the traces, the options, the
// probes of both card units, the silence sweep and the exit step.
#include "interface/interface_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/port_bus.h"
#include "interface/input_queue.h"
#include "interface/port_access.h"
#include "interface/scripted_devices_test.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::interface {
namespace {

using testing::AddScriptedCard;
using testing::AddScriptedMpu;
using testing::BusAccess;
using testing::BusLog;
using testing::BusWritesTo;

// The fragments of a card that answers every command at once, from " cardmode:" to "-ok".
constexpr const char* kCardProbeTrace =
    " cardmode:>1D0<1D00"
    " setpath>1E2>F>F>F>F>0 wait:1E2<1E2"
    " getstatus>1D3 wait:1D3<1D3<100<101<102<103<104<105<106<107"
    ">1D2 wait:1D2<1D2<8<9<A<B<C-ok";
// A command shows up behind the wait for its acknowledge, so ">FF" follows "wait:FE<FE". The
// closing TRUE is InitMfc's own verdict and not a reply.
constexpr const char* kMpuFoundTrace = " check mpu- wait:FE<FE>FF wait:FE<FE>3FTRUE";
// A wait that times out is traced as the reply -1.
constexpr const char* kNothingTrace = " check mpu- wait:FE<-1>FF wait:FE<-1>3FFALSE";

bool g_previous_step_ran = false;
// Plays the part of a step installed before the interface's own; the flag tells whether the exit
// chain reached it.
void PreviousExitStep() { g_previous_step_ran = true; }

// Gives each test an empty bus, fresh port state, captured text and a clock that moves on when it
// is read, so that time-outs end without real waiting. A test adds its scripted devices first and
// then calls Init, because presence is judged from the status bytes that InterfaceInit reads at
// its start.
class InterfaceSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetBus();
    platform::UseVirtualTime();
    platform::SetVirtualStepPerRead(10'000);  // 10 µs a reading: a 500 ms wait takes 50,000 polls
    platform::ResetTextOutputForTest();
    platform::CaptureTextOutputForTest(&out_, &console_);
    platform::SetExitStep(nullptr);
    g_previous_step_ran = false;
    QueueClear();
    ResetPortAccess();
  }
  // The text capture was given pointers to this fixture's strings, so it is reset before they are
  // destroyed.
  void TearDown() override {
    platform::SetExitStep(nullptr);
    platform::ResetTextOutputForTest();
    devices::RemoveAllPortDevices();
  }

  void Init(const InterfaceOptions& options) { InterfaceInit(options); }

  std::string out_, console_;
};

TEST_F(InterfaceSetup, CardUnit0AnsweringAtOnce) {
  testing::ScriptedCard& card = AddScriptedCard(MfcUnit0Base);
  Init({.trace = true});
  EXPECT_EQ(out_, std::string(" initmfc Check unit 0") + kCardProbeTrace + " selectmfc:0");
  EXPECT_EQ(console_, "");
  EXPECT_TRUE(MfcActive);
  EXPECT_TRUE(Unit0Present);
  EXPECT_FALSE(Unit1Present);
  EXPECT_FALSE(MpuFound);
  EXPECT_EQ(MfcBase, MfcUnit0Base);
  EXPECT_FALSE(CommandMode);
  EXPECT_EQ(card.mode, MfcDataModeValue);
  // The low 8 bits of each word: 0x1D0 arrives as 0xD0. One card mode command, six bytes for the
  // path and two status commands make nine.
  EXPECT_EQ(card.commands, (std::vector<uint8_t>{0xD0, 0xE2, 0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0xD3, 0xD2}));
  ASSERT_GE(BusLog.size(), 2u);
  EXPECT_EQ(BusLog[0], (BusAccess{false, 0x2A22, card.Status()})) << "the status bytes are read first";
  // Unit 1 reads 0xFF, the value of an empty unit, so it is never probed.
  EXPECT_EQ(BusLog[1], (BusAccess{false, 0x2A32, 0xFF}));
  EXPECT_TRUE(BusWritesTo(0x2A25, 0x2A27).empty()) << "a card that answers at once starts no time-out";
  EXPECT_TRUE(BusWritesTo(0x330, 0x331).empty());
}

TEST_F(InterfaceSetup, MpuAcknowledgingBothCommands) {
  testing::ScriptedMpu& mpu = AddScriptedMpu();
  Init({.trace = true});
  EXPECT_EQ(out_, std::string(" initmfc") + kMpuFoundTrace);
  EXPECT_TRUE(MpuFound);
  EXPECT_FALSE(MfcActive);
  EXPECT_FALSE(CommandMode);
  EXPECT_EQ(mpu.commands, (std::vector<uint8_t>{0xFF, 0x3F}));
  // Both bytes must go to the command port; one in data would have been taken as MIDI.
  EXPECT_TRUE(mpu.data.empty());
  EXPECT_TRUE(BusWritesTo(0x2A20, 0x2A3F).empty()) << "no card port is written without a card";
}

TEST_F(InterfaceSetup, NothingAnswering) {
  // Said on the console alone: standard output keeps its text.
  const std::string kEveryMessageWaits =
      "every message waits out the interface time-out (500 ms); -t sets it, as in -t1\n";
  struct Case {
    bool trace;
    std::string out, console;
  } cases[] = {
      {true, std::string(" initmfc") + kNothingTrace + "MFC/MPU not active\n", kEveryMessageWaits},
      {false, "", "MFC/MPU not active\n" + kEveryMessageWaits},  // on the console screen while text is not yet bound
  };
  for (const Case& c : cases) {
    testing::ResetBus();
    // The traced case binds text output to standard output. Without this reset the second case
    // would inherit the binding, and its message would not appear on the console.
    platform::ResetTextOutputForTest();
    out_.clear();
    console_.clear();
    platform::CaptureTextOutputForTest(&out_, &console_);
    MpuBase = 0x200;  // defaults are restored by the initialisation
    TimeoutMs = 7;
    // The two commands take 1100 ms each and the pause 1000 ms, which makes the 3200 ms expected
    // below.
    int64_t before = platform::MonotonicNanos();
    Init({.trace = c.trace});
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(console_, c.console);
    EXPECT_FALSE(MpuFound);
    EXPECT_FALSE(MfcActive);
    EXPECT_EQ(MpuBase, 0x330);
    EXPECT_EQ(TimeoutMs, 500);
    // Each command: a 500 ms wait to send, the 100 ms pause, a 500 ms wait for the
    // acknowledge; then the 1000 ms pause.
    EXPECT_GE(platform::MonotonicNanos() - before, int64_t{3200} * 1'000'000);
  }
}

// Both cards have their enables set (0x14), so a probe's mode set or a restoring write at exit
// would be seen. The address range in the check spans the ports of both units.
TEST_F(InterfaceSetup, ForcedMpuLeavesPresentCardsAlone) {
  testing::ScriptedCard& card0 = AddScriptedCard(MfcUnit0Base, 0x14);
  testing::ScriptedCard& card1 = AddScriptedCard(MfcUnit1Base, 0x14);
  testing::ScriptedMpu& mpu = AddScriptedMpu();
  Init({.force_mpu = true, .trace = true});
  EXPECT_EQ(out_, std::string(" initmfc MPU mode selected") + kMpuFoundTrace);
  EXPECT_FALSE(Unit0Present);
  EXPECT_FALSE(Unit1Present);
  EXPECT_FALSE(MfcActive);
  AllNotesOff();
  platform::RunExitSteps();
  EXPECT_TRUE(BusWritesTo(0x2A20, 0x2A3F).empty()) << "no card port is written, not even at exit";
  EXPECT_EQ(card0.enables, 0x14);
  EXPECT_EQ(card1.enables, 0x14);
  // 32 messages of three bytes, all sent to the MPU-401.
  EXPECT_EQ(mpu.data.size(), 96u);
  EXPECT_EQ(mpu.commands, (std::vector<uint8_t>{0xFF, 0x3F, 0xFF})) << "reset at exit";
}

TEST_F(InterfaceSetup, CardModeOneAnswerPasses) {
  testing::ScriptedCard& card = AddScriptedCard(MfcUnit0Base);
  card.card_mode_answer = {0x1D1};
  Init({.trace = true});
  // The 40 characters end in "<1D11": the reply 1D1 and then CardMode's result 1, which is not
  // negative and so passes.
  EXPECT_EQ(out_.substr(0, 40), " initmfc Check unit 0 cardmode:>1D0<1D11");
  EXPECT_NE(out_.find("-ok selectmfc:0"), std::string::npos);
  EXPECT_TRUE(Unit0Present);
  EXPECT_TRUE(MfcActive);
}

// Each answer ends the reply loop in its own way: 0x1FF is 511 and so above 256, while 5 is read
// past and 0xFF ends it. Both give -1, the unit is dropped and the search goes on to the MPU-401,
// which is absent here.
TEST_F(InterfaceSetup, BadCardResponseDropsTheUnit) {
  struct Case {
    std::vector<uint16_t> answer;
    const char* probe;
  } cases[] = {
      {{0x1FF}, " cardmode:>1D0<1FF-1-bad response"},          // above 256, not a card mode
      {{0x005, 0x0FF}, " cardmode:>1D0<5<FF-1-bad response"},  // read on up to 255
  };
  for (const Case& c : cases) {
    testing::ResetBus();
    out_.clear();
    ResetPortAccess();
    testing::ScriptedCard& card = AddScriptedCard(MfcUnit0Base);
    card.card_mode_answer = c.answer;
    Init({.trace = true});
    EXPECT_EQ(out_, std::string(" initmfc Check unit 0") + c.probe + kNothingTrace + "MFC/MPU not active\n");
    EXPECT_FALSE(Unit0Present);
    EXPECT_FALSE(MfcActive);
    // A single 0xD0 shows that ProbeUnit returned before SetPath and GetStatus.
    EXPECT_EQ(card.commands, std::vector<uint8_t>{0xD0}) << "no set-up after a bad response";
  }
}

// The first two -1 in the trace are timed-out reads and the third is CardMode's result. One read
// is not enough, because the wait has to be exceeded and not just reached.
TEST_F(InterfaceSetup, SilentCardIsDroppedAfterTheProbeTime) {
  testing::ScriptedCard& card = AddScriptedCard(MfcUnit0Base);
  card.card_mode_answer = {};
  testing::ScriptedMpu& mpu = AddScriptedMpu();
  Init({.trace = true});
  // Each read gives -1 after a 500 ms card-timer wait; the probe ends with the first
  // reply that comes more than 500 ms after the command.
  EXPECT_EQ(out_, std::string(" initmfc Check unit 0 cardmode:>1D0<-1<-1-1-bad response") + kMpuFoundTrace);
  EXPECT_FALSE(Unit0Present);
  EXPECT_TRUE(MpuFound);
  // The mode set is the one write to the unit's control port.
  EXPECT_EQ(BusWritesTo(0x2A23, 0x2A23), (std::vector<BusAccess>{{true, 0x2A23, 0xBC}}));
  EXPECT_EQ(mpu.commands, (std::vector<uint8_t>{0xFF, 0x3F}));
}

// Unit 0 wins when both answer, though unit 1 is probed last; unit 1 is used when it is alone. The
// base and the card that receives the sweep are checked apart, so a wrong selection shows in
// either.
TEST_F(InterfaceSetup, WhichUnitIsUsed) {
  struct Case {
    bool unit0, unit1;
    const char* trace;
    uint16_t base;
  } cases[] = {
      {true, true, " initmfc Check unit 0{probe} Check unit 1{probe} selectmfc:0", MfcUnit0Base},
      {false, true, " initmfc Check unit 1{probe} selectmfc:1", MfcUnit1Base},
  };
  for (const Case& c : cases) {
    testing::ResetBus();
    out_.clear();
    ResetPortAccess();
    testing::ScriptedCard* card0 = c.unit0 ? &AddScriptedCard(MfcUnit0Base) : nullptr;
    testing::ScriptedCard& card1 = AddScriptedCard(MfcUnit1Base);
    Init({.trace = true});
    std::string expected = c.trace;
    // Puts the full probe text in place of each mark, which is 7 characters long. The loop ends
    // because the inserted text holds no mark itself.
    for (std::size_t at; (at = expected.find("{probe}")) != std::string::npos;)
      expected.replace(at, 7, kCardProbeTrace);
    EXPECT_EQ(out_, expected);
    EXPECT_EQ(Unit0Present, c.unit0);
    EXPECT_TRUE(Unit1Present);
    EXPECT_EQ(MfcBase, c.base);

    AllNotesOff();
    testing::ScriptedCard& used = card0 ? *card0 : card1;
    // The whole sweep, 2 x 16 x 3 bytes, reaches the chosen card.
    EXPECT_EQ(used.midi.size(), 96u);
    if (card0) {
      EXPECT_TRUE(card1.midi.empty()) << "unit 1 is set up but not used";
    }
  }
}

TEST_F(InterfaceSetup, AllNotesOffSweepsEveryChannelTwice) {
  testing::ScriptedCard& card = AddScriptedCard(MfcUnit0Base);
  Init({.trace = true});
  // Drops the detection trace, so that the comparison covers the sweep alone.
  out_.clear();
  AllNotesOff();
  std::vector<uint8_t> expected;
  std::string trace;
  for (int pass = 0; pass < 2; ++pass)
    for (int channel = 0; channel < 16; ++channel) {
      // Each message repeats its status byte, and the trace shows values in hexadecimal without
      // leading zeros: channel 10 gives ">BA>7B>0".
      expected.insert(expected.end(), {static_cast<uint8_t>(0xB0 + channel), 0x7B, 0x00});
      trace += " controlchange>B" + std::string(1, "0123456789ABCDEF"[channel]) + ">7B>0";
    }
  EXPECT_EQ(card.midi, expected);
  EXPECT_EQ(out_, trace);
}

// Covers the four combinations of the two enables, 0x04 for output and 0x10 for input. The probe
// clears them on the card, so the right writes at exit can come just from the status saved before
// it. The output enable is written first.
TEST_F(InterfaceSetup, ExitStepRestoresTheSavedInterruptEnables) {
  struct Case {
    uint8_t enables;
    std::vector<uint8_t> writes;
  } cases[] = {{0x14, {0x05, 0x09}}, {0x04, {0x05}}, {0x10, {0x09}}, {0x00, {}}};
  for (const Case& c : cases) {
    testing::ResetBus();
    ResetPortAccess();
    // Installed before Init, which has to save it as the step to put back.
    platform::SetExitStep(PreviousExitStep);
    g_previous_step_ran = false;
    testing::ScriptedCard& card = AddScriptedCard(MfcUnit1Base, c.enables);
    Init({});
    ASSERT_TRUE(Unit1Present);
    EXPECT_EQ(card.enables, 0) << "the probe's mode set clears them";
    EXPECT_EQ(platform::CurrentExitStep(), &InterfaceExitStep);
    // Marks where detection ends in the log, so that its own writes are not counted as exit
    // writes.
    std::size_t before = BusLog.size();
    platform::RunExitSteps();
    std::vector<uint8_t> writes;
    for (std::size_t i = before; i < BusLog.size(); ++i)
      if (BusLog[i].write) {
        // 0x2A33 is the control port of unit 1; no other port may be written at exit, which also
        // rules out an MPU-401 reset.
        EXPECT_EQ(BusLog[i].port, 0x2A33);
        writes.push_back(BusLog[i].value);
      }
    EXPECT_EQ(writes, c.writes) << "saved status " << int{c.enables};
    EXPECT_EQ(card.enables, c.enables);
    EXPECT_TRUE(g_previous_step_ran) << "the chain goes on after the step";
  }
}

// The options as the command line gave them (driver/command_line reads them); the
// trace option binds text output to standard output at once.
TEST_F(InterfaceSetup, OptionsAreTakenAndTheTraceBindsStandardOutput) {
  // The second case differs from the defaults in every field. Its time-out of -25536 has the same
  // 16 bits as 40000 (40000 - 65536) and must be stored unchanged, with no range check.
  const InterfaceOptions cases[] = {{}, {.force_mpu = true, .mpu_base = 0x3A0, .timeout_ms = -25536, .trace = true}};
  for (const InterfaceOptions& c : cases) {
    // The binding has to start cleared for each case, or the check at the end could pass on an
    // earlier one.
    platform::ResetTextOutputForTest();
    platform::CaptureTextOutputForTest(&out_, &console_);
    SetInterfaceOptions(c);
    EXPECT_EQ(MpuBase, c.mpu_base);
    EXPECT_EQ(TimeoutMs, c.timeout_ms);
    EXPECT_EQ(ForceMpu, c.force_mpu);
    EXPECT_EQ(TraceOn, c.trace);
    EXPECT_EQ(platform::TextOutputBoundToStdout(), c.trace);
  }
}

// Nothing answers at the default port here, so a find proves that the option took effect before
// the search. The empty console shows that the "not active" message and its pause were skipped.
TEST_F(InterfaceSetup, PortOptionMovesTheMpu) {
  testing::ScriptedMpu& mpu = AddScriptedMpu(0x300);
  Init({.mpu_base = 0x300});
  EXPECT_TRUE(MpuFound);
  EXPECT_EQ(mpu.commands, (std::vector<uint8_t>{0xFF, 0x3F}));
  EXPECT_EQ(console_, "");
}

}  // namespace
}  // namespace tonquil::interface
