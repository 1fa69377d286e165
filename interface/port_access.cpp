// Port access to the interfaces.
#include "interface/port_access.h"

namespace tonquil::interface {

bool MfcActive = false;
uint16_t MfcBase = 0x2A20;
uint16_t MpuBase = 0x330;
int16_t TimeoutMs = 500;
bool TraceOn = false;
bool CommandMode = false;
int16_t LastReply = 0;
bool TimeoutExpired = false;

// STUB
void InterfaceSend(int16_t value) { (void)value; }
int16_t ReadReply() { return -1; }
void WaitForReply(int16_t wanted) { (void)wanted; }
void SetCommandMode() { CommandMode = true; }
void SetDataMode() { CommandMode = false; }
void StartTimeout(int16_t limit) { (void)limit; }
bool TimedOut() { return true; }

}  // namespace tonquil::interface
