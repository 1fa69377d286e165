// A JACK MIDI recorder and a dummy JACK server, for checking the JACK output for real:
// the recorder is a client with one MIDI input port that keeps what arrives with the
// absolute frame at which it arrived.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tonquil::platform {

struct RecordedMidiEvent {
  uint64_t frame = 0;  // frames since the server started
  std::vector<uint8_t> bytes;
};

// Starts "jackd" on its dummy backend (no sound hardware, no real-time scheduling) under
// a server name of this process's own, and waits until it takes clients; the JACK
// clients of this process then use it. False, with the reason, when jackd is missing
// or does not come up.
bool StartDummyJackServer(int sample_rate, int period_frames, std::string& error);
void StopDummyJackServer();

// Opens the recorder; port_name gets its input port's full name.
bool StartJackRecorder(std::string& port_name, std::string& error);
// What has arrived so far, in order (at most the first 4096 events, 64 bytes each).
std::vector<RecordedMidiEvent> JackRecorded();
void StopJackRecorder();
// The frame (since the server started) that the monotonic time maps to, by the
// server's clock now; the recorder must be open.
uint64_t JackFrameAt(int64_t monotonic_ns);

}  // namespace tonquil::platform
