// The event decoder.
//
// Bytes are read only up to the track's Length: a track whose data runs out, in a
// delta time or inside an event, ends there, and an event cut short sends nothing.
// What goes out is a well-formed MIDI stream: a channel message with a data byte of
// 0x80 or above, a transposed note outside 0..127, or a system status 0xF1..0xFE in a
// track is dropped whole; a data byte under running status while the track has none
// is skipped; a system-exclusive body sends only the bytes a receiver can place, and an
// escape (0xF7) event sends every complete message it holds.
#include "sequencer/event_decoder.h"

#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "interface/port_access.h"
#include "platform/text_output.h"
#include "sequencer/playback_log.h"
#include "sequencer/run_mode.h"
#include "sequencer/scheduler.h"
#include "sequencer/setup_file.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"
#include "sequencer/usage_report.h"

namespace tonquil::sequencer {

uint8_t EventByte = 0;
int16_t LastSenderTrack = 0;
uint16_t LastMetaType = 0;
bool NonSysexEvent = true;

namespace {

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kSysex = 0xF0;
constexpr uint8_t kSysexContinue = 0xF7;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kSystemKind = 0xF0;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kSetTempo = 0x51;
constexpr uint8_t kLastTextType = 4;

TrackState* Selected = nullptr;
// Set when the event being processed needed bytes beyond the track's Length.
bool CutShort = false;
// The receiver is inside a system-exclusive message: 0xF0 was sent, and no 0xF7 or
// other status byte since.
bool ExclusiveOpen = false;

std::vector<uint8_t>* SentBytesSink = nullptr;

bool IsRealTime(int16_t b) { return b >= 0xF8 && b != 0xF9 && b != 0xFD; }

// A byte of a system-exclusive event's body goes out only where a receiver can place
// it: data bytes and 0xF7 inside an open exclusive message, 0xF0 outside one, real-time
// bytes anywhere. Other status bytes in a body are not sent.
void SendExclusiveByte(uint8_t b) {
  bool fits = IsRealTime(b) || (ExclusiveOpen ? (b < 0x80 || b == kSysexContinue) : b == kSysex);
  if (fits) SendMidiByte(b);
}

const PlayModeFlags& Mode() { return PlayMode; }

void Write(std::string_view text) { platform::WriteText(text); }
std::string Hex3(int16_t value) { return common::RightAligned(common::HexText(value), 3); }

bool RanOut() { return CutShort; }

// The song time of the event being processed (its track's Elapsed does not yet hold its delta).
int64_t EventTime() { return Selected->Elapsed + Selected->Delta; }

// Moves the position on by n bytes; a skip past the end ends the track.
void Skip(int32_t n) {
  int32_t left = Selected->Length - Selected->Position;
  if (n < 0 || n > left) {
    Selected->Position = Selected->Length;
    Selected->Ended = true;
    CutShort = true;
    return;
  }
  Selected->Position += n;
}

// The report line of a program change, sent or deleted.
void ReportProgramChange(uint8_t out_channel, int16_t program) {
  if (PlaybackLogOn) LogProgramChange(SongTimeMicros / 1000 * 1000, CurrentTrack, out_channel, program);
  platform::WriteLine(
      PlayingTimeText(SongTime / 1000) + " Track " + common::RightAligned(CurrentTrack, TrackNumberWidth()) + " Chan " +
      common::RightAligned(out_channel + 1, 2) + " Program change: " + common::RightAligned(program, 3));
}

void ChannelMessage() {
  TrackState& t = *Selected;
  const bool dump = Mode().Dump;
  if (dump) Write(" MIDI(");

  uint8_t kind;
  uint8_t out_channel;
  int16_t first;
  bool status_due;  // the status byte goes out before the data bytes
  bool new_status = EventByte >= 0x80;
  if (new_status) {
    t.Channel = EventByte & 0x0F;
    kind = EventByte & 0xF0;
    out_channel = static_cast<uint8_t>(ChannelMap[t.Channel] & 0xFF);
    t.RunningStatus = static_cast<uint8_t>(kind + out_channel);
    t.TwoDataBytes = (kind == kProgramChange || kind == kChannelPressure) ? 0 : 1;
    if (kind == kProgramChange && ProgramEnable[t.Channel] == 0) {
      t.RunningStatus = 0;
      uint8_t program = NextByte();
      if (dump) Write("Deleted:" + Hex3(EventByte) + Hex3(program));
      if (Mode().Collect && !RanOut()) {
        TrackChannels[CurrentTrack] |= static_cast<uint16_t>(1u << t.Channel);
        if (Mode().Report && !dump) ReportProgramChange(out_channel, program);
      }
      if (dump) Write(")");
      NonSysexEvent = true;
      return;
    }
    first = NextByte();
    status_due = true;
  } else {
    if (t.RunningStatus == 0) {  // no status to run under: the byte is skipped
      if (dump) Write(")");
      NonSysexEvent = true;
      return;
    }
    kind = t.RunningStatus & 0xF0;
    out_channel = t.RunningStatus & 0x0F;
    first = EventByte;
    status_due = LastSenderTrack != CurrentTrack;
  }
  int16_t second = t.TwoDataBytes == 1 ? int16_t{NextByte()} : int16_t{0};

  int16_t note = TransposeNote(t.Channel, kind, first);
  bool dropped = RanOut() || kind == kSystemKind || first >= 0x80 || second >= 0x80 || note < 0;
  if (dropped) {
    if (kind == kSystemKind) t.RunningStatus = 0;
    // The receiver did not get this status: the track's next message must carry it.
    if (new_status) LastSenderTrack = 0;
    if (dump) Write(")");
    NonSysexEvent = true;
    return;
  }

  if (status_due) SendMidiByte(t.RunningStatus);
  SendMidiByte(note);
  if (t.TwoDataBytes == 1) SendMidiByte(kind == kNoteOn ? ScaleVelocity(t.Channel, second) : second);
  if (PlaybackLogOn) LogChannelMessage(EventTime(), t.RunningStatus, note, second, t.Channel);

  if (Mode().Collect) {
    TrackChannels[CurrentTrack] |= static_cast<uint16_t>(1u << t.Channel);
    if (kind == kProgramChange && Mode().Report && !dump) ReportProgramChange(out_channel, note);
  }

  ChannelRecord& info = ChannelInfo[t.Channel];
  if (kind == kNoteOff || (kind == kNoteOn && second == 0)) {
    if (info.Sounding > 0) info.Sounding = common::Sub16(info.Sounding, 1);
  } else if (kind == kNoteOn) {
    info.Sounding = common::Add16(info.Sounding, 1);
    if (Mode().Collect) {
      if (info.Sounding > info.MaxNotes) info.MaxNotes = info.Sounding;
      if (note < info.LowNote) info.LowNote = note;
      if (note > info.HighNote) info.HighNote = note;
      if (second > info.Volume) info.Volume = second;
    }
  } else if (kind == kControlChange && note == kAllNotesOff) {
    info.Sounding = 0;
  }

  if (dump) Write(")");
  NonSysexEvent = true;
}

// The data bytes that follow a channel or system common status byte; -1 for a byte
// that starts no such message (a data byte, 0xF0, 0xF7, undefined and real-time bytes).
int DataBytesOf(uint8_t status) {
  if (status < 0x80) return -1;
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;  // Cx and Dx carry one
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 1;
    case 0xF2:  // song position pointer
      return 2;
    case 0xF6:  // tune request
      return 0;
    default:
      return -1;
  }
}

// An escape event's bytes go out as they are, message by message: a channel or system
// common message whose data bytes all follow it (a channel message also under the
// running status of one sent before it in the same event), exclusive messages and
// their continuation by the rules of SendExclusiveByte, and real-time bytes. A byte
// that starts no complete message is dropped alone, so the stream stays well-formed.
void SendEscapedBytes(int32_t length) {
  if (length <= 0) return;
  const uint8_t* body = Selected->Data + Selected->Position;
  uint8_t running = 0;
  int32_t i = 0;
  while (i < length) {
    uint8_t b = body[i];
    if (ExclusiveOpen || b == kSysex || IsRealTime(b)) {
      if (b == kSysex) running = 0;
      SendExclusiveByte(b);
      ++i;
      continue;
    }
    bool status = b >= 0x80;
    int n = DataBytesOf(status ? b : running);
    int32_t first = status ? i + 1 : i;
    bool whole = n >= 0 && first + n <= length;
    for (int32_t k = first; whole && k < first + n; ++k) whole = body[k] < 0x80;
    if (!whole) {
      ++i;
      continue;
    }
    if (status) {
      SendMidiByte(b);
      running = b < 0xF0 ? b : 0;
    }
    for (int32_t k = first; k < first + n; ++k) SendMidiByte(body[k]);
    i = first + n;
  }
  Skip(length);
}

void SysexEvent() {
  TrackState& t = *Selected;
  if (Mode().Dump) Write(" SYSEX(");
  int32_t length = ReadVarLen();
  // An event cut short by the end of the track (in its bytes, or in its length
  // itself) sends nothing: half a message would leave the receiver inside a
  // system-exclusive message.
  if (RanOut() || length > t.Length - t.Position) {
    Skip(length);
  } else if (EventByte == kSysexContinue) {
    SendEscapedBytes(length);
  } else {
    SendMidiByte(kSysex);
    for (int32_t i = 0; i < length; ++i) SendExclusiveByte(NextByte());
  }
  if (Mode().Dump) Write(")");
  NonSysexEvent = false;
  ResendStatuses();
}

void SetTempo(int32_t length) {
  TrackState& t = *Selected;
  if (length < 3 || length > t.Length - t.Position) {
    Skip(length);  // too short to hold a tempo, or cut short: nothing changes
    return;
  }
  int32_t b1 = NextByte();
  int32_t b2 = NextByte();
  int32_t b3 = NextByte();
  Skip(length - 3);
  t.Tempo = b1 * 65536 + b2 * 256 + b3;
  const int64_t rate = QuarterNoteRate(t.Tempo);
  // In format 1 a tempo event of any track is the whole song's tempo; the pending
  // delays are converted while the track still has the rate before the change.
  int32_t song_tempo = t.Tempo;
  int64_t song_rate = rate;
  if (FileFormat == 1) RetimePendingEvents(song_tempo, song_rate);
  t.MicrosPerTick = rate;
  if (Mode().Dump) Write(" Tempo=" + common::IntText(t.Tempo) + " Tick=" + common::IntText(t.MicrosPerTick));
  if (PlaybackLogOn) LogTempo(EventTime(), CurrentTrack, t.Tempo);
  if (FileFormat == 1) {
    for (int32_t i = 1; i <= TrackTotal(); ++i) {
      Tracks[i]->Tempo = song_tempo;
      Tracks[i]->MicrosPerTick = song_rate;
    }
  }
}

void TextEvent(int32_t length) {
  TrackState& t = *Selected;
  const bool report = Mode().Report;
  std::string line;
  if (report) {
    line = PlayingTimeText(t.Elapsed / 1000000) + " Track " + common::RightAligned(CurrentTrack, TrackNumberWidth()) +
           ": ";
  }
  // The whole length counts, not a 16-bit part of it; a text cut short by the end of
  // the track shows what is there, and the track ends.
  int32_t left = t.Length - t.Position;
  bool cut = length < 0 || length > left;
  int32_t n = length < 0 ? 0 : cut ? left : length;
  const int32_t start = t.Position;
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t b = NextByte();
    if (report) text.push_back(static_cast<char>(b));
  }
  if (cut) Skip(-1);
  // Unchanged to a file or a pipe; on a terminal, control characters (C0 but tab, DEL,
  // C1 as a byte or in UTF-8) are shown escaped, so a song cannot send escape
  // sequences to the user's terminal.
  if (report) platform::WriteLine(line + platform::ForStdout(text));
  if (report && PlaybackLogOn)
    LogText(t.Elapsed, CurrentTrack, static_cast<uint8_t>(LastMetaType),
            n > 0 ? std::string(reinterpret_cast<const char*>(t.Data + start), static_cast<std::size_t>(n))
                  : std::string());
}

