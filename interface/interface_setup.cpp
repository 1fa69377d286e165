// Interface detection, card commands, options and shutdown.
#include "interface/interface_setup.h"

namespace tonquil::interface {

bool ForceMpu = false;
uint8_t SavedStatus0 = 0xFF;
uint8_t SavedStatus1 = 0xFF;
bool Unit0Present = false;
bool Unit1Present = false;
bool MpuFound = false;

// STUB
void InterfaceInit() {}
void ParseInterfaceOptions() {}
void AllNotesOff() {}
void ControlChange(int16_t channel, int16_t controller, int16_t value) { (void)channel; (void)controller; (void)value; }
void SelectMfc(int16_t unit) { (void)unit; }
void GetStatus() {}
void InterfaceExitStep() {}

}  // namespace tonquil::interface
