// The piano roll as an SVG picture. The root element carries the scale as data
// attributes, so a program can find where a note must be drawn. Times are drawn in
// picture time: the song's time with each long silence folded to a short gap.
#include "sequencer/piano_roll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/display_text.h"
#include "common/rounding.h"
#include "common/text_helpers.h"
#include "sequencer/instrument_names.h"
#include "sequencer/playback_log.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"
#include "sequencer/usage_report.h"

namespace tonquil::sequencer {

namespace {
constexpr int kNamesLeft = 56;       // room for the note names
constexpr int kDrumNamesLeft = 124;  // room for the percussion names
constexpr int kRight = 24;
constexpr int kMinWidth = 480;
constexpr int kLegendTop = 32;
constexpr int kLegendRow = 16;
constexpr int kAboveRoll = 30;  // the tempo labels and the bar numbers
constexpr int kBelowRoll = 22;  // the time labels
constexpr int kDrumGap = 4;     // between the pitched notes and the drum lane
constexpr int kDrumRow = 10;
constexpr int kMinSeconds = 10;
constexpr int kDrumChannel = DrumChannel - 1;
constexpr int kDefaultTempo = 500000;
constexpr int64_t kFoldMarginUs = 2'000'000;  // silence kept on each side of a fold
constexpr double kMinGridPixels = 4;          // closer lines are left out
constexpr double kBarNumberPixels = 24;
// The most note bars drawn, continued bars counted: a bound on the picture's size
// for a song of many notes that never end.
constexpr std::size_t kMaxBars = 1'000'000;
// One colour per output channel, far enough apart to tell neighbours on the roll.
constexpr const char* kColours[16] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b",
                                      "#e377c2", "#17becf", "#bcbd22", "#111111", "#aec7e8", "#ff9896",
                                      "#98df8a", "#ffbb78", "#c5b0d5", "#7f7f7f"};
// Time marks: the first step that leaves at least 60 pixels between two labels.
constexpr int kTimeSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};

// Text for an SVG document: valid UTF-8, the markup characters escaped, the control
// characters XML cannot hold shown as blanks, and U+FFFE and U+FFFF, which XML forbids
// too, as U+FFFD.
std::string Xml(const std::string& bytes) {
  const std::string text = common::Utf8Text(bytes);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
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
        if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
          out += "\xEF\xBF\xBD";
          i += 2;
        } else {
          out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
        }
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

std::string Opacity(uint8_t velocity) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", 0.3 + 0.7 * (velocity > 127 ? 127 : velocity) / 127.0);
  return text;
}

// A silence folded out of the picture: song time [from, to) shown PianoRollFoldShownUs wide.
struct Fold {
  int64_t from, to;
  int64_t removed_before;  // picture time taken out by the folds before this one
};

struct TimeMap {
  std::vector<Fold> folds;

  int64_t Picture(int64_t t) const {
    auto after = std::upper_bound(folds.begin(), folds.end(), t, [](int64_t v, const Fold& f) { return v < f.from; });
    if (after == folds.begin()) return t;
    const Fold& f = *(after - 1);
    if (t < f.to)
      return f.from - f.removed_before +
             static_cast<int64_t>(static_cast<double>(t - f.from) * PianoRollFoldShownUs / (f.to - f.from));
    return t - f.removed_before - (f.to - f.from - PianoRollFoldShownUs);
  }
  int64_t Song(int64_t p) const {
    int64_t removed = 0;
    for (const Fold& f : folds) {
      const int64_t at = f.from - removed;
      if (p < at) return p + removed;
      if (p < at + PianoRollFoldShownUs)
        return f.from + static_cast<int64_t>(static_cast<double>(p - at) * (f.to - f.from) / PianoRollFoldShownUs);
      removed += f.to - f.from - PianoRollFoldShownUs;
    }
    return p + removed;
  }
  // The parts of [from, to) that are not folded.
  std::vector<std::pair<int64_t, int64_t>> Visible(int64_t from, int64_t to) const {
    std::vector<std::pair<int64_t, int64_t>> out;
    int64_t at = from;
    for (const Fold& f : folds) {
      if (f.to <= at) continue;
      if (f.from >= to) break;
      if (f.from > at) out.push_back({at, f.from});
      at = f.to;
    }
    if (at < to) out.push_back({at, to});
    return out;
  }
};

