// The files a scan can write besides its printed report.
#include "driver/scan_outputs.h"

#include "midifile/song_loader.h"
#include "platform/file_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "sequencer/piano_roll.h"
#include "sequencer/playback_log.h"
#include "sequencer/run_mode.h"
#include "sequencer/song_title.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/usage_json.h"

namespace tonquil::driver {

namespace {
// Delivers a scan's JSON report and SVG piano roll to files or, for the path "-", to standard
// output. StartScanOutputs must come before playback, because FinishScanOutputs builds its results
// from the playback log and returns at once when that log is off. A load that fails never gets
// that far, so ReportLoadFailure writes a record of its own in the same JSON form. A file that
// cannot be written ends in a run-time error.
void Write(const std::string& path, const std::string& text) {
  std::string error;
  if (!platform::WriteWholeFile(path, text, error)) platform::RunTimeError(error);
}

// The record, made by record(one_line): one line on standard output (JSON Lines),
// indented in a file.
template <typename Record>
void WriteJson(const std::string& json_path, const Record& record) {
  if (JsonToStdout(json_path))
    platform::WriteStdoutData(record(true));
  else
    Write(json_path, record(false));
}

// Why a load ended with its status, in the words of the load's rules.
std::string LoadFailureReason(const std::string& name, int16_t status) {
  switch (status) {
    case 1: {
      // For status 1 the file is looked at again, to tell one that exists but cannot be read from
      // one that is not there under either name.
      std::string tried, why;
      // The record names the song already; the reason names the file only when it is the ".mff" one.
      if (midifile::SongFileUnreadable(name, tried, why)) return tried == name ? why : tried + ": " + why;
      return "no file of that name, with or without " + std::string(midifile::DefaultExtension);
    }
    case 2:
      return "the file does not begin with MThd";
    case 3:
      return "the file ends inside its header or a track";
    case 4:
      return "the header's format is above 2";
    case 5:
      return "the file ends before the next MTrk chunk";
    case 6:
      return "a read of the file failed";
    case 7:
      return "memory cannot hold the track";
    case 8:
      return "a track chunk is longer than 65535 bytes (-x reads it)";
    default:
      return "the load ended with status " + std::to_string(status);
  }
}
}  // namespace

bool JsonToStdout(const std::string& json_path) { return json_path == "-"; }

void ReportLoadFailure(const RunOptions& options, const std::string& name_as_given, int16_t status) {
  // A failed load has a JSON record but no picture, so a scan asked for just the piano roll writes
  // nothing here.
  if (!sequencer::PlayMode.Scan || options.json_path.empty()) return;
  const std::string text = midifile::StatusText(status), reason = LoadFailureReason(name_as_given, status);
  WriteJson(options.json_path,
            [&](bool one_line) { return sequencer::LoadFailureJson(name_as_given, text, reason, one_line); });
}

void StartScanOutputs(const RunOptions& options) {
  // The log is kept only when an output needs it; a plain scan leaves it off, and
  // FinishScanOutputs relies on that.
  if (sequencer::PlayMode.Scan && (!options.json_path.empty() || !options.svg_path.empty()))
    sequencer::StartPlaybackLog();
}

void FinishScanOutputs(const RunOptions& options, bool completed, const std::string& file_name) {
  if (!sequencer::PlaybackLogOn) return;
  // The log is closed before the completion check, so a stopped scan does not leave it running.
  sequencer::EndPlaybackLog(sequencer::SongTimeMicros);
  if (!completed) return;
  if (!options.json_path.empty())
    WriteJson(options.json_path, [&](bool one_line) { return sequencer::UsageReportJson(file_name, one_line); });
  if (!options.svg_path.empty()) {
    const sequencer::PianoRoll roll =
        sequencer::PianoRollSvg(sequencer::SongTitle(file_name), sequencer::SongTimeMicros);
    // What the picture leaves out is told on the console, because standard output may be carrying
    // the SVG itself.
    if (!roll.left_out.empty())
      platform::ConsoleWriteQuoting("piano roll " + options.svg_path + ": " + roll.left_out + "\n");
    if (options.svg_path == "-")
      platform::WriteStdoutData(roll.svg);
    else
      Write(options.svg_path, roll.svg);
  }
}

}  // namespace tonquil::driver
