// The sequencer's shared tables.
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {

TrackState* Tracks[MaxTracks + 1] = {};
int16_t CurrentTrack = 0;
uint16_t TrackChannels[MaxTracks + 1] = {};
int16_t ChannelMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
int16_t ProgramEnable[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
ChannelRecord ChannelInfo[16];

void ResetChannelInfo() {
  for (ChannelRecord& c : ChannelInfo) c = ChannelRecord{};
}

}  // namespace tonquil::sequencer
