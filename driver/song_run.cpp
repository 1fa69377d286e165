// One song's run, from its load to its banner, and the play loop between.
#include "driver/song_run.h"

#include <cstdio>

#include "clock/micro_clock.h"
#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "devices/due_time.h"
#include "driver/play_driver.h"
#include "driver/scan_outputs.h"
#include "driver/song_jobs.h"
#include "driver/status_line.h"
#include "interface/interface_setup.h"
#include "interface/port_access.h"
#include "midifile/song_loader.h"
#include "outputs/output_setup.h"
#include "platform/file_access.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "sequencer/run_mode.h"
#include "sequencer/scheduler.h"
#include "sequencer/setup_file.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"

namespace tonquil::driver {

namespace {
// The longest the play loop waits between two steps: a key is noticed at once and
// no gap between steps nears the 200 ms pause rule. With an output latency the
// outputs deliver each message at its time by themselves, so the loop need only wake
// for the next event (a key or a signal ends the wait at once anyway); waking less
// often in a long pause costs no accuracy and far less processor time.
constexpr int64_t kMaxRealTimeWaitUs = 2000;
constexpr int64_t kMaxLatentWaitUs = 20000;
// An offline run moves the virtual clock at most this far past the last play step,
// a little under the scan step of 199,999 µs, so that the clock's 10 µs rounding can
// never make a gap of more than 200,000 µs and the pause rule never fires.
constexpr int64_t kMaxOfflineStepUs = 199980;
// How long after the last message's delivery time the song's end waits, in real time,
// for it to leave (a JACK period, an ALSA queue's timer tick).
constexpr int64_t kEndGraceNs = 20'000'000;
// A song run side by side says how far it has come every this much music.
constexpr int64_t kProgressStepUs = 5'000'000;
// The most waiting keys thrown away at the end of a run.
constexpr int kMaxKeysFlushed = 4096;
// The jump of a lagging step (SongRequest::lag_every): more than the pause rule allows.
constexpr int64_t kLagNs = 250'000'000;
// An offline run has no listener to notice that a song will not end (a hostile file's
// wait can last centuries): unless -x is given, it stops before its next event would
// take it past 24 hours of music, or past a pause of more than an hour in which
// nothing sounds. In clock µs.
constexpr int64_t kMaxOfflineMusicUs = int64_t{24} * 3600 * 1000000;
constexpr int64_t kMaxOfflinePauseUs = int64_t{3600} * 1000000;

// Offline: what the next event would go past, or empty. start_us is the start of
// playback, last_sound_us the step of the last message sent.
std::string OfflineBoundAhead(int64_t start_us, int64_t last_sound_us) {
  int64_t due;
  if (!sequencer::NextDueTime(due)) return {};
  if (!outputs::NotesHeld() && common::SubSat64(due, last_sound_us) > kMaxOfflinePauseUs)
    return "a pause of more than an hour with nothing sounding";
  if (common::SubSat64(due, start_us) > kMaxOfflineMusicUs) return "24 hours of music";
  return {};
}

std::string HoursMinutesSeconds(int64_t us) {
  const int64_t s = us < 0 ? 0 : us / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

// Between rounds the sweep also lifts the pedals and resets the controllers, as the
// outputs' own silencing does at the end, so that a round never starts with the
// sustain pedal down or a controller left where the last round put it.
// With no interface that answers every byte would wait out its time-out: nothing is sent.
void ResetControllersBetweenRounds() {
  constexpr int16_t kSustainPedal = 64, kSostenutoPedal = 66, kResetAllControllers = 121;
  if (!interface::MfcActive && !interface::MpuFound) return;
  for (int16_t channel = 0; channel < 16; ++channel) {
    interface::ControlChange(channel, kSustainPedal, 0);
    interface::ControlChange(channel, kSostenutoPedal, 0);
    interface::ControlChange(channel, kResetAllControllers, 0);
  }
}

// Waits until the next event is due, a key is pressed or a signal arrives; never
// longer than kMaxRealTimeWaitUs (kMaxLatentWaitUs) in real time. Times are clock readings in µs.
void WaitForNextEvent() {
  int64_t due;
  if (!sequencer::NextDueTime(due)) return;
  int64_t now = sequencer::CurrentTime();
  int64_t ahead = common::SubSat64(due, now);
  if (ahead <= 0) return;
  if (platform::VirtualTimeInUse()) {
    int64_t room = sequencer::StepTime + kMaxOfflineStepUs - now;
    if (ahead > room) ahead = room;
    if (ahead <= 0) return;
  } else {
    const int64_t most = devices::OutputLatency() > 0 ? kMaxLatentWaitUs : kMaxRealTimeWaitUs;
    if (ahead > most) ahead = most;
  }
  platform::WaitForKeyUntil(platform::MonotonicNanos() + ahead * 1000);
}

// The command line's tempo and key act on top of the set-up file's.
void ApplyRunOptions(const RunOptions& options) {
  sequencer::TempoPercent = options.tempo_percent;
  for (sequencer::ChannelRecord& info : sequencer::ChannelInfo)
    info.Transpose = common::Add16(info.Transpose, options.transpose);
}

// A song that was "not found" although a file of that name exists (a folder without
// songs, a FIFO, a file that cannot be read): one console line says why.
void SayWhyNoSong(const std::string& name) {
  if (platform::IsDirectory(name)) {
    platform::SetConsoleSong(name);
    const std::string why = platform::WhyNotReadable(name);
    platform::ConsoleWriteAboutSong(
        why != "is a directory"
            ? "cannot read the folder: " + why
            : "cannot be read as a song: is a directory with no song in it (.mid, .midi, .kar, .smf, .rmi, .mff)");
    return;
  }
  std::string tried, why;
  if (!midifile::SongFileUnreadable(name, tried, why)) return;
  platform::SetConsoleSong(tried);
  platform::ConsoleWriteAboutSong("cannot be read as a song: " + why);
}

bool StopRequested() { return platform::KeyPressed() || platform::SignalPending() != 0 || outputs::OutputLost(); }
}  // namespace

SongOutcome RunSong(const SongRequest& request) {
  SongOutcome outcome;
  sequencer::ResetSongState();
  const bool scan = sequencer::SetRunMode(request.mode_argument);
  std::string name = request.song;  // a path of any length
  platform::WriteNoticeLine();
  platform::WriteNoticeLine("Reading MIDI File: " + platform::ForStdout(name));
  const std::string as_typed = name;
  const int16_t status = midifile::LoadSong(name);
  outcome.load_status = status;
  outcome.file_name = name;
  platform::WriteNoticeLine();
  if (status != 0) {
    platform::WriteLine("MIDI File Status: " + midifile::StatusText(status));
    if (status == 1) SayWhyNoSong(as_typed);
    ReportLoadFailure(request.run, as_typed, status);
    // With -o- the child's standard output holds JSON alone: the reason goes this way.
    if (request.run.progress_to_parent) ReportToParent("failed", midifile::StatusText(status));
    return outcome;
  }

  platform::ActOnSignal();  // a signal during the load ends the run here
  sequencer::LoadSetupFile(name);
  ApplyRunOptions(request.run);
  platform::WriteNoticeLine(scan ? "Scanning..." : "Press any key to quit");
  // A scan runs once, however many rounds were asked for.
  const int32_t rounds = scan ? 1 : request.run.rounds;
  int32_t round = 1;
  sequencer::SkipUsageReport = round != rounds;
  StartStatusLine(name, request.run.status_line);
  // A song run side by side tells the program that started it how long it is (a
  // render's share of the music) and, every few seconds of music, how far it has come.
  const bool to_parent = request.run.progress_to_parent;
  int64_t told_us = 0;
  if (to_parent && !scan) ReportProgressToParent("length", SongLengthMicros());
  StartScanOutputs(request.run);
  if (outputs::RenderWantsSongNotes()) outputs::TellRenderSongNotes(SongMostNotesAtOnce());
  outputs::AwaitOutputsReady();  // the SoundFont loads now that the song has
  outputs::KeepOutputFiles();
  sequencer::StartPlayback();
  // Delivered as late as every message is: by the output latency.
  outputs::SongStarts(clock::MonotonicAtMicros(sequencer::StepTime) + devices::OutputLatency());

  bool finished = false;
  const bool bounded = platform::VirtualTimeInUse() && !request.run.lift_limits && !scan;
  const int64_t start_us = sequencer::StepTime;
  int64_t last_sound_us = start_us;
  int64_t last_delivery = devices::LastDeliveryTime();
  for (;;) {
    if (StopRequested()) break;
    if (request.max_steps >= 0 && outcome.steps >= request.max_steps) break;
    if (finished) {
      if (round == rounds) break;
      // The next round starts at once as a new playback, with nothing left sounding.
      interface::AllNotesOff();
      ResetControllersBetweenRounds();
      if (round < INT32_MAX) ++round;
      sequencer::SkipUsageReport = round != rounds;
      sequencer::StartRound();
    }
    finished = sequencer::PlayStep();
    ++outcome.steps;
    UpdateStatusLine(round, rounds);
    if (to_parent && sequencer::SongTimeMicros - told_us >= kProgressStepUs) {
      told_us = sequencer::SongTimeMicros;
      ReportProgressToParent("at", told_us);
    }
    if (finished || scan) continue;
    if (devices::LastDeliveryTime() != last_delivery) {
      last_delivery = devices::LastDeliveryTime();
      last_sound_us = sequencer::StepTime;
    }
    if (bounded) {
      const std::string bound = OfflineBoundAhead(start_us, last_sound_us);
      if (!bound.empty()) {
        platform::ConsoleWriteQuoting(name + ": the offline run stops at " +
                                      HoursMinutesSeconds(sequencer::StepTime - start_us) + ", before " + bound +
                                      " (-x goes on)\n");
        break;
      }
    }
    if (request.lag_every > 0 && outcome.steps % request.lag_every == request.lag_every - 1)
      platform::AdvanceVirtualTime(kLagNs);
    else
      WaitForNextEvent();
    // What has passed is written as it passes: a stop in a long silence leaves a file
    // as long as the song reached.
    if (platform::VirtualTimeInUse()) outputs::OfflineTimeReached(platform::MonotonicNanos());
  }
  outcome.finished = finished;
  if (to_parent) ReportProgressToParent("end", sequencer::SongTimeMicros);
  sequencer::SkipUsageReport = false;
  EndStatusLine();
  FinishScanOutputs(request.run, finished, name);

  if (!scan) {
    // At the song's end its last messages still leave (within the output latency, and
    // a little more for an output whose clock runs in coarse ticks); a key or a signal
    // stops at once: what the outputs hold and is not yet due then never sounds.
    const int64_t last = devices::LastDeliveryTime() + (platform::VirtualTimeInUse() ? 0 : kEndGraceNs);
    if (finished && !StopRequested()) {
      if (last > platform::MonotonicNanos()) platform::WaitForKeyUntil(last);
    }
    if (!finished || StopRequested()) devices::DropUndueMessages();
    interface::AllNotesOff();
  }
  // Bounded, so that a terminal that never stops sending keys cannot hold the end up.
  for (int flushed = 0; flushed < kMaxKeysFlushed && platform::KeyPressed(); ++flushed)
    outcome.keys += static_cast<char>(platform::ReadKey());
  platform::WriteNoticeText(ProgramVersion);
  platform::WriteNoticeLine();
  platform::WriteNoticeLine("A player for Standard MIDI Files. Free software under the MIT licence.");
  return outcome;
}

}  // namespace tonquil::driver
