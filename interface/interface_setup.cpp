// Interface detection, card commands, options and shutdown.
#include "interface/interface_setup.h"

#include <string>

#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "devices/port_bus.h"
#include "interface/port_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::interface {

// Finds the interface to play through, a card at one of two units or an MPU-401, and leaves it in
// data mode. InterfaceInit saves the exit step and both status bytes, applies the options and
// calls InitMfc; the presence flags settled there steer SelectMfc and InterfaceExitStep. The
// MPU-401 is tried just when no card remains, so MpuFound and a present unit exclude each other
// after detection. The card commands switch to command mode and back themselves, while
// ControlChange relies on data mode being on already.
bool ForceMpu = false;
uint8_t SavedStatus0 = NoCardStatus;
uint8_t SavedStatus1 = NoCardStatus;
bool Unit0Present = false;
bool Unit1Present = false;
bool MpuFound = false;

namespace {

// The step installed before InterfaceInit. InterfaceExitStep puts it back before touching a port,
// so that the exit chain goes on with it.
platform::ExitStep SavedExitStep = nullptr;

uint16_t ControlPort(uint16_t base) { return static_cast<uint16_t>(base + MfcControlPort); }
uint16_t StatusPort(uint16_t base) { return static_cast<uint16_t>(base + MfcStatusPort); }

// Probes one unit; returns whether it stays present.
bool ProbeUnit(const char* label, uint16_t base) {
  Trace(label);
  MfcBase = base;
  devices::PortWrite(ControlPort(base), MfcModeSetValue);
  if (CardMode() < 0) {
    Trace("-bad response");
    return false;
  }
  // SetPath keeps the low 4 bits, so 31 goes out as 15 and the card gets 15, 15, 15, 15, 0.
  SetPath(31, 31, 31, 31, 0);
  GetStatus();
  Trace("-ok");
  return true;
}

// A port C bit-set value is twice the bit number plus one: bit 2 gives 0x05 and bit 4 gives 0x09.
// A saved status of 0x14 holds both enables and causes both writes, 0x04 just the first. An enable
// that was clear needs no write.
void RestoreInterruptEnables(bool present, uint8_t saved, uint16_t base) {
  if (!present) return;
  if (saved & MfcOutputEnableBit) devices::PortWrite(ControlPort(base), MfcSetOutputEnable);
  if (saved & MfcInputEnableBit) devices::PortWrite(ControlPort(base), MfcSetInputEnable);
}

void ReadReplies(int count) {
  for (int i = 0; i < count; ++i) (void)ReadReply();
}

}  // namespace

void InterfaceInit(const InterfaceOptions& options) {
  SavedExitStep = platform::CurrentExitStep();
  platform::SetExitStep(InterfaceExitStep);
  // Read before anything is written: the mode set of a probe clears the enables.
  SavedStatus0 = devices::PortRead(StatusPort(MfcUnit0Base));
  SavedStatus1 = devices::PortRead(StatusPort(MfcUnit1Base));
  TimeoutExpired = false;
  MpuBase = MpuDefaultBase;
  ForceMpu = false;
  TimeoutMs = DefaultTimeoutMs;
  TraceOn = false;
  SetInterfaceOptions(options);
  InitMfc();
}

void SetInterfaceOptions(const InterfaceOptions& options) {
  ForceMpu = options.force_mpu;
  MpuBase = options.mpu_base;
  TimeoutMs = options.timeout_ms;
  TraceOn = options.trace;
  if (TraceOn) platform::BindTextOutputToStdout();
}

