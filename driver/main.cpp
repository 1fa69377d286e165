// The entry point of tonquil.
#include "driver/play_driver.h"
#include "driver/run_options.h"
#include "driver/usage_text.h"
#include "outputs/output_setup.h"
#include "platform/file_access.h"
#include "platform/program_params.h"
#include "platform/run_time.h"
#include "platform/text_output.h"

int main(int argc, char** argv) {
  using namespace tonquil;
  platform::FillClosedStandardStreams();
  platform::SetProgramParams(argc, argv);
  if (driver::IsHelpRequest() || driver::IsVersionRequest()) {
    platform::BindTextOutputToStdout();
    platform::WriteText(driver::IsHelpRequest() ? driver::UsageText() : std::string(driver::ProgramVersion) + "\n");
    platform::ExitProgram(0);
  }
  driver::ReadRunOptions();
  outputs::SetSynthGain(driver::Options.gain);
  outputs::StartPlatform();
  platform::ExitProgram(driver::RunProgram());
}
