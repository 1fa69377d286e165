// The platform's start-up: its own command-line options, the emulated devices on the
// port bus and their MIDI outputs, and the exit step that closes them.
#pragma once
#include <string>

namespace tonquil::platform {

// Run before every subsystem's start-up step. Installs the signal handlers and the
// keyboard, reads the platform options, puts the devices on the bus and opens their
// outputs (so that detection finds them). An option that cannot be honoured ends the
// program with a one-line error; the listing option prints the outputs and ends it.
void StartPlatform();

// True once an output's receiver has gone away: the play loop then stops.
bool OutputLost();
// True when every output in use is a file: the clock is virtual and nothing waits.
bool OfflineRun();

// The usage text of the platform's options, for --help.
std::string PlatformOptionsHelp();

}  // namespace tonquil::platform
