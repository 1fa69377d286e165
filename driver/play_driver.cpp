// The program driver: the start-up order and the main sequence.
#include "driver/play_driver.h"

#include "clock/micro_clock.h"
#include "devices/device_setup.h"
#include "driver/song_list.h"
#include "driver/song_run.h"
#include "driver/usage_text.h"
#include "interface/input_queue.h"
#include "interface/interface_setup.h"
#include "midifile/song_loader.h"
#include "outputs/output_setup.h"
#include "platform/file_access.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"
#include "sequencer/setup_file.h"

namespace tonquil::driver {

// Takes a parsed command line through the start-up steps to the songs and turns the result into an
// exit code. RunProgram prepares the interface, the clock and the sequencer, then calls
// MainSequence, which runs either a whole list or one song request. FileName and ModeArgument are
// shared globals that MainSequence fills before the song runs. The two checks ahead of them, for
// overwritten inputs and for a run that plays nothing, need none of that start-up.
std::string FileName;
std::string ModeArgument;

void InitSequencer() {
  midifile::ResetSongMemoryMark();
  sequencer::ResetSongState();
  clock::StartClock();
}

void RefuseToOverwriteInputs(const CommandLine& asked, const std::vector<OutputFileAsked>& files) {
  struct Kept {
    std::string path, what;
  };
  std::vector<Kept> kept;
  for (const std::string& name : asked.songs) {
    // The name is resolved to the file the loader would open, so an output is compared with the
    // real song file and not with the name as typed.
    const std::string song = midifile::SongFileToOpen(name);
    const std::string setup = sequencer::SetupFileName(song);
    kept.push_back({song, "the song " + song});
    kept.push_back({setup, "the set-up file " + setup});
  }
  if (!asked.output.soundfont.empty())
    kept.push_back({asked.output.soundfont, "the SoundFont " + asked.output.soundfont});
  // All outputs are tested against all inputs before the first one is written, so a clash on the
  // last song still leaves the earlier files untouched.
  for (const OutputFileAsked& out : files)
    for (const Kept& file : kept)
      if (platform::SameFile(out.path, file.path))
        platform::RunTimeError(out.param + " would overwrite " + file.what + "; nothing is written");
}

bool PlaysNothing(const CommandLine& asked) {
  if (asked.mode.scan) return true;
  // One readable song is enough to need the synthesizer; with no songs at all the loop is skipped
  // and the answer is true.
  for (const std::string& name : asked.songs)
    if (platform::FileCanBeRead(midifile::SongFileToOpen(name))) return false;
  return true;
}

int MainSequence(const CommandLine& asked) {
  SongList list;
  std::string error;
  if (!PlanSongList(asked, 0, list, error)) platform::UsageError(error);
  return MainSequence(asked, list);
}

int MainSequence(const CommandLine& asked, const SongList& list) {
  platform::BindTextOutputToStdout();
  if (asked.request == Request::kNoSong || asked.songs.empty()) {
    platform::WriteLine("File name not specified");
    platform::ConsoleWrite(UsageHint());
    return kExitNoSong;
  }
  FileName = asked.songs.front();  // a path of any length
  ModeArgument = asked.mode_argument;
  midifile::LimitsLifted = asked.run.lift_limits;
  // A single song also takes the list path when it has planned output files, since the request
  // built below carries no such names.
  if (list.songs.size() > 1 || !list.files.empty()) return RunSongList(list);

  // Offline with no terminal, nothing could ever stop an endless repeat.
  if (asked.run.rounds == 0 && !asked.mode.scan && devices::OfflineRun() && !platform::KeysCanCome())
    platform::UsageError(
        "-e alone repeats the song until a key stops it, and this offline run has no terminal to give one; "
        "give a count, as in -e3");
  SongRequest request;
  request.song = FileName;
  request.mode_argument = ModeArgument;
  request.run = asked.run;
  SongOutcome outcome = RunSong(request);
  // The run may have settled on another name than the typed one, such as the name with .mff added,
  // and FileName keeps that result.
  FileName = outcome.file_name;
  return outcome.load_status == 0 ? kExitDone : kExitFailed;
}

int RunProgram(const CommandLine& asked) {
  SongList list;
  std::string error;
  if (!PlanSongList(asked, 0, list, error)) platform::UsageError(error);
  return RunProgram(asked, list);
}

int RunProgram(const CommandLine& asked, const SongList& list) {
  interface::QueueClear();
  interface::InterfaceInit(asked.interface);
  clock::InitClock();
  InitSequencer();
  platform::ActOnSignal();  // a signal during the start-up steps ends the run here
  int code = MainSequence(asked, list);
  // A signal that stopped playback ends the run like a key, with the signal's exit code.
  if (platform::SignalPending() != 0) code = 128 + platform::SignalPending();
  return code;
}

}  // namespace tonquil::driver
