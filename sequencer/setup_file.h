// The per-song channel set-up file (".pla" beside the song) and the two channel filters.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

void LoadSetupFile(const std::string& song_file_name);
void ReadSetupFile();
// The data byte to send, negative when it is dropped.
int16_t TransposeNote(int16_t channel, int16_t kind, int16_t note);
int16_t ScaleVelocity(int16_t channel, int16_t velocity);

// The set-up file's name for a song file: directory, base name, ".pla".
std::string SetupFileName(const std::string& song_file_name);

}  // namespace tonquil::sequencer
