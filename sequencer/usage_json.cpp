// The usage report as JSON. The fields are listed in the README.
#include "sequencer/usage_json.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/display_text.h"
#include "sequencer/instrument_names.h"
#include "sequencer/playback_log.h"
#include "sequencer/song_title.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"
#include "sequencer/usage_report.h"

namespace tonquil::sequencer {

namespace {
// Builds one JSON object as text for each song: the full report of a finished scan, or a short
// record of a failed load. The report is read from the track and channel tables, the playback log
// and the song time, so these must still hold the scan's results when UsageReportJson is called.
// Small helpers turn single values into JSON fragments, Join nests fragments into indented lists,
// and Finished removes the layout last when one line is wanted. Fragments are concatenated as they
// are, so text from a song or a caller has to go through Quoted first.
constexpr uint8_t kLyric = 0x05;
constexpr uint8_t kMarker = 0x06;
constexpr uint8_t kTimeSignature = 0x58;
constexpr uint8_t kKeySignature = 0x59;
constexpr int32_t kDefaultTempo = 500000;  // µs per quarter note before any tempo event
constexpr const char* kLoaded = "No error";

// A JSON string of the bytes, as valid UTF-8.
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  // The control character test below compares unsigned values, because UTF-8 bytes of 0x80 and
  // above would be negative in a signed char and pass for control characters.
  for (char c : common::Utf8Text(bytes)) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Seconds with three decimals, cut to whole milliseconds as the report cuts to whole seconds.
std::string Seconds(int64_t us) {
  // A negative remainder would put a minus sign after the point: -5000 would give 0.-05, which is
  // not a JSON number.
  if (us < 0) us = 0;
  // 1,234,567 µs become 1234 ms and are written as 1.234, a bare number without quotes.
  int64_t ms = us / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
  return text;
}

// Divides the 60,000,000 µs of a minute by the tempo, so 500,000 gives 120.00. A tempo of zero or
// below gives 0.00, as JSON has no way to write an infinity.
std::string Bpm(int32_t tempo) {
  char bpm[32];
  std::snprintf(bpm, sizeof bpm, "%.2f", tempo > 0 ? 60000000.0 / tempo : 0.0);
  return bpm;
}

std::string Note(int16_t note) {
  return "{\"number\": " + std::to_string(note) + ", \"name\": " + Quoted(NoteName(note)) + "}";
}

// The indent is that of the line on which the list opens: items go two spaces deeper and the
// closing bracket returns to it. Items must be finished JSON values. No comma follows the last
// one, since JSON forbids it, and an empty list stays on its line as [].
std::string Join(const std::vector<std::string>& items, const std::string& indent) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += indent + "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  return out + indent + "]";
}

// The record on one line: strings hold no raw line ends (Quoted escapes them), so every
// line end and the indentation after it is layout.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Drops each line end with the spaces that follow it, but keeps spaces elsewhere, such as those
  // after colons. The record's own final line end goes too, so exactly one is added back at the
  // end.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out.push_back(text[i]);
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out + "\n";
}

std::string Finished(const std::string& text, bool one_line) { return one_line ? OneLine(text) : text; }

// Optional fields are left out rather than written empty: the instrument when no name is found,
// and the bank when neither half is known.
std::string ProgramChange(const ProgramMark& p) {
  std::string out = "{\"time\": " + Seconds(p.time_us) + ", \"track\": " + std::to_string(p.track) +
                    ", \"program\": " + std::to_string(p.program);
  // The log counts channels from 0 and the name lookup takes them from 1. The channel matters as
  // well as the program: program 32 is Acoustic Bass on channel 1 but Jazz Kit on channel 10.
  const std::string name = InstrumentName(p.channel + 1, p.program);
  if (!name.empty()) out += ", \"instrument\": " + Quoted(name);
  // A negative half means that it is not known. With only the high half set to 1, the bank reads
  // msb 1, lsb null.
  if (p.bank_msb >= 0 || p.bank_lsb >= 0)
    out += ", \"bank\": {\"msb\": " + (p.bank_msb >= 0 ? std::to_string(p.bank_msb) : std::string("null")) +
           ", \"lsb\": " + (p.bank_lsb >= 0 ? std::to_string(p.bank_lsb) : std::string("null")) + "}";
  return out + "}";
}

