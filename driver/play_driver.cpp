// The program driver: the start-up order and the main sequence.
#include "driver/play_driver.h"

#include "clock/micro_clock.h"
#include "common/text_helpers.h"
#include "driver/run_options.h"
#include "driver/song_run.h"
#include "driver/usage_text.h"
#include "interface/input_queue.h"
#include "interface/interface_setup.h"
#include "midifile/song_loader.h"
#include "platform/program_params.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"

namespace tonquil::driver {

std::string FileName;
std::string ModeArgument;

void InitSequencer() {
  midifile::ResetSongMemoryMark();
  sequencer::ResetSongState();
  clock::StartClock();
}

int MainSequence() {
  platform::BindTextOutputToStdout();
  if (platform::ParamCount() == 0) {
    platform::WriteLine("File name not specified");
    platform::ConsoleWrite(UsageHint());
    return kExitNoSong;
  }
  FileName = platform::ParamStr(1);  // a path of any length
  ModeArgument = platform::ParamCount() >= 2 ? platform::ParamStr(2).substr(0, common::MaxTextLength) : std::string();

  SongRequest request;
  request.song = FileName;
  request.mode_argument = ModeArgument;
  request.rounds = Options.rounds;
  SongOutcome outcome = RunSong(request);
  FileName = outcome.file_name;
  return outcome.load_status == 0 ? kExitDone : kExitFailed;
}

int RunProgram() {
  interface::QueueClear();
  interface::InterfaceInit();
  clock::InitClock();
  InitSequencer();
  platform::ActOnSignal();  // a signal during the start-up steps ends the run here
  int code = MainSequence();
  // A signal that stopped playback ends the run like a key, with the signal's exit code.
  if (platform::SignalPending() != 0) code = 128 + platform::SignalPending();
  return code;
}

}  // namespace tonquil::driver
