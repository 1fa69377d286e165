// What a scan meets, with its times, for the JSON report and the piano roll: every
// note as a bar from its note-on to its note-off, the tempo changes, the text events
// and program changes that the usage report prints as they come, and the time and key
// signatures, lyrics and markers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tonquil::sequencer {

struct NoteBar {
  int64_t start_us = 0;
  int64_t end_us = -1;  // -1 while the note sounds
  uint8_t channel = 0;  // output channel, 0 to 15
  uint8_t note = 0;
  uint8_t velocity = 0;
};
struct TempoMark {
  int64_t time_us;
  int16_t track;
  int32_t tempo;  // µs per quarter note, as the song gives it
};
// Times of text events and program changes are those their report lines show.
struct TextMark {
  int64_t time_us;
  int16_t track;
  uint8_t type;
  std::string bytes;
};
struct ProgramMark {
  int64_t time_us;
  int16_t track;
  uint8_t channel;  // the channel the report line names
  int16_t program;
  int16_t bank_msb = -1;  // the channel's last bank select (controllers 0 and 32); -1 none
  int16_t bank_lsb = -1;
};
// A time signature (0x58), key signature (0x59), lyric (0x05) or marker (0x06), with
// its data bytes, at the time the event takes effect.
struct MetaMark {
  int64_t time_us;
  int16_t track;
  uint8_t type;
  std::string bytes;
};
struct PlaybackLogRecord {
  std::vector<NoteBar> notes;
  std::vector<TempoMark> tempos;
  std::vector<TextMark> texts;
  std::vector<ProgramMark> programs;
  std::vector<MetaMark> metas;
  int64_t note_counts[16] = {};  // note-ons sounded, by input channel
};
extern PlaybackLogRecord PlaybackLog;
// The decoder logs while this is set.
extern bool PlaybackLogOn;

// Clears the log and starts logging.
void StartPlaybackLog();
// Stops logging; a note still sounding ends at end_us.
void EndPlaybackLog(int64_t end_us);

// Called by the decoder for every channel message sent (status after remapping): note-on
// and note-off make the bars; an all-notes-off ends the channel's notes.
// input_channel (0 to 15) is the channel the song gave, for the note counts.
void LogChannelMessage(int64_t time_us, uint8_t status, int16_t data1, int16_t data2, uint8_t input_channel);
void LogTempo(int64_t time_us, int16_t track, int32_t tempo);
void LogText(int64_t time_us, int16_t track, uint8_t type, std::string bytes);
void LogProgramChange(int64_t time_us, int16_t track, uint8_t channel, int16_t program);
// Keeps the meta events the log holds (MetaMark) and leaves out the others.
void LogMeta(int64_t time_us, int16_t track, uint8_t type, std::string bytes);
bool LoggedMetaType(uint8_t type);

}  // namespace tonquil::sequencer
