// Note names and the usage report printed at the end of a scan or dump.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

std::string NoteName(int16_t note);
// MinSecText of whole seconds; past 32,767 s the minutes simply grow.
std::string PlayingTimeText(int64_t seconds);
void PrintUsageReport();

}  // namespace tonquil::sequencer
