// The usage report as JSON. The fields are listed in the README.
#include "sequencer/usage_json.h"

#include <cstdint>
#include <cstdio>

#include "common/display_text.h"
#include "sequencer/playback_log.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"
#include "sequencer/usage_report.h"

namespace tonquil::sequencer {

namespace {
// A JSON string of the bytes, as valid UTF-8.
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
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
  if (us < 0) us = 0;
  int64_t ms = us / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
  return text;
}

std::string Note(int16_t note) {
  return "{\"number\": " + std::to_string(note) + ", \"name\": " + Quoted(NoteName(note)) + "}";
}

std::string Join(const std::vector<std::string>& items, const std::string& indent) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += indent + "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  return out + indent + "]";
}

}  // namespace

std::string UsageReportJson(const std::string& file_name) {
  std::vector<std::string> tracks;
  for (int32_t t = 1; t <= TrackTotal(); ++t) {
    std::vector<std::string> channels, texts;
    for (int c = 0; c < 16; ++c)
      if (TrackChannels[t] & (1u << c)) channels.push_back(std::to_string(c + 1));
    for (const TextMark& m : PlaybackLog.texts)
      if (m.track == t)
        texts.push_back("{\"time\": " + Seconds(m.time_us) + ", \"type\": " + std::to_string(m.type) +
                        ", \"text\": " + Quoted(m.bytes) + "}");
    std::string list;
    for (const std::string& c : channels) list += (list.empty() ? "" : ", ") + c;
    tracks.push_back("{\"track\": " + std::to_string(t) +
                     ", \"length\": " + std::to_string(Tracks[t] ? Tracks[t]->Length : 0) + ", \"channels\": [" + list +
                     "], \"text_events\": " + Join(texts, "    ") + "}");
  }

  std::vector<std::string> channels;
  for (int c = 0; c < 16; ++c) {
    const ChannelRecord& info = ChannelInfo[c];
    std::vector<std::string> programs;
    for (const ProgramMark& p : PlaybackLog.programs)
      if (p.channel == c)
        programs.push_back("{\"time\": " + Seconds(p.time_us) + ", \"track\": " + std::to_string(p.track) +
                           ", \"program\": " + std::to_string(p.program) + "}");
    const bool notes = info.MaxNotes > 0;
    if (!notes && programs.empty()) continue;
    channels.push_back("{\"channel\": " + std::to_string(c + 1) +
                       ", \"max_notes\": " + std::to_string(notes ? info.MaxNotes : 0) +
                       ", \"low_note\": " + (notes ? Note(info.LowNote) : "null") +
                       ", \"high_note\": " + (notes ? Note(info.HighNote) : "null") +
                       ", \"loudest_velocity\": " + (notes ? std::to_string(info.Volume) : "null") +
                       ", \"program_changes\": " + Join(programs, "    ") + "}");
  }

  std::vector<std::string> tempos;
  for (const TempoMark& m : PlaybackLog.tempos) {
    char bpm[32];
    std::snprintf(bpm, sizeof bpm, "%.2f", m.tempo > 0 ? 60000000.0 / m.tempo : 0.0);
    tempos.push_back("{\"time\": " + Seconds(m.time_us) + ", \"track\": " + std::to_string(m.track) +
                     ", \"tempo\": " + std::to_string(m.tempo) + ", \"bpm\": " + bpm + "}");
  }

  return "{\n"
         "  \"file\": " +
         Quoted(file_name) +
         ",\n"
         "  \"header\": {\"format\": " +
         std::to_string(FileFormat) + ", \"tracks\": " + std::to_string(TrackCount) +
         ", \"division\": " + std::to_string(Division) +
         "},\n"
         "  \"tracks\": " +
         Join(tracks, "  ") +
         ",\n"
         "  \"channels\": " +
         Join(channels, "  ") +
         ",\n"
         "  \"tempo_changes\": " +
         Join(tempos, "  ") +
         ",\n"
         "  \"playing_time_seconds\": " +
         Seconds(int64_t{SongTime} * 1000) +
         ",\n"
         "  \"playing_time\": " +
         Quoted(PlayingTimeText(SongTimeMicros / 1000000)) +
         "\n"
         "}\n";
}

}  // namespace tonquil::sequencer
