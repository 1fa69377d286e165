// Note names and the usage report.
#include "sequencer/usage_report.h"

namespace tonquil::sequencer {

// STUB
std::string NoteName(int16_t note) { (void)note; return {}; }
void PrintUsageReport() {}

}  // namespace tonquil::sequencer
