// The state every reader and loader test starts from: text captured as standard output,
// no failing block read, the full song memory budget, no song loaded, all run modes off.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "midifile/file_reader.h"
#include "midifile/song_loader.h"
#include "platform/file_access.h"
#include "platform/song_memory.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"

namespace tonquil::midifile {

class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetTextOutputForTest();
    platform::CaptureTextOutputForTest(&out_, &console_);
    platform::BindTextOutputToStdout();
    Restore();
  }
  void TearDown() override {
    CloseSongFile();
    Restore();
    platform::ResetTextOutputForTest();
  }
  std::string out_, console_;

 private:
  static void Restore() {
    platform::FailBlockReadForTest(-1);
    platform::SetSongMemoryBudgetForTest(platform::SongMemoryBudget);
    ResetSongMemoryMark();
    sequencer::PlayMode = sequencer::PlayModeFlags{};
    LoadStatus = 0;
    LimitsLifted = false;
  }
};

}  // namespace tonquil::midifile
