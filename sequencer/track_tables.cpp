// The sequencer's shared tables.
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {

// Holds the song state the sequencer shares; tracks count from 1, so per-track tables have one
// entry more than the highest track number.
int16_t FileFormat = 0;
int32_t TrackCount = 0;
int16_t Division = 0;
bool MetricalTiming = false;

std::vector<TrackState*> Tracks(MaxTracks + 1, nullptr);
int32_t CurrentTrack = 0;
std::vector<uint16_t> TrackChannels(MaxTracks + 1, 0);

// Grows both tables together, never shrinking them; a resize can move the entries, so references
// into them do not survive it.
void MakeRoomForTracks(int32_t count) {
  if (count + 1 > static_cast<int32_t>(Tracks.size())) {
    Tracks.resize(static_cast<std::size_t>(count) + 1, nullptr);
    TrackChannels.resize(static_cast<std::size_t>(count) + 1, 0);
  }
}

// Capped at the last valid index, so a loop from 1 to the result stays in bounds.
int32_t TrackTotal() {
  int32_t room = static_cast<int32_t>(Tracks.size()) - 1;
  if (TrackCount < 0) return 0;
  return TrackCount < room ? TrackCount : room;
}

// 99 tracks give 2, 100 give 3.
int TrackNumberWidth() {
  int width = 2;
  for (int32_t n = TrackTotal(); n >= 100; n /= 10) ++width;
  return width;
}
// Zero-based on both sides: output channel 10 is stored as 9.
int16_t ChannelMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
int16_t ProgramEnable[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
ChannelRecord ChannelInfo[16];

void ResetChannelInfo() {
  for (ChannelRecord& c : ChannelInfo) c = ChannelRecord{};
}

}  // namespace tonquil::sequencer
