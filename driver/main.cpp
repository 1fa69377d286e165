// The entry point of tonquil.
#include "driver/command_line.h"
#include "driver/play_driver.h"
#include "driver/scan_outputs.h"
#include "driver/song_jobs.h"
#include "driver/song_list.h"
#include "driver/start_up.h"
#include "driver/usage_text.h"
#include "outputs/output_setup.h"
#include "platform/child_process.h"
#include "platform/file_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

// Settles everything that can end the run early before any song is touched: help and version text,
// refused options, the song list, and outputs that would overwrite an input. Several songs that
// may run side by side are then handed to child processes, and otherwise the platform is started
// and the songs run in this process. The paths leave through ExitProgram or an error that ends the
// run.
int main(int argc, char** argv) {
  using namespace tonquil;
  platform::FillClosedStandardStreams();
  const driver::CommandLine asked = driver::ReadProgramCommandLine(argc, argv);
  if (asked.run.progress_to_parent) platform::BecomeChildOfProgram();
  if (asked.request == driver::Request::kHelp || asked.request == driver::Request::kVersion) {
    platform::BindTextOutputToStdout();
    platform::WriteText(asked.request == driver::Request::kHelp ? driver::UsageText()
                                                                : std::string(driver::ProgramVersion) + "\n");
    platform::ExitProgram(0);
  }
  if (asked.run.svg_path == "-" && platform::StdoutIsTerminal())
    platform::UsageError(
        "-g- writes the piano roll to standard output, which is a terminal: pipe it into a program "
        "or name a file");
  // Comes before the quiet setting and the planning, because JSON, audio or SVG on standard output
  // must not be mixed with the program's own text.
  if (driver::JsonToStdout(asked.run.json_path) || asked.output.wav_path == "-" || asked.run.svg_path == "-")
    platform::CarryDataOnStdout();
  platform::SetQuietRun(asked.run.quiet);
  // A list is planned before anything runs: a plain file name for many songs is refused.
  driver::SongList list;
  std::string error;
  if (!driver::PlanSongList(asked, platform::RandomSeed(), list, error)) platform::UsageError(error);
  driver::RefuseToOverwriteInputs(asked, driver::OutputFilesAsked(asked));
  driver::PrepareSongFiles(asked, list);
  // This way out skips StartPlatform and RunProgram: the parent plays nothing itself.
  if (driver::RunsSideBySide(asked)) platform::ExitProgram(driver::RunSongsSideBySide(asked, list));
  driver::StartPlatform(driver::StartUpOutputs(asked, list), driver::PlaysNothing(asked));
  platform::ExitProgram(driver::RunProgram(asked, list));
}
