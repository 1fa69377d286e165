// The event decoder: one Standard MIDI File event at a time from the selected track,
// through the channel filters, out byte by byte through SendMidiByte.
#pragma once
#include <cstdint>
#include <vector>

namespace tonquil::sequencer {

extern uint8_t EventByte;
extern int16_t LastSenderTrack;
extern uint16_t LastMetaType;
extern bool NonSysexEvent;

void SelectTrack();
uint8_t NextByte();
int32_t ReadVarLen();
int64_t ReadDelta();
void ProcessEvent();
void SendMidiByte(int16_t value);
void ResendStatuses();

// Nothing has reached the receiver yet (the starting-tempo scan sends nothing): no
// system-exclusive message is open there. Called when playback starts.
void ResetReceiverState();

// Back to the state of program start (LastSenderTrack 0 and so on).
void ResetDecoder();

// Test double: every byte given to SendMidiByte is also appended to sink (nullptr: off).
void RecordSentBytesForTest(std::vector<uint8_t>* sink);

}  // namespace tonquil::sequencer
