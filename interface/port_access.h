// Port access to the Music Feature Card and the MPU-401: sending, replies, time-outs,
// command and data mode, and the trace of the traffic.
#pragma once
#include <cstdint>
#include <string_view>

namespace tonquil::interface {

// Music Feature Card: the two unit bases and the port offsets from a base. The host
// side is an 8255 in mode 1, the timer an 8253.
constexpr uint16_t MfcUnit0Base = 0x2A20;
constexpr uint16_t MfcUnit1Base = 0x2A30;
constexpr uint16_t MfcDataInPort = 0;        // read: low 8 bits of the ready word
constexpr uint16_t MfcDataOutPort = 1;       // write: one byte to the card
constexpr uint16_t MfcStatusPort = 2;        // read: status bits below
constexpr uint16_t MfcControlPort = 3;       // write: 8255 control register
constexpr uint16_t MfcTimer1Port = 5;        // counter 1: low byte, then high byte
constexpr uint16_t MfcTimer2Port = 6;        // counter 2: low byte, then high byte
constexpr uint16_t MfcTimerControlPort = 7;  // 8253 control word register
constexpr uint16_t MfcModePort = 8;          // command words or MIDI data

constexpr uint8_t MfcCanTakeByteBit = 0x02;
constexpr uint8_t MfcOutputEnableBit = 0x04;  // port C bit 2: the output side's interrupt enable
constexpr uint8_t MfcInputEnableBit = 0x10;   // port C bit 4: the input side's interrupt enable
constexpr uint8_t MfcWordReadyBit = 0x20;
constexpr uint8_t MfcNinthBit = 0x80;  // bit 8 (value 0x100) of the ready word

constexpr uint8_t MfcCommandModeValue = 0x10;
constexpr uint8_t MfcDataModeValue = 0x00;

// 8253 control words and counts of the card-timer time-out.
constexpr uint8_t TimerCounter1Mode2 = 0x74;  // counter 1, low then high byte, rate generator, binary
constexpr uint8_t TimerCounter2Mode3 = 0xB6;  // counter 2, low then high byte, square wave, binary
constexpr uint8_t TimerLatchCounter2 = 0x80;  // counter-latch command for counter 2
constexpr uint16_t TimerCounter1Start = 0xFFFF;
constexpr uint16_t TimerCounter2Count = 0x0800;

// MPU-401: the data port is MpuBase, the status/command port MpuBase + 1.
constexpr uint16_t MpuDefaultBase = 0x330;
constexpr uint16_t MpuStatusPort = 1;
constexpr uint8_t MpuNoInputBit = 0x80;   // clear: a received byte is waiting
constexpr uint8_t MpuNotReadyBit = 0x40;  // set: the interface cannot take a byte now
constexpr uint8_t MpuAcknowledge = 0xFE;
constexpr int MpuCommandPauseMs = 100;  // pause after a command, before its acknowledge

constexpr int16_t DefaultTimeoutMs = 500;
constexpr int16_t CardTimerGuardTests = 10000;  // a counter still after this many tests has expired
// A wait for one reply gives up after this many other replies (more than a full input queue).
constexpr int MaxRepliesPerWait = 8192;

extern bool MfcActive;
extern uint16_t MfcBase;
extern uint16_t MpuBase;
extern int16_t TimeoutMs;
extern bool TraceOn;
extern bool CommandMode;
extern int16_t LastReply;
extern bool TimeoutExpired;

// The state of the current wait (card timer and time of day).
extern int16_t PollCountdown;
extern uint16_t LimitHigh;
extern uint16_t LimitLow;
extern uint8_t StartHigh;
extern uint8_t StartLow;
extern int32_t StartMs;
extern int32_t LimitMs;

void InterfaceSend(int16_t value);
int16_t ReadReply();
void WaitForReply(int16_t wanted);
void SetCommandMode();
void SetDataMode();
void StartTimeout(int16_t limit);
bool TimedOut();

// The time of day in milliseconds, wrapping every 65,536 ms (0..65535).
int32_t TimeOfDayMs16();
// How far TimeOfDayMs16 now lies from start, either way (ms, signed 32-bit difference).
int32_t MsSince(int32_t start);
// Writes a trace fragment to the text output while TraceOn.
void Trace(std::string_view fragment);

// Puts every variable of this module back to its value at program start,
// including the timer state of a wait that no positive limit has started yet.
void ResetPortAccess();

}  // namespace tonquil::interface