// Silences of PianoRollFoldUs or more between the notes (and before the first and
// after the last) are folded.
TimeMap FoldSilences(const std::vector<NoteBar>& notes, int64_t end_us) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  spans.reserve(notes.size());
  for (const NoteBar& n : notes) spans.push_back({n.start_us, n.end_us < n.start_us ? end_us : n.end_us});
  std::sort(spans.begin(), spans.end());
  TimeMap map;
  int64_t removed = 0;
  const auto fold = [&](int64_t quiet_from, int64_t quiet_to) {
    if (quiet_to - quiet_from < PianoRollFoldUs) return;
    const Fold f{quiet_from + kFoldMarginUs, quiet_to - kFoldMarginUs, removed};
    removed += f.to - f.from - PianoRollFoldShownUs;
    map.folds.push_back(f);
  };
  int64_t sounding_until = 0;
  for (const auto& [start, stop] : spans) {
    fold(sounding_until, start);
    sounding_until = std::max(sounding_until, stop);
  }
  fold(sounding_until, end_us);
  return map;
}

// The instruments of an output channel for the legend: its programs' names in order,
// the first two; the General MIDI start (piano, the standard kit) when it has none.
std::string Instruments(int channel) {
  std::vector<std::string> names;
  bool more = false;
  for (const ProgramMark& p : PlaybackLog.programs) {
    if ((p.channel & 0x0F) != channel) continue;
    const std::string name = InstrumentName(channel + 1, p.program);
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (names.size() == 2) {
      more = true;
      break;
    }
    names.push_back(name);
  }
  if (names.empty()) names.push_back(InstrumentName(channel + 1, 0));
  std::string out = names[0];
  if (names.size() > 1) out += ", " + names[1];
  return more ? out + ", ..." : out;
}

// A change of the grid: a tempo (µs per quarter note) or a time signature.
struct GridChange {
  int64_t time_us;
  int32_t tempo;  // 0: a time signature
  int numerator, denominator;
};

std::vector<GridChange> GridChanges() {
  std::vector<GridChange> changes;
  for (const TempoMark& m : PlaybackLog.tempos) changes.push_back({m.time_us, m.tempo, 0, 0});
  for (const MetaMark& m : PlaybackLog.metas) {
    if (m.type != 0x58 || m.bytes.size() < 2) continue;
    const int numerator = static_cast<unsigned char>(m.bytes[0]), power = static_cast<unsigned char>(m.bytes[1]);
    if (numerator > 0 && power <= 6) changes.push_back({m.time_us, 0, numerator, 1 << power});
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const GridChange& a, const GridChange& b) { return a.time_us < b.time_us; });
  return changes;
}

struct GridLine {
  int64_t time_us;
  bool bar;
  int64_t bar_number;
};

