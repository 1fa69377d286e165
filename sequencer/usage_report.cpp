// Note names and the usage report.
#include "sequencer/usage_report.h"

#include "common/text_helpers.h"
#include "platform/text_output.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {

namespace {
// Turns note numbers and song times into text and prints the usage report from the shared tables.
// The report has three parts: channels by track, notes by channel, and the playing time, which
// comes from SongTimeMicros, so the scan or dump must have finished first.
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}  // namespace

// Octaves are counted down from note 0 as well, so -1 is B-3 and -12 is C-3.
std::string NoteName(int16_t note) {
  int n = note;
  // The remainder of a negative number is negative in C++, so 12 is added and the remainder taken
  // again: -1 gives 11, which is B.
  int pitch = ((n % 12) + 12) % 12;
  // Taking the pitch off first makes the division exact, below zero too: (-1 - 11) / 12 - 2 is -3,
  // and 60 gives 3.
  int octave = (n - pitch) / 12 - 2;
  return std::string(kNoteNames[pitch]) + common::IntText(octave);
}

std::string PlayingTimeText(int64_t seconds) {
  // MinSecText takes a 16-bit count, so longer times are formatted here.
  if (seconds <= INT16_MAX) return common::MinSecText(static_cast<int16_t>(seconds < 0 ? 0 : seconds));
  std::string s = std::to_string(seconds % 60);
  if (s.size() < 2) s.insert(0, "0");
  return std::to_string(seconds / 60) + ":" + s;
}

void PrintUsageReport() {
  using common::RightAligned;
  platform::WriteLine("Channels used by track");
  for (int32_t t = 1; t <= TrackTotal(); ++t) {
    if (TrackChannels[t] == 0) continue;
    std::string line = " Track " + RightAligned(t, TrackNumberWidth()) + "   Channels: ";
    for (int c = 0; c < 16; ++c) {
      if (TrackChannels[t] & (1u << c)) line += RightAligned(c + 1, 3);
    }
    platform::WriteLine(line);
  }
  platform::WriteLine("Notes used by channel");
  for (int c = 0; c < 16; ++c) {
    const ChannelRecord& info = ChannelInfo[c];
    if (info.MaxNotes <= 0) continue;
    platform::WriteLine(" Channel " + RightAligned(c + 1, 2) + "   Max notes: " + RightAligned(info.MaxNotes, 2) +
                        "    Low: " + RightAligned(NoteName(info.LowNote), 4) + "  High: " +
                        RightAligned(NoteName(info.HighNote), 4) + "  Volume: " + RightAligned(info.Volume, 4));
  }
  platform::WriteLine("Total playing time = " + PlayingTimeText(SongTimeMicros / 1000000));
}

}  // namespace tonquil::sequencer