void MetaEvent() {
  TrackState& t = *Selected;
  uint8_t type = NextByte();
  LastMetaType = type;
  int32_t length = ReadVarLen();
  if (Mode().Dump) Write(" META(" + common::HexText(type) + ")");
  if (RanOut()) {
    // the event's header was cut short
  } else if (type == kEndOfTrack) {
    t.Ended = true;
  } else if (type == kSetTempo && MetricalTiming) {
    SetTempo(length);
  } else if (type <= kLastTextType && Mode().Collect) {
    TextEvent(length);
  } else {
    if (PlaybackLogOn && LoggedMetaType(type) && length > 0 && length <= t.Length - t.Position)
      LogMeta(EventTime(), CurrentTrack, type,
              std::string(reinterpret_cast<const char*>(t.Data + t.Position), static_cast<std::size_t>(length)));
    Skip(length);
  }
  NonSysexEvent = true;
}

}  // namespace

void SelectTrack() { Selected = Tracks[CurrentTrack]; }

uint8_t NextByte() {
  TrackState& t = *Selected;
  if (t.Position >= t.Length || t.Data == nullptr) {
    t.Position = t.Length;
    t.Ended = true;
    CutShort = true;
    return 0;
  }
  return t.Data[t.Position++];
}

int32_t ReadVarLen() {
  int32_t value = 0;
  uint8_t b;
  do {
    b = NextByte();
    value = common::Add32(common::Mul32(value, 128), b & 0x7F);
  } while ((b & 0x80) != 0);
  return value;
}

