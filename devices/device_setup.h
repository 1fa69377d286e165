// The devices' start-up: the outputs opened (outputs/output_setup), the emulated cards
// and the MPU-401 put on the port bus to feed them, the choice of an offline run on
// the virtual clock or a real-time one, and the exit step that takes the devices off
// the bus and leaves every output silent and closed.
#pragma once
#include "outputs/output_setup.h"

namespace tonquil::devices {

// Links the exit step (run last of all: linked before any subsystem's step), opens the
// outputs, puts the devices on the bus and, when every output is a file and a device
// on the bus plays, switches to virtual time. plays_nothing: the run only scans or has
// no song to load, so the synthesizer is not loaded.
void SetUpDevicesAndOutputs(const outputs::OutputOptions& options, bool plays_nothing);
// True when every output in use is a file: the clock is virtual and nothing waits.
bool OfflineRun();
// After SetUpDevicesAndOutputs: true when the run plays in real time through an output
// that sounds or records as it plays (the synthesizer, an ALSA or JACK port, -c), the
// only runs that ask for real-time priority. Scans, renders, offline captures and
// runs whose devices feed nothing never do.
bool RealTimePriorityHelps(const outputs::OutputOptions& options, bool plays_nothing);

// Takes the devices off the bus and forgets the outputs without closing them, for tests.
void ResetDevicesAndOutputsForTest();

}  // namespace tonquil::devices
