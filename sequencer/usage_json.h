// The usage report as JSON, for programs: the same numbers as the printed report,
// with the times of the text events, program changes and tempo changes, the song's
// title, instruments, signatures, lyrics, markers and tempo map.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

// The version of the records' layout, in every record's "schema" field.
constexpr int UsageJsonSchema = 1;

// The report of the scan that has just ended, from the tables and the playback log.
// file_name is the song's name as loaded. one_line: the record on a single line (JSON
// Lines); otherwise indented for people.
std::string UsageReportJson(const std::string& file_name, bool one_line = false);

// The record of a song that could not be loaded: its name as given, the load's status
// text and why.
std::string LoadFailureJson(const std::string& file_name, const std::string& status_text, const std::string& reason,
                            bool one_line = false);

}  // namespace tonquil::sequencer