int64_t ReadDelta() {
  int64_t micros = common::MulSat64(ReadVarLen(), Selected->MicrosPerTick);
  return micros < 0 ? 0 : micros;
}

void ProcessEvent() {
  if (Mode().Dump) {
    platform::WriteLine();
    Write(common::RightAligned(SongTime, 10) + " Trk " + common::RightAligned(CurrentTrack, TrackNumberWidth()) + "  ");
  }
  CutShort = false;
  EventByte = NextByte();
  if (RanOut()) return;  // nothing left of the track
  if (EventByte == kMeta)
    MetaEvent();
  else if (EventByte == kSysex || EventByte == kSysexContinue)
    SysexEvent();
  else
    ChannelMessage();
}

void SendMidiByte(int16_t value) {
  if (Mode().Dump) Write(Hex3(value));
  int16_t b = value & 0xFF;
  if (b >= 0x80 && !IsRealTime(b)) ExclusiveOpen = b == kSysex;
  if (SentBytesSink) SentBytesSink->push_back(static_cast<uint8_t>(b));
  if (!Mode().Scan) interface::InterfaceSend(value);
  LastSenderTrack = CurrentTrack;
}

// No dummy data bytes follow a system-exclusive event (a status with two 0x00 bytes
// would bend a pitch, pick program 0 or select bank 0). A system-exclusive message
// cancels the receiver's running status instead, so every track's next channel
// message starts with its status byte: LastSenderTrack 0 matches no track.
void ResendStatuses() { LastSenderTrack = 0; }

void ResetReceiverState() { ExclusiveOpen = false; }

void ResetDecoder() {
  Selected = nullptr;
  CutShort = false;
  ExclusiveOpen = false;
  EventByte = 0;
  LastSenderTrack = 0;
  LastMetaType = 0;
  NonSysexEvent = true;
}

void RecordSentBytesForTest(std::vector<uint8_t>* sink) { SentBytesSink = sink; }

}  // namespace tonquil::sequencer
