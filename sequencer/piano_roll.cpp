// The piano roll as an SVG picture. The root element carries the scale as data
// attributes, so a program can find where a note must be drawn.
#include "sequencer/piano_roll.h"

#include <algorithm>
#include <cstdio>

#include "common/display_text.h"
#include "sequencer/playback_log.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/usage_report.h"

namespace tonquil::sequencer {

namespace {
constexpr int kLeft = 56;  // room for the note names
constexpr int kRight = 24;
constexpr int kTop = 76;     // the title, the legend and the tempo labels
constexpr int kBottom = 28;  // the time labels
constexpr int kMinSeconds = 10;
constexpr int kSystemGap = 40;   // between two systems: the time labels and the next tempo labels
constexpr int kLegendStep = 84;  // pixels per channel in the legend
// One colour per output channel, far enough apart to tell neighbours on the roll.
constexpr const char* kColours[16] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b",
                                      "#e377c2", "#17becf", "#bcbd22", "#111111", "#aec7e8", "#ff9896",
                                      "#98df8a", "#ffbb78", "#c5b0d5", "#7f7f7f"};
// Time marks: the first step that leaves at least 60 pixels between two labels.
constexpr int kTimeSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};

// Text for an SVG document: valid UTF-8, the markup characters escaped, and the
// control characters XML cannot hold shown as blanks.
std::string Xml(const std::string& bytes) {
  std::string out;
  for (char c : common::Utf8Text(bytes)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    }
  }
  return out;
}

// A coordinate with one decimal.
std::string Px(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

}  // namespace

