// The General MIDI names of programs and drum kits, and key signatures' names.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::sequencer {

// The channel (1 to 16) on which General MIDI plays drums.
constexpr int DrumChannel = 10;

// The General MIDI instrument of program 0..127 ("Acoustic Grand Piano"); on the drum
// channel the drum kit the program selects ("Standard Kit", "Drum Kit 5" for a program
// that names no kit). Empty for a program outside 0..127.
std::string InstrumentName(int channel, int program);

// The General MIDI percussion name of a drum-channel note ("Acoustic Bass Drum" for
// 35); "Drum N" for a note the percussion map leaves free.
std::string DrumName(int note);

// A key signature's name from its bytes: sharps (negative: flats) and 0 major, 1 minor
// ("G major", "E minor"); empty when the bytes name no key.
std::string KeyName(int sharps, int minor);

}  // namespace tonquil::sequencer
