// The usage report as JSON, for programs: the same numbers as the printed report,
// with the times of the text events, program changes and tempo changes.
#pragma once
#include <string>

namespace tonquil::sequencer {

// The report of the scan that has just ended, from the tables and the playback log.
// file_name is the song's name as loaded.
std::string UsageReportJson(const std::string& file_name);

}  // namespace tonquil::sequencer
