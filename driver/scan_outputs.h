// The files a scan can write besides its printed report: the report as JSON (-o)
// and a piano roll of the song (-g).
#pragma once
#include <string>

namespace tonquil::driver {

// Before playback starts: logs what the scan meets when a file is asked for.
void StartScanOutputs();
// After the play loop: when the scan ran to its end, writes the files; a file that
// cannot be written is a run-time error. A stopped scan writes none, as it prints no report.
void FinishScanOutputs(bool completed, const std::string& file_name);

}  // namespace tonquil::driver