void InitMfc() {
  Trace(" initmfc");
  CommandMode = false;
  Unit0Present = SavedStatus0 != NoCardStatus;
  Unit1Present = SavedStatus1 != NoCardStatus;
  MfcActive = Unit0Present || Unit1Present;
  MpuFound = false;
  if (ForceMpu) {
    Trace(" MPU mode selected");
    // With both flags cleared the probes and SelectMfc are skipped, and the exit step later leaves
    // the cards alone too.
    Unit0Present = false;
    Unit1Present = false;
  }
  // The probes run with MfcActive as set above: through the card routines and the card timer.
  if (Unit0Present) Unit0Present = ProbeUnit(" Check unit 0", MfcUnit0Base);
  if (Unit1Present) Unit1Present = ProbeUnit(" Check unit 1", MfcUnit1Base);
  // Worked out again because a probe may have dropped its unit.
  MfcActive = Unit0Present || Unit1Present;
  // Each probe leaves MfcBase at its own unit. With both present it points to unit 1 here, so unit
  // 0 has to be selected again.
  if (Unit0Present)
    SelectMfc(0);
  else if (Unit1Present)
    SelectMfc(1);
  if (!MfcActive) {
    Trace(" check mpu-");
    SetCommandMode();
    InterfaceSend(MpuResetCommand);
    InterfaceSend(MpuUartModeCommand);
    // LastReply is looked at once, after both commands, so an acknowledged reset alone does not
    // count as a find.
    MpuFound = LastReply == MpuAcknowledge;
    Trace(MpuFound ? "TRUE" : "FALSE");
  }
  SetDataMode();
  if (!MfcActive && !MpuFound) {
    platform::WriteLine("MFC/MPU not active");
    // Without an answer every byte waits its full time-out: a song then takes far longer than it lasts.
    platform::ConsoleWrite("every message waits out the interface time-out (" + std::to_string(TimeoutMs) +
                           " ms); -t sets it, as in -t1\n");
    platform::DelayMs(NotActivePauseMs);
  }
}

// Gives 0 or 1 for the two known answers and -1 for everything else. Small replies are read past:
// after 5 and then 0xFF, the loop goes on at 5, ends at 255 and the result is -1.
int16_t CardMode() {
  Trace(" cardmode:");
  SetCommandMode();
  InterfaceSend(CardModeCommand);
  int32_t start = TimeOfDayMs16();
  int16_t reply;
  for (;;) {
    reply = ReadReply();
    if (reply > 256 || reply == 255) break;  // a command word, or the byte 0xFF
    // Tested after the read, so at least one reply is taken even when that read uses up the whole
    // wait.
    if (MsSince(start) > CardModeWaitMs) break;
  }
  int16_t result = reply == CardModeCommand ? 0 : reply == CardMode1Reply ? 1 : -1;
  Trace(common::IntText(result));
  SetDataMode();
  return result;
}

void SetPath(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e) {
  Trace(" setpath");
  SetCommandMode();
  InterfaceSend(SetPathCommand);
  for (int16_t path : {a, b, c, d, e}) InterfaceSend(static_cast<int16_t>(path & PathValueMask));
  WaitForReply(SetPathCommand);
  SetDataMode();
}

void GetStatus() {
  Trace(" getstatus");
  SetCommandMode();
  InterfaceSend(StatusCommandA);
  WaitForReply(StatusCommandA);
  // The words are thrown away, but they must be read here, or they would stand before the echo of
  // the next command.
  ReadReplies(StatusWordsA);
  InterfaceSend(StatusCommandB);
  WaitForReply(StatusCommandB);
  ReadReplies(StatusWordsB);
  SetDataMode();
}

// A unit that is not present leaves MfcBase as it was.
void SelectMfc(int16_t unit) {
  Trace(" selectmfc:" + common::IntText(unit));
  if (unit == 0 && Unit0Present)
    MfcBase = MfcUnit0Base;
  else if (unit == 1 && Unit1Present)
    MfcBase = MfcUnit1Base;
}

void ControlChange(int16_t channel, int16_t controller, int16_t value) {
  Trace(" controlchange");
  InterfaceSend(common::Add16(ControlChangeStatus, channel));
  InterfaceSend(controller);
  InterfaceSend(value);
}

// Sends 2 x 16 x 3 = 96 bytes, since each message carries its own status byte, 0xB0 to 0xBF.
void AllNotesOff() {
  for (int pass = 0; pass < 2; ++pass)
    for (int16_t channel = 0; channel < 16; ++channel) ControlChange(channel, AllNotesOffController, 0);
}

void InterfaceExitStep() {
  platform::SetExitStep(SavedExitStep);
  RestoreInterruptEnables(Unit0Present, SavedStatus0, MfcUnit0Base);
  RestoreInterruptEnables(Unit1Present, SavedStatus1, MfcUnit1Base);
  if (MpuFound) {
    SetCommandMode();
    InterfaceSend(MpuResetCommand);  // with the pause and the acknowledge wait; data mode is not restored
  }
}

}  // namespace tonquil::interface