// The bar and beat lines over the visible parts of [0, until): from the time
// signatures (4/4 before the first) and the tempo as it plays; lines closer than
// kMinGridPixels are left out. None for a song timed in frames.
std::vector<GridLine> Grid(const TimeMap& map, int64_t until) {
  std::vector<GridLine> lines;
  if (Division <= 0) return lines;
  const std::vector<GridChange> changes = GridChanges();
  const double px_per_us = PianoRollPixelsPerSecond / 1e6;
  double quarter_us = static_cast<double>(QuarterNoteRate(kDefaultTempo)) * Division;
  int numerator = 4, denominator = 4;
  int64_t origin = 0;  // the time of beat `beats_at_origin` since the last time signature
  double beats_at_origin = 0;
  int64_t bar_base = 1;  // the number of the bar the last time signature starts
  std::size_t next = 0;
  for (int64_t from = 0; from < until;) {
    const int64_t to = next < changes.size() ? std::min(until, changes[next].time_us) : until;
    const double beat_us = quarter_us * 4 / denominator;
    const bool beats = beat_us * px_per_us >= kMinGridPixels;
    const bool bars = beat_us * numerator * px_per_us >= kMinGridPixels;
    if (bars && to > from) {
      const int step = beats ? 1 : numerator;
      for (const auto& [v0, v1] : map.Visible(from, to)) {
        double first = common::CeilOf(beats_at_origin + (v0 - origin) / beat_us - 1e-9);
        int64_t k = static_cast<int64_t>(first);
        if (k % step != 0) k += step - (k % step + step) % step;
        for (;; k += step) {
          const int64_t t = origin + static_cast<int64_t>(common::RoundHalfAway((k - beats_at_origin) * beat_us));
          if (t >= v1) break;
          if (t >= v0) lines.push_back({t, k % numerator == 0, bar_base + k / numerator});
        }
      }
    }
    if (next >= changes.size()) break;
    // At the change: the beats so far carry on at the new tempo; a time signature starts a bar.
    const GridChange& c = changes[next++];
    const double beats_now = beat_us > 0 ? beats_at_origin + (c.time_us - origin) / beat_us : beats_at_origin;
    if (c.tempo != 0) {
      if (c.tempo > 0) quarter_us = static_cast<double>(QuarterNoteRate(c.tempo)) * Division;
      beats_at_origin = beats_now;
    } else {
      bar_base += static_cast<int64_t>(common::CeilOf(beats_now / numerator - 1e-9));
      numerator = c.numerator;
      denominator = c.denominator;
      beats_at_origin = 0;
    }
    origin = c.time_us;
    from = std::max(from, to);
    if (quarter_us <= 0) break;
  }
  return lines;
}

}  // namespace

