// Port access to the Music Feature Card and the MPU-401: sending, replies, time-outs,
// command and data mode, and the trace of the traffic.
#pragma once
#include <cstdint>

namespace tonquil::interface {

extern bool MfcActive;
extern uint16_t MfcBase;
extern uint16_t MpuBase;
extern int16_t TimeoutMs;
extern bool TraceOn;
extern bool CommandMode;
extern int16_t LastReply;
extern bool TimeoutExpired;

void InterfaceSend(int16_t value);
int16_t ReadReply();
void WaitForReply(int16_t wanted);
void SetCommandMode();
void SetDataMode();
void StartTimeout(int16_t limit);
bool TimedOut();

}  // namespace tonquil::interface
