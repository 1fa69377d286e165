// The event decoder.
#include "sequencer/event_decoder.h"

namespace tonquil::sequencer {

uint8_t EventByte = 0;
int16_t LastSenderTrack = 0;
uint16_t LastMetaType = 0;
bool NonSysexEvent = true;

// STUB
void SelectTrack() {}
uint8_t NextByte() { return 0; }
int32_t ReadVarLen() { return 0; }
int32_t ReadDelta() { return 0; }
void ProcessEvent() {}
void SendMidiByte(int16_t value) { (void)value; }
void ResendStatuses() {}
void ResetDecoder() { LastSenderTrack = 0; }

}  // namespace tonquil::sequencer