PianoRoll PianoRollSvg(const std::string& title, int64_t length_us) {
  const PlaybackLogRecord& log = PlaybackLog;
  int low = 127, high = 0;
  bool used[16] = {};
  bool drum_used[128] = {};
  int64_t end_us = length_us;
  for (const NoteBar& n : log.notes) {
    if (n.channel == kDrumChannel) {
      drum_used[n.note] = true;
    } else {
      low = std::min<int>(low, n.note);
      high = std::max<int>(high, n.note);
    }
    used[n.channel] = true;
    end_us = std::max(end_us, n.end_us);
  }
  if (low > high) low = 48, high = 72;  // no pitched notes: two octaves around middle C
  low = low - 2 < 0 ? 0 : low - 2;
  high = high + 2 > 127 ? 127 : high + 2;
  end_us = std::max(end_us, int64_t{kMinSeconds} * 1000000);
  // The drum lane: a row per drum used, the highest note on top.
  int drum_row[128];
  std::vector<int> drums;
  for (int note = 127; note >= 0; --note) {
    drum_row[note] = static_cast<int>(drums.size());
    if (drum_used[note]) drums.push_back(note);
  }

  const TimeMap map = FoldSilences(log.notes, end_us);
  const int64_t system_us = int64_t{PianoRollSystemSeconds} * 1000000;
  const int64_t picture_end = map.Picture(end_us);
  int64_t systems = std::max<int64_t>(1, (picture_end + system_us - 1) / system_us);
  int64_t picture_limit = picture_end;  // picture time past which nothing is drawn
  if (systems > PianoRollMaxSystems) {
    systems = PianoRollMaxSystems;
    picture_limit = systems * system_us;
  }
  const int64_t song_limit = picture_limit < picture_end ? map.Song(picture_limit) : end_us;

  const int left = drums.empty() ? kNamesLeft : kDrumNamesLeft;
  const int64_t span_us = systems == 1 ? picture_end : system_us;
  const double roll_width = static_cast<double>(span_us) * PianoRollPixelsPerSecond / 1e6;
  double width = std::max<double>(kMinWidth, left + roll_width + kRight);

  // The legend: a swatch and "Channel N: instrument" per output channel in use, in rows.
  struct Entry {
    int channel;
    std::string text;
    double x;
    int row;
  };
  std::vector<Entry> legend;
  double legend_x = left;
  int legend_rows = 1;
  for (int c = 0; c < 16; ++c) {
    if (!used[c]) continue;
    std::string text = "Channel " + std::to_string(c + 1) + ": " + Instruments(c);
    const double w = 14 + 6.5 * common::DisplayColumns(common::Utf8Text(text)) + 16;
    if (legend_x > left && legend_x + w > width - kRight) {
      legend_x = left;
      ++legend_rows;
    }
    legend.push_back({c, std::move(text), legend_x, legend_rows - 1});
    legend_x += w;
  }

  const int top0 = kLegendTop + legend_rows * kLegendRow + kAboveRoll;
  const int roll_height = (high - low + 1) * PianoRollRowHeight;
  const int drum_top = roll_height + kDrumGap;  // from a system's top
  const int drum_height = drums.empty() ? 0 : kDrumGap + static_cast<int>(drums.size()) * kDrumRow;
  const int lanes_height = roll_height + drum_height;
  const int system_height = lanes_height + kBelowRoll + kAboveRoll;
  const bool cut = picture_limit < picture_end;
  const int64_t height = top0 + systems * system_height - kAboveRoll + (cut ? 20 : 0);
  const auto top = [&](int64_t system) { return top0 + system * system_height; };
  const auto y = [&](int64_t system, int note) { return top(system) + (high - note) * PianoRollRowHeight; };
  const auto px = [&](int64_t picture_us) {
    return left + static_cast<double>(picture_us % system_us) * PianoRollPixelsPerSecond / 1e6;
  };
  const std::string left_text = std::to_string(left);

  PianoRoll roll;
  std::string& svg = roll.svg;
  svg.reserve(4096 + std::min(log.notes.size(), kMaxBars) * 80 + static_cast<std::size_t>(systems) * 4096);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string drum_list;
  for (int note : drums) drum_list += (drum_list.empty() ? "" : " ") + std::to_string(note);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Px(width) + "\" height=\"" + std::to_string(height) +
         "\" viewBox=\"0 0 " + Px(width) + " " + std::to_string(height) + "\" data-left=\"" + left_text +
         "\" data-top=\"" + std::to_string(top0) + "\" data-pixels-per-second=\"" +
         std::to_string(PianoRollPixelsPerSecond) + "\" data-row-height=\"" + std::to_string(PianoRollRowHeight) +
         "\" data-high-note=\"" + std::to_string(high) + "\" data-low-note=\"" + std::to_string(low) +
         "\" data-system-seconds=\"" + std::to_string(PianoRollSystemSeconds) + "\" data-system-height=\"" +
         std::to_string(system_height) + "\" data-drum-top=\"" + std::to_string(drum_top) +
         "\" data-drum-row-height=\"" + std::to_string(kDrumRow) + "\" data-drum-notes=\"" + drum_list +
         "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + Xml(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"" + left_text + "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">" + Xml(title) + "</text>\n";

  svg += "<g class=\"legend\">\n";
  for (const Entry& e : legend) {
    const int row_y = kLegendTop + e.row * kLegendRow;
    svg += "<rect x=\"" + Px(e.x) + "\" y=\"" + std::to_string(row_y) + "\" width=\"10\" height=\"10\" fill=\"" +
           kColours[e.channel] + "\"/><text x=\"" + Px(e.x + 14) + "\" y=\"" + std::to_string(row_y + 9) + "\">" +
           Xml(e.text) + "</text>\n";
  }
  svg += "</g>\n";

  for (int64_t k = 0; k < systems; ++k) {
    const int64_t from_p = k * system_us, to_p = std::min(picture_limit, from_p + system_us);
    const double system_right = left + static_cast<double>(to_p - from_p) * PianoRollPixelsPerSecond / 1e6;
    // The keyboard's rows: a band on every black key, a line and the name on every C.
    svg += "<g class=\"rows\" fill=\"#f2f2f2\">\n";
    for (int note = low; note <= high; ++note) {
      int pitch = note % 12;
      if (pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10)
        svg += "<rect x=\"" + left_text + "\" y=\"" + std::to_string(y(k, note)) + "\" width=\"" +
               Px(system_right - left) + "\" height=\"" + std::to_string(PianoRollRowHeight) + "\"/>\n";
    }
    svg += "</g>\n<g class=\"octaves\" stroke=\"#c8c8c8\">\n";
    for (int note = low; note <= high; ++note) {
      if (note % 12 != 0) continue;
      std::string line = std::to_string(y(k, note) + PianoRollRowHeight);
      svg += "<line x1=\"" + left_text + "\" x2=\"" + Px(system_right) + "\" y1=\"" + line + "\" y2=\"" + line +
             "\"/><text x=\"" + std::to_string(left - 6) + "\" y=\"" + line +
             "\" text-anchor=\"end\" stroke=\"none\">" + NoteName(int16_t(note)) + "</text>\n";
    }
    svg += "</g>\n";
    if (!drums.empty()) {
      svg += "<g class=\"drum-lane\" stroke=\"#e0e0e0\" font-size=\"9\">\n";
      for (std::size_t r = 0; r < drums.size(); ++r) {
        const int64_t row_top = top(k) + drum_top + static_cast<int64_t>(r) * kDrumRow;
        svg += "<rect x=\"" + left_text + "\" y=\"" + std::to_string(row_top) + "\" width=\"" +
               Px(system_right - left) + "\" height=\"" + std::to_string(kDrumRow) + "\" fill=\"" +
               (r % 2 ? "#f7f7f7" : "#ffffff") + "\"/><text x=\"" + std::to_string(left - 6) + "\" y=\"" +
               std::to_string(row_top + kDrumRow - 2) + "\" text-anchor=\"end\" stroke=\"none\">" +
               Xml(DrumName(drums[r])) + "</text>\n";
      }
      svg += "</g>\n";
    }
  }

  // The bar and beat grid, with the bar numbers above each system where they fit.
  {
    svg += "<g class=\"grid\">\n";
    int64_t numbered_system = -1;
    double numbered_x = 0;
    for (const GridLine& g : Grid(map, song_limit)) {
      const int64_t p = map.Picture(g.time_us);
      const int64_t k = p / system_us;
      if (k >= systems) break;
      const std::string at = Px(px(p));
      svg += std::string("<line class=\"") + (g.bar ? "bar" : "beat") + "\" x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" +
             std::to_string(top(k)) + "\" y2=\"" + std::to_string(top(k) + lanes_height) + "\" stroke=\"" +
             (g.bar ? "#a8a8a8" : "#e2e2e2") + "\"/>";
      if (g.bar && (k != numbered_system || px(p) - numbered_x >= kBarNumberPixels)) {
        svg += "<text x=\"" + at + "\" y=\"" + std::to_string(top(k) - 4) + "\" font-size=\"9\" fill=\"#777777\">" +
               std::to_string(g.bar_number) + "</text>";
        numbered_system = k;
        numbered_x = px(p);
      }
      svg += "\n";
    }
    svg += "</g>\n";
  }

  // Time marks: the first step that leaves at least 60 pixels between two labels.
  int step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (int s : kTimeSteps) {
    if (s * PianoRollPixelsPerSecond >= 60) {
      step = s;
      break;
    }
  }
  svg += "<g class=\"times\" stroke=\"#dddddd\">\n";
  for (const auto& [v0, v1] : map.Visible(0, song_limit + 1)) {
    for (int64_t s = (v0 / 1000000 + step - 1) / step * step; s * 1000000 < v1; s += step) {
      const int64_t p = map.Picture(s * 1000000);
      const int64_t k = p / system_us;
      if (k >= systems) break;
      const std::string at = Px(px(p));
      const int64_t bottom = top(k) + lanes_height;
      svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + std::to_string(bottom) + "\" y2=\"" +
             std::to_string(bottom + 4) + "\"/><text x=\"" + at + "\" y=\"" + std::to_string(bottom + 16) +
             "\" text-anchor=\"middle\" stroke=\"none\">" + PlayingTimeText(s) + "</text>\n";
    }
  }
  svg += "</g>\n";

  // The folded silences: a grey band where each was, saying how long it lasted.
  svg += "<g class=\"folds\" fill=\"#e8e8e8\">\n";
  for (const Fold& f : map.folds) {
    const int64_t p = map.Picture(f.from), k = p / system_us;
    if (p >= picture_limit) break;
    const double x0 = px(p), x1 = std::min(px(p) + PianoRollFoldShownUs * PianoRollPixelsPerSecond / 1e6,
                                           left + static_cast<double>(system_us) * PianoRollPixelsPerSecond / 1e6);
    svg += "<rect x=\"" + Px(x0) + "\" y=\"" + std::to_string(top(k)) + "\" width=\"" + Px(x1 - x0) + "\" height=\"" +
           std::to_string(lanes_height) + "\"/><text x=\"" + Px((x0 + x1) / 2) + "\" y=\"" +
           std::to_string(top(k) + lanes_height / 2) + "\" text-anchor=\"middle\" fill=\"#555555\" font-size=\"9\">" +
           common::ClockText(f.to - f.from) + " of silence</text>\n";
  }
  svg += "</g>\n";

  // The notes, one group per output channel; a note that runs into the next system
  // goes on there as a continued bar. The drums go in their lane.
  std::size_t bars = 0;
  int64_t notes_left_out = 0;
  for (int c = 0; c < 16; ++c) {
    if (!used[c]) continue;
    svg += "<g class=\"notes\" data-channel=\"" + std::to_string(c + 1) + "\" fill=\"" + kColours[c] + "\" stroke=\"" +
           kColours[c] + "\" stroke-width=\"0.6\">\n";
    for (const NoteBar& n : log.notes) {
      if (n.channel != c) continue;
      const int64_t start = map.Picture(n.start_us);
      if (start >= picture_limit || bars >= kMaxBars) {
        ++notes_left_out;
        continue;
      }
      const int64_t stop = std::min(picture_limit, map.Picture(n.end_us < n.start_us ? end_us : n.end_us));
      const std::string opacity = Opacity(n.velocity);
      for (int64_t from = start; (from == start || from < stop) && bars < kMaxBars;) {
        const int64_t k = from / system_us;
        const int64_t until = std::min(stop, (k + 1) * system_us);
        const double w = static_cast<double>(until - from) * PianoRollPixelsPerSecond / 1e6;
        const bool drum = c == kDrumChannel;
        const int64_t bar_y = drum ? top(k) + drum_top + drum_row[n.note] * kDrumRow + 1 : y(k, n.note);
        const int bar_height = drum ? kDrumRow - 2 : PianoRollRowHeight - 1;
        svg += std::string(from == start ? "<rect" : "<rect class=\"continued\"") + " x=\"" + Px(px(from)) + "\" y=\"" +
               std::to_string(bar_y) + "\" width=\"" + Px(w < 1 ? 1 : w) + "\" height=\"" + std::to_string(bar_height) +
               "\" fill-opacity=\"" + opacity + "\"/>\n";
        ++bars;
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
    const int64_t p = map.Picture(m.time_us);
    if (p > picture_limit) break;
    const int64_t k = std::min(p / system_us, systems - 1);
    const double x = left + static_cast<double>(p - k * system_us) * PianoRollPixelsPerSecond / 1e6;
    const std::string at = Px(x);
    svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + std::to_string(top(k) - 14) + "\" y2=\"" +
           std::to_string(top(k) + lanes_height) + "\"/>";
    if (k != labelled_system || x - labelled_x >= kTempoLabelWidth) {
      svg += "<text x=\"" + at + "\" y=\"" + std::to_string(top(k) - 17) + "\" stroke=\"none\">" +
             std::to_string(PlayingBpm(m.tempo)) + " BPM</text>";
      labelled_system = k;
      labelled_x = x;
    }
    svg += "\n";
  }
  svg += "</g>\n";

  if (notes_left_out > 0 || cut) {
    roll.left_out = "the picture stops at " + common::ClockText(song_limit) + " of " + common::ClockText(end_us) +
                    "; the rest is left out (" + std::to_string(notes_left_out) +
                    (notes_left_out == 1 ? " note)" : " notes)");
    svg += "<text class=\"left-out\" x=\"" + left_text + "\" y=\"" + std::to_string(height - 6) +
           "\" fill=\"#cc0000\">" + Xml("The " + roll.left_out.substr(4) + ".") + "</text>\n";
  }
  svg += "</svg>\n";
  return roll;
}

}  // namespace tonquil::sequencer
