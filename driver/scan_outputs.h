// The files a scan can write besides its printed report: the report as JSON (-o)
// and a piano roll of the song (-g).
#pragma once
#include <cstdint>
#include <string>

#include "driver/command_line.h"

namespace tonquil::driver {

// Before playback starts: logs what the scan meets when a file is asked for.
void StartScanOutputs(const RunOptions& options);
// After the play loop: when the scan ran to its end, writes the files; a file that
// cannot be written is a run-time error. A stopped scan writes none, as it prints no report.
void FinishScanOutputs(const RunOptions& options, bool completed, const std::string& file_name);
// After a load that failed with status: a scan asked for JSON writes the song's record
// (its name as given, the status text and why), so a collection's report names every file.
void ReportLoadFailure(const RunOptions& options, const std::string& name_as_given, int16_t status);
// The JSON goes to standard output ("-"), and the program's text to the console.
bool JsonToStdout(const std::string& json_path);

}  // namespace tonquil::driver
