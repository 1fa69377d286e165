// The platform's start-up, before every subsystem's own: the signal handlers, the
// keyboard, the listing option, and the devices with their outputs.
#pragma once
#include "outputs/output_setup.h"

namespace tonquil::driver {

// Installs the signal handlers and the keyboard, puts the devices on the bus and opens
// their outputs (so that detection finds them), and keeps time as the run needs. An option that cannot be honoured ends
// the program with a one-line error; the listing option prints the outputs and ends
// it. plays_nothing: a scan, or no song that can be read: no synthesizer is loaded.
void StartPlatform(const outputs::OutputOptions& options, bool plays_nothing);

}  // namespace tonquil::driver
