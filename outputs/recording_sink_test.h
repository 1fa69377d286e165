// A MIDI output for tests that records what reaches it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "outputs/midi_sink.h"

namespace tonquil::outputs {

struct RecordedOutput {
  struct Message {
    int64_t time_ns;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> messages;
  int silenced = 0;
  int dropped = 0;
  int closed = 0;
  bool gone = false;

  std::vector<std::vector<uint8_t>> Bytes() const {
    std::vector<std::vector<uint8_t>> out;
    for (const Message& m : messages) out.push_back(m.bytes);
    return out;
  }
};

// A sink whose calls land in record (which must outlive it).
inline MidiSink RecordingSink(RecordedOutput& record, bool is_file = true) {
  MidiSink sink;
  sink.name = "record";
  sink.is_file = is_file;
  sink.message = [&record](int64_t t, const uint8_t* b, std::size_t n) { record.messages.push_back({t, {b, b + n}}); };
  sink.silence = [&record](int64_t) { ++record.silenced; };
  sink.drop = [&record](int64_t) { ++record.dropped; };
  sink.receiver_gone = [&record] { return record.gone; };
  sink.close = [&record](int64_t) { ++record.closed; };
  return sink;
}

}  // namespace tonquil::outputs