// The time and key signatures, lyrics and markers, each kind in its list.
struct MetaLists {
  std::vector<std::string> times, keys, lyrics, markers;
};

// Sorts the logged events in one pass, so each list keeps the log's order. Signatures with fewer
// than two data bytes are skipped, as are types that have no list.
MetaLists MetaEvents() {
  MetaLists lists;
  for (const MetaMark& m : PlaybackLog.metas) {
    const std::string head = "{\"time\": " + Seconds(m.time_us) + ", \"track\": " + std::to_string(m.track);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m.bytes[i]); };
    // The size is tested before byte(1) is read. The second byte is a power of two, so 3 and 2
    // mean 3/4, and the limit of 32 keeps the shift within its 64-bit operand.
    if (m.type == kTimeSignature && m.bytes.size() >= 2 && byte(1) < 32) {
      lists.times.push_back(head + ", \"numerator\": " + std::to_string(byte(0)) +
                            ", \"denominator\": " + std::to_string(uint64_t{1} << byte(1)) + "}");
    } else if (m.type == kKeySignature && m.bytes.size() >= 2) {
      // The first byte is signed, with flats below zero: 0xFE is -2, two flats. A second byte
      // other than 0 or 1 is kept as an event, with a null mode.
      const int sharps = static_cast<signed char>(byte(0)), minor = byte(1);
      const std::string key = KeyName(sharps, minor);
      lists.keys.push_back(head + ", \"sharps\": " + std::to_string(sharps) + ", \"mode\": " +
                           (minor == 0   ? "\"major\""
                            : minor == 1 ? "\"minor\""
                                         : "null") +
                           ", \"key\": " + (key.empty() ? std::string("null") : Quoted(key)) + "}");
    } else if (m.type == kLyric || m.type == kMarker) {
      (m.type == kLyric ? lists.lyrics : lists.markers).push_back(head + ", \"text\": " + Quoted(m.bytes) + "}");
    }
  }
  return lists;
}

// The tempo in effect from each time on: the changes that change it, from the start.
std::vector<std::string> TempoMap() {
  // The starting entry keeps the map from ever being empty, so back() is valid throughout the
  // loop. A tempo logged at time 0 replaces the default instead of adding an entry.
  std::vector<std::pair<int64_t, int32_t>> map{{0, kDefaultTempo}};
  for (const TempoMark& m : PlaybackLog.tempos) {
    if (m.time_us <= map.back().first)
      map.back().second = m.tempo;  // the last change at a time is the one that plays
    else if (m.tempo != map.back().second)
      map.push_back({m.time_us, m.tempo});
    // Overwriting the last entry can make it equal to the one before. If 600000 is in effect and
    // one moment brings 500000 and then 600000 again, nothing has changed, and the entry goes.
    if (map.size() >= 2 && map.back().second == map[map.size() - 2].second) map.pop_back();
  }
  std::vector<std::string> out;
  for (const auto& [time, tempo] : map)
    out.push_back("{\"time\": " + Seconds(time) + ", \"tempo\": " + std::to_string(tempo) + ", \"bpm\": " + Bpm(tempo) +
                  "}");
  return out;
}
}  // namespace

