// Interface detection, the card commands, the interface options, and the shutdown reset.
#pragma once
#include <cstdint>

#include "interface/port_access.h"

namespace tonquil::interface {

// Card interface control register values (8255 mode set and port C bit set).
constexpr uint8_t MfcModeSetValue = 0xBC;     // clears the interrupt enables
constexpr uint8_t MfcSetOutputEnable = 0x05;  // port C bit 2
constexpr uint8_t MfcSetInputEnable = 0x09;   // port C bit 4
constexpr uint8_t NoCardStatus = 0xFF;        // what an empty unit's status port reads

// Card commands: nine-bit words, of which the low 8 bits are written in command mode.
constexpr int16_t CardModeCommand = 0x1D0;
constexpr int16_t CardMode1Reply = 0x1D1;
constexpr int16_t SetPathCommand = 0x1E2;
constexpr int16_t StatusCommandA = 0x1D3;  // answered by itself and eight status words
constexpr int16_t StatusCommandB = 0x1D2;  // answered by itself and five status words
constexpr int StatusWordsA = 8;
constexpr int StatusWordsB = 5;
constexpr int32_t CardModeWaitMs = 500;

// MPU-401 commands, each acknowledged with 0xFE.
constexpr int16_t MpuResetCommand = 0xFF;
constexpr int16_t MpuUartModeCommand = 0x3F;

constexpr int16_t ControlChangeStatus = 0xB0;  // plus the channel
constexpr int16_t AllNotesOffController = 123;
constexpr int16_t PathValueMask = 0x0F;  // a path value's low 4 bits are sent
constexpr int NotActivePauseMs = 1000;

extern bool ForceMpu;
extern uint8_t SavedStatus0;
extern uint8_t SavedStatus1;
extern bool Unit0Present;
extern bool Unit1Present;
extern bool MpuFound;

// The interface options as the command line gave them ("-r", "-p", "-t", "-d").
struct InterfaceOptions {
  bool force_mpu = false;                 // -r
  uint16_t mpu_base = MpuDefaultBase;     // -p
  int16_t timeout_ms = DefaultTimeoutMs;  // -t
  bool trace = false;                     // -d
};

void InterfaceInit(const InterfaceOptions& options);
// Takes the options; with the trace on, text output goes to standard output at once.
void SetInterfaceOptions(const InterfaceOptions& options);
void InitMfc();
int16_t CardMode();
void SetPath(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e);
void AllNotesOff();
void ControlChange(int16_t channel, int16_t controller, int16_t value);
void SelectMfc(int16_t unit);
void GetStatus();
void InterfaceExitStep();

}  // namespace tonquil::interface