std::string PianoRollSvg(const std::string& title, int64_t length_us) {
  const PlaybackLogRecord& log = PlaybackLog;
  int low = 127, high = 0;
  bool used[16] = {};
  int channels_used = 0;
  int64_t end_us = length_us;
  for (const NoteBar& n : log.notes) {
    if (n.note < low) low = n.note;
    if (n.note > high) high = n.note;
    if (!used[n.channel]) ++channels_used;
    used[n.channel] = true;
    if (n.end_us > end_us) end_us = n.end_us;
  }
  if (low > high) low = 48, high = 72;  // no notes: two octaves around middle C
  low = low - 2 < 0 ? 0 : low - 2;
  high = high + 2 > 127 ? 127 : high + 2;
  if (end_us < int64_t{kMinSeconds} * 1000000) end_us = int64_t{kMinSeconds} * 1000000;

  // A long song is cut into systems of kSystemSeconds, one under the other, as in a score.
  const int64_t system_us = int64_t{PianoRollSystemSeconds} * 1000000;
  const int64_t systems = (end_us + system_us - 1) / system_us;
  const int64_t span_us = systems == 1 ? end_us : system_us;
  const double roll_width = static_cast<double>(span_us) * PianoRollPixelsPerSecond / 1e6;
  const int roll_height = (high - low + 1) * PianoRollRowHeight;
  const int system_height = roll_height + kSystemGap;
  double width = kLeft + roll_width + kRight;
  if (width < kLeft + channels_used * kLegendStep) width = kLeft + channels_used * kLegendStep;
  const int64_t height = kTop + systems * system_height;
  const auto top = [&](int64_t system) { return kTop + system * system_height; };
  const auto y = [&](int64_t system, int note) { return top(system) + (high - note) * PianoRollRowHeight; };
  const auto x = [&](int64_t us) {
    return kLeft + static_cast<double>(us % system_us) * PianoRollPixelsPerSecond / 1e6;
  };
  const std::string left = std::to_string(kLeft);

  std::string svg;
  svg.reserve(4096 + log.notes.size() * 56 + static_cast<std::size_t>(systems) * 2048);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Px(width) + "\" height=\"" + std::to_string(height) +
         "\" viewBox=\"0 0 " + Px(width) + " " + std::to_string(height) + "\" data-left=\"" + left + "\" data-top=\"" +
         std::to_string(kTop) + "\" data-pixels-per-second=\"" + std::to_string(PianoRollPixelsPerSecond) +
         "\" data-row-height=\"" + std::to_string(PianoRollRowHeight) + "\" data-high-note=\"" + std::to_string(high) +
         "\" data-low-note=\"" + std::to_string(low) + "\" data-system-seconds=\"" +
         std::to_string(PianoRollSystemSeconds) + "\" data-system-height=\"" + std::to_string(system_height) +
         "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + Xml(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"" + left + "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">" + Xml(title) + "</text>\n";

  // The legend: one swatch per output channel in use.
  svg += "<g class=\"legend\">\n";
  int legend_x = kLeft;
  for (int c = 0; c < 16; ++c) {
    if (!used[c]) continue;
    svg += "<rect x=\"" + std::to_string(legend_x) + "\" y=\"32\" width=\"10\" height=\"10\" fill=\"" + kColours[c] +
           "\"/><text x=\"" + std::to_string(legend_x + 14) + "\" y=\"41\">Channel " + std::to_string(c + 1) +
           "</text>\n";
    legend_x += kLegendStep;
  }
  svg += "</g>\n";

  // Time marks: the first step that leaves at least 60 pixels between two labels.
  int step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (int s : kTimeSteps) {
    if (s * PianoRollPixelsPerSecond >= 60) {
      step = s;
      break;
    }
  }
  for (int64_t k = 0; k < systems; ++k) {
    const int64_t from_us = k * system_us, to_us = std::min(end_us, from_us + system_us);
    const double system_right = kLeft + static_cast<double>(to_us - from_us) * PianoRollPixelsPerSecond / 1e6;
    // The keyboard's rows: a band on every black key, a line and the name on every C.
    svg += "<g class=\"rows\" fill=\"#f2f2f2\">\n";
    for (int note = low; note <= high; ++note) {
      int pitch = note % 12;
      if (pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10)
        svg += "<rect x=\"" + left + "\" y=\"" + std::to_string(y(k, note)) + "\" width=\"" + Px(system_right - kLeft) +
               "\" height=\"" + std::to_string(PianoRollRowHeight) + "\"/>\n";
    }
    svg += "</g>\n<g class=\"octaves\" stroke=\"#c8c8c8\">\n";
    for (int note = low; note <= high; ++note) {
      if (note % 12 != 0) continue;
      std::string line = std::to_string(y(k, note) + PianoRollRowHeight);
      svg += "<line x1=\"" + left + "\" x2=\"" + Px(system_right) + "\" y1=\"" + line + "\" y2=\"" + line +
             "\"/><text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + line +
             "\" text-anchor=\"end\" stroke=\"none\">" + NoteName(int16_t(note)) + "</text>\n";
    }
    svg += "</g>\n<g class=\"times\" stroke=\"#dddddd\">\n";
    for (int64_t s = (from_us / 1000000 + step - 1) / step * step; s * 1000000 <= to_us; s += step) {
      if (s * 1000000 == to_us && to_us != end_us) break;  // the next system starts with it
      std::string at = Px(kLeft + static_cast<double>(s * 1000000 - from_us) * PianoRollPixelsPerSecond / 1e6);
      svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + std::to_string(top(k)) + "\" y2=\"" +
             std::to_string(top(k) + roll_height) + "\"/><text x=\"" + at + "\" y=\"" +
             std::to_string(top(k) + roll_height + 16) + "\" text-anchor=\"middle\" stroke=\"none\">" +
             PlayingTimeText(s) + "</text>\n";
    }
    svg += "</g>\n";
  }

  // The notes, one group per output channel; a note that runs into the next system
  // goes on there as a continued bar.
  for (int c = 0; c < 16; ++c) {
    if (!used[c]) continue;
    svg += "<g class=\"notes\" data-channel=\"" + std::to_string(c + 1) + "\" fill=\"" + kColours[c] + "\">\n";
    for (const NoteBar& n : log.notes) {
      if (n.channel != c) continue;
      const int64_t stop = n.end_us < n.start_us ? end_us : n.end_us;
      for (int64_t from = n.start_us; from == n.start_us || from < stop;) {
        const int64_t k = from / system_us;
        const int64_t until = std::min(stop, (k + 1) * system_us);
        const double w = static_cast<double>(until - from) * PianoRollPixelsPerSecond / 1e6;
        svg += std::string(from == n.start_us ? "<rect" : "<rect class=\"continued\"") + " x=\"" + Px(x(from)) +
               "\" y=\"" + std::to_string(y(k, n.note)) + "\" width=\"" + Px(w < 1 ? 1 : w) + "\" height=\"" +
               std::to_string(PianoRollRowHeight - 1) + "\"/>\n";
        if (until <= from) break;
        from = until;
      }
    }
    svg += "</g>\n";
  }

  // The tempo changes: a dashed line with the tempo as it plays. A ritardando is a
  // run of changes a few pixels apart: each gets its line, but a label only where it
  // clears the one before, so the labels stay readable.
  constexpr double kTempoLabelWidth = 50;  // px: "120 BPM" and a gap
  svg += "<g class=\"tempo\" stroke=\"#cc0000\" stroke-dasharray=\"4 3\" fill=\"#cc0000\">\n";
  int64_t labelled_system = -1;
  double labelled_x = 0;
  for (const TempoMark& m : log.tempos) {
    const int64_t k = std::min(m.time_us / system_us, systems - 1);
    const double px = kLeft + static_cast<double>(m.time_us - k * system_us) * PianoRollPixelsPerSecond / 1e6;
    const std::string at = Px(px);
    svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + std::to_string(top(k) - 14) + "\" y2=\"" +
           std::to_string(top(k) + roll_height) + "\"/>";
    if (k != labelled_system || px - labelled_x >= kTempoLabelWidth) {
      svg += "<text x=\"" + at + "\" y=\"" + std::to_string(top(k) - 17) + "\" stroke=\"none\">" +
             std::to_string(PlayingBpm(m.tempo)) + " BPM</text>";
      labelled_system = k;
      labelled_x = px;
    }
    svg += "\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace tonquil::sequencer
