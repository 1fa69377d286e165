// The channel set-up file and the channel filters.
#include "sequencer/setup_file.h"

namespace tonquil::sequencer {

// STUB
void LoadSetupFile(const std::string& song_file_name) { (void)song_file_name; }
void ReadSetupFile() {}
int16_t TransposeNote(int16_t channel, int16_t kind, int16_t note) { (void)channel; (void)kind; return note; }
int16_t ScaleVelocity(int16_t channel, int16_t velocity) { (void)channel; return velocity; }
std::string SetupFileName(const std::string& song_file_name) { return song_file_name; }

}  // namespace tonquil::sequencer
