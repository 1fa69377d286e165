// The status line while a song plays.
#include "driver/status_line.h"

#include <algorithm>

#include "common/display_text.h"
#include "common/text_helpers.h"
#include "devices/device_setup.h"
#include "interface/port_access.h"
#include "midifile/song_loader.h"
#include "outputs/output_setup.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "sequencer/event_decoder.h"
#include "sequencer/run_mode.h"
#include "sequencer/scheduler.h"
#include "sequencer/song_title.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"
#include "sequencer/usage_report.h"

namespace tonquil::driver {

namespace {
bool g_on = false;
std::string g_title;  // valid UTF-8, safe for the terminal
int64_t g_total_us = 0;
int64_t g_next_draw_ns = 0;
int32_t g_song = 1;  // the song's place in the list, and the list's length
int32_t g_songs = 1;
int32_t g_list_round = 1;  // the round of a repeated list (-e), and the rounds asked for
int32_t g_list_rounds = 1;
// An offline run (a render or a capture) on a terminal: a progress line once it has
// taken a second.
constexpr int64_t kOfflineProgressAfterNs = 1'000'000'000;
bool g_offline = false;
int64_t g_started_ns = 0;

std::string TimeText(int64_t us) { return sequencer::PlayingTimeText(us / 1000000); }
}  // namespace

std::string StatusLineText(const std::string& title, int64_t elapsed_us, int64_t total_us, int32_t bpm, int32_t round,
                           int32_t rounds, int columns, int32_t song, int32_t songs) {
  if (elapsed_us > total_us) elapsed_us = total_us;
  std::string tail = "  " + TimeText(elapsed_us) + " / " + TimeText(total_us);
  if (bpm > 0) tail += "  " + std::to_string(bpm) + " BPM";
  if (songs > 1) tail += "  song " + std::to_string(song) + " of " + std::to_string(songs);
  if (rounds != 1) tail += "  round " + std::to_string(round) + (rounds > 1 ? " of " + std::to_string(rounds) : "");
  tail += songs > 1 ? "  any key skips, q quits" : "  any key stops";
  // The last column stays free, so the terminal never wraps the line.
  int room = columns - 1 - common::DisplayColumns(tail);
  if (room >= 8) return common::FitColumns(title, room) + tail;
  return common::FitColumns(common::FitColumns(title, 8) + tail, columns - 1);
}

int32_t PlayingBpm() {
  if (!midifile::MetricalTiming || midifile::TrackCount < 1 || sequencer::Tracks[1] == nullptr) return 0;
  return sequencer::PlayingBpm(sequencer::Tracks[1]->Tempo);
}

namespace {
struct SilentPass {
  int64_t length_us = 0;
  int32_t most_notes = 0;  // sounding at once, all channels together
};

SilentPass PlaySilently() {
  SilentPass pass;
  sequencer::PlayModeFlags mode = sequencer::PlayMode;
  sequencer::ChannelRecord channels[16];
  for (int c = 0; c < 16; ++c) channels[c] = sequencer::ChannelInfo[c];
  int16_t sender = sequencer::LastSenderTrack;
  sequencer::PlayMode = sequencer::PlayModeFlags{};
  sequencer::SetScanMode(true);
  sequencer::StartPlayback();
  for (bool done = false; !done;) {
    done = sequencer::PlayStep();
    int32_t sounding = 0;
    for (const sequencer::ChannelRecord& info : sequencer::ChannelInfo) sounding += info.Sounding;
    pass.most_notes = std::max(pass.most_notes, sounding);
  }
  pass.length_us = sequencer::SongTimeMicros;
  sequencer::PlayMode = mode;
  for (int c = 0; c < 16; ++c) sequencer::ChannelInfo[c] = channels[c];
  sequencer::LastSenderTrack = sender;
  return pass;
}
}  // namespace

int64_t SongLengthMicros() { return PlaySilently().length_us; }

int32_t SongMostNotesAtOnce() { return PlaySilently().most_notes; }

// Where the song is now: between two events, the time since the last one counts
// as well, so a long note shows the time running.
int64_t SongPositionMicros() {
  int64_t position = sequencer::SongTimeMicros;
  int64_t due = 0;
  if (!sequencer::NextDueTime(due)) return position;
  int64_t now = sequencer::CurrentTime();
  for (int32_t i = 1; i <= sequencer::TrackTotal(); ++i) {
    const sequencer::TrackState& t = *sequencer::Tracks[i];
    if (t.Ended || t.DueTime != due) continue;
    int64_t here = t.Elapsed + t.Delta - (t.DueTime - now);
    if (here > position) position = here;
    break;
  }
  return position;
}

void StartStatusLine(const std::string& file_name, bool asked_for) {
  g_offline = asked_for && devices::OfflineRun() && !sequencer::PlayMode.Scan && !sequencer::PlayMode.Dump &&
              !interface::TraceOn && platform::ConsoleIsTerminal();
  if (g_offline) {
    g_total_us = SongLengthMicros();
    g_started_ns = platform::WallNanos();
    g_next_draw_ns = g_started_ns + kOfflineProgressAfterNs;
  }
  g_on = asked_for && !sequencer::PlayMode.Scan && !sequencer::PlayMode.Dump && !interface::TraceOn &&
         !devices::OfflineRun() && platform::ConsoleIsTerminal();
  if (!g_on) return;
  g_title = common::TerminalSafeText(common::Utf8Text(sequencer::SongTitle(file_name)));
  g_total_us = SongLengthMicros();
  g_next_draw_ns = 0;
}

void UpdateStatusLine(int32_t round, int32_t rounds) {
  if (g_offline) {
    const int64_t now = platform::WallNanos();
    if (now < g_next_draw_ns) return;
    g_next_draw_ns = now + int64_t{kStatusRedrawMs} * 1000000;
    // A list is repeated as a whole: its round is the one shown.
    if (g_songs > 1) {
      round = g_list_round;
      rounds = g_list_rounds;
    }
    platform::ShowStatusLine(OfflineProgressText(SongPositionMicros(), g_total_us, (now - g_started_ns) / 1000, g_song,
                                                 g_songs, round, rounds));
    return;
  }
  if (!g_on) return;
  int64_t now = platform::MonotonicNanos();
  if (now < g_next_draw_ns) return;
  g_next_draw_ns = now + int64_t{kStatusRedrawMs} * 1000000;
  // A list is repeated as a whole: its round is the one shown.
  if (g_songs > 1) {
    round = g_list_round;
    rounds = g_list_rounds;
  }
  platform::ShowStatusLine(StatusLineText(g_title, SongPositionMicros(), g_total_us, PlayingBpm(), round, rounds,
                                          platform::ConsoleColumns(), g_song, g_songs));
}

void SetStatusLinePlace(int32_t song, int32_t songs, int32_t round, int32_t rounds) {
  g_song = song;
  g_songs = songs;
  g_list_round = round;
  g_list_rounds = rounds;
}

std::string OfflineProgressText(int64_t done_us, int64_t total_us, int64_t elapsed_us, int32_t song, int32_t songs,
                                int32_t round, int32_t rounds) {
  std::string line = "Rendering";
  if (songs > 1) line += " song " + std::to_string(song) + " of " + std::to_string(songs);
  if (rounds != 1) {
    line += songs > 1 ? ", round " : " round ";
    line += std::to_string(round) + (rounds > 1 ? " of " + std::to_string(rounds) : "");
  }
  double share = total_us > 0 ? std::min(1.0, static_cast<double>(done_us) / static_cast<double>(total_us)) : 0;
  // Of a list, the share is of the song (its length alone is known); of one song, of all its rounds.
  if (rounds > 1 && songs <= 1) share = (std::min(round, rounds) - 1 + share) / rounds;
  line += "  " + std::to_string(static_cast<int>(share * 100)) + "% of the music  " + common::ClockText(elapsed_us) +
          " elapsed";
  if (share > 0) line += "  " + common::ClockText(static_cast<int64_t>(elapsed_us * (1 - share) / share)) + " left";
  return line;
}

void EndStatusLine() {
  if (g_offline) {
    g_offline = false;
    platform::EraseStatusLine();
  }
  if (!g_on) return;
  g_on = false;
  platform::EraseStatusLine();
}

}  // namespace tonquil::driver
