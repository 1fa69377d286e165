// The platform's start-up.
#include "platform/platform_setup.h"

#include "platform/keyboard.h"
#include "platform/run_time.h"

namespace tonquil::platform {

// STUB: devices and outputs arrive with the emulated hardware.
void StartPlatform() {
  InstallSignalHandlers();
  InitKeyboard();
}

bool OutputLost() { return false; }
bool OfflineRun() { return false; }
std::string PlatformOptionsHelp() { return {}; }

}  // namespace tonquil::platform
