// What a scan meets, with its times.
#include "sequencer/playback_log.h"

#include <deque>
#include <memory>

namespace tonquil::sequencer {

// Collects the events of a scan into one global record. StartPlaybackLog empties it and must run
// before the first channel message, since it creates the table of sounding notes; EndPlaybackLog
// closes the bars still open. In between, a note-on appends a bar and remembers its index, and a
// later note-off finds the bar through that index. Bank selects are kept aside until a program
// change copies them into its mark.
PlaybackLogRecord PlaybackLog;
bool PlaybackLogOn = false;

namespace {
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr int16_t kAllNotesOff = 123;

// The bars of the notes sounding on each channel and key, oldest first: a note-off
// ends the oldest. Made by the first log, so that runs that log nothing never build it.
struct SoundingNotes {
  std::deque<std::size_t> held[16][128];
};
std::unique_ptr<SoundingNotes> Sounding;
// The bank each channel last selected: controller 0 (MSB) and 32 (LSB).
int16_t BankMsb[16], BankLsb[16];
constexpr int16_t kBankMsb = 0;
constexpr int16_t kBankLsb = 32;

// The deque holds indices into PlaybackLog.notes, not pointers, because the vector may move its
// bars as it grows.
void EndNotes(std::deque<std::size_t>& held, int64_t end_us) {
  for (std::size_t i : held) PlaybackLog.notes[i].end_us = end_us;
  held.clear();
}
}  // namespace

void StartPlaybackLog() {
  PlaybackLog = PlaybackLogRecord{};
  if (!Sounding) Sounding = std::make_unique<SoundingNotes>();
  // Indices left from an earlier run would refer to the notes vector that has just been replaced.
  for (auto& channel : Sounding->held)
    for (auto& held : channel) held.clear();
  for (int c = 0; c < 16; ++c) BankMsb[c] = BankLsb[c] = -1;
  PlaybackLogOn = true;
}

void EndPlaybackLog(int64_t end_us) {
  if (Sounding)
    for (auto& channel : Sounding->held)
      for (auto& held : channel) EndNotes(held, end_us);
  PlaybackLogOn = false;
}

void LogChannelMessage(int64_t time_us, uint8_t status, int16_t data1, int16_t data2, uint8_t input_channel) {
  const uint8_t kind = status & 0xF0, channel = status & 0x0F;
  if (data1 < 0 || data1 > 127) return;
  // Status 0x93 with data 60 and 100 opens a bar for note 60 on channel 3; a note-on with velocity
  // 0 falls through to the note-off branch.
  if (kind == kNoteOn && data2 > 0) {
    ++PlaybackLog.note_counts[input_channel & 0x0F];
    NoteBar bar;
    bar.start_us = time_us;
    bar.channel = channel;
    bar.note = static_cast<uint8_t>(data1);
    bar.velocity = static_cast<uint8_t>(data2);
    Sounding->held[channel][data1].push_back(PlaybackLog.notes.size());
    PlaybackLog.notes.push_back(bar);
  } else if (kind == kNoteOff || kind == kNoteOn) {
    std::deque<std::size_t>& held = Sounding->held[channel][data1];
    // A note-off with no open bar is ignored; front() on an empty deque would be undefined.
    if (held.empty()) return;
    PlaybackLog.notes[held.front()].end_us = time_us;
    held.pop_front();
  } else if (kind == kControlChange && data1 == kAllNotesOff) {
    for (auto& held : Sounding->held[channel]) EndNotes(held, time_us);
  } else if (kind == kControlChange && (data1 == kBankMsb || data1 == kBankLsb)) {
    (data1 == kBankMsb ? BankMsb : BankLsb)[channel] = data2;
  }
}

void LogTempo(int64_t time_us, int16_t track, int32_t tempo) { PlaybackLog.tempos.push_back({time_us, track, tempo}); }

void LogText(int64_t time_us, int16_t track, uint8_t type, std::string bytes) {
  PlaybackLog.texts.push_back({time_us, track, type, std::move(bytes)});
}

void LogProgramChange(int64_t time_us, int16_t track, uint8_t channel, int16_t program) {
  // The mask keeps the bank index within 0 to 15, while the mark stores the channel as passed.
  const int c = channel & 0x0F;
  PlaybackLog.programs.push_back({time_us, track, channel, program, BankMsb[c], BankLsb[c]});
}

bool LoggedMetaType(uint8_t type) { return type == 0x05 || type == 0x06 || type == 0x58 || type == 0x59; }

void LogMeta(int64_t time_us, int16_t track, uint8_t type, std::string bytes) {
  if (LoggedMetaType(type)) PlaybackLog.metas.push_back({time_us, track, type, std::move(bytes)});
}

}  // namespace tonquil::sequencer
