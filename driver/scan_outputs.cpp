// The files a scan can write besides its printed report.
#include "driver/scan_outputs.h"

#include "driver/run_options.h"
#include "platform/file_access.h"
#include "platform/run_time.h"
#include "sequencer/piano_roll.h"
#include "sequencer/playback_log.h"
#include "sequencer/run_mode.h"
#include "sequencer/song_title.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/usage_json.h"

namespace tonquil::driver {

namespace {
void Write(const std::string& path, const std::string& text) {
  std::string error;
  if (!platform::WriteWholeFile(path, text, error)) platform::RunTimeError(error);
}
}  // namespace

void StartScanOutputs() {
  if (sequencer::PlayMode.Scan && (!Options.json_path.empty() || !Options.svg_path.empty()))
    sequencer::StartPlaybackLog();
}

void FinishScanOutputs(bool completed, const std::string& file_name) {
  if (!sequencer::PlaybackLogOn) return;
  sequencer::EndPlaybackLog(sequencer::SongTimeMicros);
  if (!completed) return;
  if (!Options.json_path.empty()) Write(Options.json_path, sequencer::UsageReportJson(file_name));
  if (!Options.svg_path.empty())
    Write(Options.svg_path, sequencer::PianoRollSvg(sequencer::SongTitle(file_name), sequencer::SongTimeMicros));
}

}  // namespace tonquil::driver
