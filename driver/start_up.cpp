// The platform's start-up: signals, keyboard, the listing, devices.
#include "driver/start_up.h"

#include "devices/device_setup.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::driver {

// The listing branch ends the program before the device set-up, so asking for the list opens no
// output.
void StartPlatform(const outputs::OutputOptions& options, bool plays_nothing) {
  platform::InstallSignalHandlers();
  platform::InitKeyboard();
  if (options.list) {
    platform::BindTextOutputToStdout();
    platform::WriteText(outputs::OutputListing());
    platform::ExitProgram(0);
  }
  devices::SetUpDevicesAndOutputs(options, plays_nothing);
  // Checked after the set-up call; an offline run skips KeepTime altogether.
  if (!devices::OfflineRun()) platform::KeepTime(devices::RealTimePriorityHelps(options, plays_nothing));
}

}  // namespace tonquil::driver
