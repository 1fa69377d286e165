// The sequencer's shared tables: tracks with their state records, the per-track
// channel sets, and the per-channel tables that drive the filters and carry the
// usage statistics.
#pragma once
#include <cstdint>
#include <vector>

namespace tonquil::sequencer {

// The tracks a song may have unless the size limits are lifted (-x).
constexpr int MaxTracks = 32;

// The song's header, as the loader read it. TrackCount is the count as written
// (0 to 65535, unsigned), at most MaxTracks unless the limits are lifted.
extern int16_t FileFormat;
extern int32_t TrackCount;
extern int16_t Division;
extern bool MetricalTiming;

struct TrackState {
  int32_t Length = 0;         // data bytes in the track
  int32_t Position = 0;       // bytes consumed; the next byte is Data[Position]
  int64_t MicrosPerTick = 0;  // µs per tick for delta times
  int32_t Tempo = 0;          // µs per quarter note
  int64_t Elapsed = 0;        // µs: the sum of the deltas of the processed events (wide for long songs)
  int64_t Delta = 0;          // µs before the next event (64-bit: a wait may pass 35:47)
  int64_t DueTime = 0;        // clock reading (µs) at which the next event is due
  int16_t TwoDataBytes = 0;   // 1 when the running status kind carries two data bytes
  uint8_t RunningStatus = 0;  // last status byte produced, after remapping; 0 none
  uint8_t Channel = 99;       // input channel of the last status byte; 99 none yet
  bool Ended = false;         // the end-of-track event has been processed
  uint8_t* Data = nullptr;    // Length bytes
};

// Entries 1..TrackTotal() are in use; entry 0 is never used. Both tables hold at least
// MaxTracks + 1 entries, more when a song with the limits lifted has more tracks.
extern std::vector<TrackState*> Tracks;
extern int32_t CurrentTrack;
// Bit n stands for input channel n.
extern std::vector<uint16_t> TrackChannels;

// Makes room in Tracks and TrackChannels for tracks 1..count.
void MakeRoomForTracks(int32_t count);
// The tracks in the table: TrackCount, within the table's room.
int32_t TrackTotal();
// The width of a track number in the trace and the report: 2, wider for a song of 100
// tracks or more, so that the columns stay aligned.
int TrackNumberWidth();

struct ChannelRecord {
  int16_t Sounding = 0;
  int16_t MaxNotes = 0;
  int16_t HighNote = 0;
  int16_t LowNote = 127;
  int16_t Volume = 0;
  int16_t TargetVolume = 0;
  int16_t Transpose = 0;
};

extern int16_t ChannelMap[16];
extern int16_t ProgramEnable[16];
extern ChannelRecord ChannelInfo[16];

void ResetChannelInfo();

}  // namespace tonquil::sequencer
