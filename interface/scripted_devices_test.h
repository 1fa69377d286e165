// Scripted interface devices for the driver's tests: a Music Feature Card unit and an
// MPU-401 that answer as the real ones do in what the driver uses, or late, wrongly,
// or never, and a log of every port access on the bus.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tonquil::interface::testing {

struct BusAccess {
  bool write;
  uint16_t port;
  uint8_t value;
  bool operator==(const BusAccess&) const = default;
};

// Every port read and write since ResetBus, scripted ports and unclaimed ones alike.
extern std::vector<BusAccess> BusLog;
std::vector<BusAccess> BusWrites();
// Writes to ports first..last, in order.
std::vector<BusAccess> BusWritesTo(uint16_t first, uint16_t last);

// Removes every device and clears the log; unclaimed ports then read 0xFF, as on an empty bus.
void ResetBus();

struct ScriptedCard {
  uint16_t base = 0;
  // Port C bits 2 and 4 (the interrupt enables) as the card is found; the mode set clears them.
  uint8_t enables = 0;
  bool can_take_byte = true;
  // What the card answers to 0x1D0, in order; empty: no answer at all.
  std::vector<uint16_t> card_mode_answer = {0x1D0};
  bool answers_commands = true;  // 0x1E2, 0x1D3, 0x1D2
  std::vector<uint16_t> status_words_a = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107};
  std::vector<uint16_t> status_words_b = {0x008, 0x009, 0x00A, 0x00B, 0x00C};
  // Counter 1 reading; unset: counts down from 0xFFFF once per millisecond of
  // monotonic time since it was loaded, as the real card's timer does.
  std::function<uint16_t()> timer;

  // What the card saw and holds.
  uint8_t mode = 0;
  std::deque<uint16_t> replies;
  std::vector<uint8_t> commands;  // bytes written in command mode
  std::vector<uint8_t> midi;      // bytes written in data mode
  int path_values_left = 0;
  int timer_bytes_written = 0;
  int64_t timer_loaded_ns = 0;
  uint16_t latched = 0xFFFF;
  bool high_byte_next = false;

  uint8_t Status() const;
};

struct ScriptedMpu {
  uint16_t base = 0x330;
  bool acknowledges = true;
  bool always_busy = false;
  int busy_reads = 0;  // status reads that still show "cannot take a byte"

  std::deque<uint8_t> input;      // bytes waiting to be read
  std::vector<uint8_t> commands;  // bytes written to the command port
  std::vector<uint8_t> data;      // bytes written to the data port
};

// Puts a device on the bus; the reference stays valid until ResetBus.
ScriptedCard& AddScriptedCard(uint16_t base, uint8_t enables = 0);
ScriptedMpu& AddScriptedMpu(uint16_t base = 0x330);

}  // namespace tonquil::interface::testing
