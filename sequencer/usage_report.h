// Note names and the usage report printed at the end of a scan or dump.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

std::string NoteName(int16_t note);
void PrintUsageReport();

}  // namespace tonquil::sequencer
