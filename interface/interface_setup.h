// Interface detection, the card commands, the interface options, and the shutdown reset.
#pragma once
#include <cstdint>

namespace tonquil::interface {

extern bool ForceMpu;
extern uint8_t SavedStatus0;
extern uint8_t SavedStatus1;
extern bool Unit0Present;
extern bool Unit1Present;
extern bool MpuFound;

void InterfaceInit();
void ParseInterfaceOptions();
void AllNotesOff();
void ControlChange(int16_t channel, int16_t controller, int16_t value);
void SelectMfc(int16_t unit);
void GetStatus();
void InterfaceExitStep();

}  // namespace tonquil::interface