std::string UsageReportJson(const std::string& file_name, bool one_line) {
  const PlaybackLogRecord& log = PlaybackLog;
  // The texts by track and the program changes by channel, in one pass each.
  const int32_t track_total = TrackTotal();
  // Indexed by track number, so entry 0 stays empty. Texts whose track lies outside 1 to
  // track_total are left out, which keeps the index within the table.
  std::vector<std::vector<std::string>> texts(static_cast<std::size_t>(track_total < 0 ? 1 : track_total + 1));
  for (const TextMark& m : log.texts)
    if (m.track >= 1 && m.track <= track_total)
      texts[static_cast<std::size_t>(m.track)].push_back("{\"time\": " + Seconds(m.time_us) +
                                                         ", \"type\": " + std::to_string(m.type) +
                                                         ", \"text\": " + Quoted(m.bytes) + "}");
  std::vector<std::string> programs[16];
  // The mask keeps the index within the 16 lists.
  for (const ProgramMark& p : log.programs) programs[p.channel & 0x0F].push_back(ProgramChange(p));

  std::vector<std::string> tracks;
  for (int32_t t = 1; t <= track_total; ++t) {
    std::string list;
    // Bit 0 is written as channel 1, so a set with bits 0 and 9 gives 1, 10.
    for (int c = 0; c < 16; ++c)
      if (TrackChannels[t] & (1u << c)) list += (list.empty() ? "" : ", ") + std::to_string(c + 1);
    tracks.push_back("{\"track\": " + std::to_string(t) +
                     ", \"length\": " + std::to_string(Tracks[t] ? Tracks[t]->Length : 0) + ", \"channels\": [" + list +
                     "], \"text_events\": " + Join(texts[static_cast<std::size_t>(t)], "    ") + "}");
  }

  std::vector<std::string> channels;
  for (int c = 0; c < 16; ++c) {
    const ChannelRecord& info = ChannelInfo[c];
    const bool notes = info.MaxNotes > 0;
    // A channel with program changes but no notes is still listed. Its note fields are then null,
    // because the untouched record holds a low note of 127 and a high note of 0, which would read
    // as real notes.
    if (!notes && programs[c].empty()) continue;
    channels.push_back("{\"channel\": " + std::to_string(c + 1) + ", \"notes\": " + std::to_string(log.note_counts[c]) +
                       ", \"max_notes\": " + std::to_string(notes ? info.MaxNotes : 0) +
                       ", \"low_note\": " + (notes ? Note(info.LowNote) : "null") +
                       ", \"high_note\": " + (notes ? Note(info.HighNote) : "null") +
                       ", \"loudest_velocity\": " + (notes ? std::to_string(info.Volume) : "null") +
                       ", \"program_changes\": " + Join(programs[c], "    ") + "}");
  }

  std::vector<std::string> tempos;
  // Lists every logged change, repeats included, while the tempo map keeps only those that take
  // effect.
  for (const TempoMark& m : log.tempos)
    tempos.push_back("{\"time\": " + Seconds(m.time_us) + ", \"track\": " + std::to_string(m.track) +
                     ", \"tempo\": " + std::to_string(m.tempo) + ", \"bpm\": " + Bpm(m.tempo) + "}");
  const MetaLists metas = MetaEvents();

  // The header gives the track count as the file states it, while the track list runs to
  // TrackTotal, so the two can differ. Both playing times come from the same value: 3,200,000 µs
  // gives 3.200 and, cut to whole seconds, 00:03.
  return Finished(
      "{\n  \"schema\": " + std::to_string(UsageJsonSchema) + ",\n  \"file\": " + Quoted(file_name) +
          ",\n  \"status\": " + Quoted(kLoaded) + ",\n  \"title\": " + Quoted(SongTitle(file_name)) +
          ",\n  \"header\": {\"format\": " + std::to_string(FileFormat) +
          ", \"tracks\": " + std::to_string(TrackCount) + ", \"division\": " + std::to_string(Division) +
          "},\n  \"tracks\": " + Join(tracks, "  ") + ",\n  \"channels\": " + Join(channels, "  ") +
          ",\n  \"tempo_changes\": " + Join(tempos, "  ") + ",\n  \"tempo_map\": " + Join(TempoMap(), "  ") +
          ",\n  \"time_signatures\": " + Join(metas.times, "  ") +
          ",\n  \"key_signatures\": " + Join(metas.keys, "  ") + ",\n  \"lyrics\": " + Join(metas.lyrics, "  ") +
          ",\n  \"markers\": " + Join(metas.markers, "  ") +
          ",\n  \"playing_time_seconds\": " + Seconds(SongTimeMicros) +
          ",\n  \"playing_time\": " + Quoted(PlayingTimeText(SongTimeMicros / 1000000)) + "\n}\n",
      one_line);
}

// Takes everything from its arguments and reads no tables, so it works when no song is loaded. The
// schema, file and status fields match the full report's, so a reader can test the status before
// looking for the rest.
std::string LoadFailureJson(const std::string& file_name, const std::string& status_text, const std::string& reason,
                            bool one_line) {
  return Finished("{\n  \"schema\": " + std::to_string(UsageJsonSchema) + ",\n  \"file\": " + Quoted(file_name) +
                      ",\n  \"status\": " + Quoted(status_text) + ",\n  \"reason\": " + Quoted(reason) + "\n}\n",
                  one_line);
}

}  // namespace tonquil::sequencer
