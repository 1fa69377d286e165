// Scripted interface devices for the driver's tests.
#include "interface/scripted_devices_test.h"

#include "devices/port_bus.h"
#include "platform/time_source.h"

namespace tonquil::interface::testing {

// LogRead and LogWrite append here in the order the bus calls them, for scripted devices and for
// the catch-all recorder alike, so a test can check the order of accesses across ports.
std::vector<BusAccess> BusLog;

namespace {

// Each device's handlers and the caller keep a reference to its element. A deque leaves those
// references valid when another element is added at the end; a vector could move them.
std::deque<ScriptedCard> g_cards;
std::deque<ScriptedMpu> g_mpus;

uint8_t LogRead(uint16_t port, uint8_t value) {
  BusLog.push_back({false, port, value});
  return value;
}

void LogWrite(uint16_t port, uint8_t value) { BusLog.push_back({true, port, value}); }

uint16_t CardTimer(ScriptedCard& card) {
  if (card.timer) return card.timer();
  // The count runs from 0xFFFF down to 1 and never shows 0: 5 ms after loading it reads 0xFFFA,
  // after 65534 ms it reads 1, and after 65535 ms 0xFFFF again.
  int64_t ms = (platform::MonotonicNanos() - card.timer_loaded_ns) / 1'000'000;
  return static_cast<uint16_t>(0xFFFF - ms % 0xFFFF);  // mode 2 reloads after reaching 1
}

uint8_t CardRead(ScriptedCard& card, uint16_t offset) {
  switch (offset) {
    case 0: {
      if (card.replies.empty()) return 0xFF;
      // Only the low eight bits pass through the data port. Bit 8 shows in Status while the word
      // is in front, so it must be read before this pop: 0x1E2 gives status bit 0x80, then 0xE2.
      uint8_t low = static_cast<uint8_t>(card.replies.front() & 0xFF);
      card.replies.pop_front();
      return low;
    }
    case 2:
      return card.Status();
    case 5: {
      // Two successive reads give the low and then the high byte of one reading.
      card.high_byte_next = !card.high_byte_next;
      if (card.high_byte_next) {
        // Latching keeps the halves consistent: if the count fell from 0x1200 to 0x11FF between
        // the reads, unlatched bytes would combine to 0x1100.
        card.latched = CardTimer(card);
        return static_cast<uint8_t>(card.latched & 0xFF);
      }
      return static_cast<uint8_t>(card.latched >> 8);
    }
    default:
      return 0xFF;
  }
}

void CardCommand(ScriptedCard& card, uint8_t value) {
  card.commands.push_back(value);
  // After 0xE2 the next five bytes are values, not commands, so even 0xD0 among them is only
  // recorded. The acknowledgement follows the fifth.
  if (card.path_values_left > 0) {
    if (--card.path_values_left == 0 && card.answers_commands) card.replies.push_back(0x1E2);
    return;
  }
  auto answer = [&](uint16_t echo, const std::vector<uint16_t>& words) {
    if (!card.answers_commands) return;
    card.replies.push_back(echo);
    card.replies.insert(card.replies.end(), words.begin(), words.end());
  };
  switch (value) {
    // This answer depends on card_mode_answer alone; answers_commands does not silence it.
    case 0xD0:
      card.replies.insert(card.replies.end(), card.card_mode_answer.begin(), card.card_mode_answer.end());
      break;
    case 0xE2:
      card.path_values_left = 5;
      break;
    case 0xD3:
      answer(0x1D3, card.status_words_a);
      break;
    case 0xD2:
      answer(0x1D2, card.status_words_b);
      break;
    default:
      break;
  }
}

void CardWrite(ScriptedCard& card, uint16_t offset, uint8_t value) {
  switch (offset) {
    case 1:
      if (card.mode == 0x10)
        CardCommand(card, value);
      else
        card.midi.push_back(value);
      break;
    case 3:
      if (value & 0x80) {
        card.enables = 0;  // a mode set clears the interrupt enables
      } else {
        // Bits 1 to 3 select the bit and bit 0 gives its new state: 0x05 sets 0x04, and 0x04
        // clears it.
        uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
        if (value & 1)
          card.enables |= bit;
        else
          card.enables &= static_cast<uint8_t>(~bit);
        card.enables &= 0x14;
      }
      break;
    case 5:
      if (++card.timer_bytes_written % 2 == 0) card.timer_loaded_ns = platform::MonotonicNanos();
      break;
    case 8:
      card.mode = value;
      break;
    default:
      break;
  }
}

uint8_t MpuRead(ScriptedMpu& mpu, uint16_t port) {
  if (port == mpu.base) {
    if (mpu.input.empty()) return 0xFF;
    uint8_t b = mpu.input.front();
    mpu.input.pop_front();
    return b;
  }
  // The state is taken before the countdown, so busy_reads = 2 gives exactly two busy answers.
  bool busy = mpu.always_busy || mpu.busy_reads > 0;
  if (mpu.busy_reads > 0) --mpu.busy_reads;
  // Both flags are set for "not ready": 0xBF means idle with no input, 0x3F means a byte is
  // waiting.
  return static_cast<uint8_t>(0x3F | (mpu.input.empty() ? 0x80 : 0) | (busy ? 0x40 : 0));
}

void MpuWrite(ScriptedMpu& mpu, uint16_t port, uint8_t value) {
  if (port == mpu.base) {
    mpu.data.push_back(value);
    return;
  }
  mpu.commands.push_back(value);
  if (mpu.acknowledges) mpu.input.push_back(0xFE);
}

}  // namespace

uint8_t ScriptedCard::Status() const {
  uint8_t s = enables;
  if (can_take_byte) s |= 0x02;
  if (!replies.empty()) {
    s |= 0x20;
    if (replies.front() & 0x100) s |= 0x80;
  }
  return s;
}

std::vector<BusAccess> BusWrites() { return BusWritesTo(0, 0xFFFF); }

std::vector<BusAccess> BusWritesTo(uint16_t first, uint16_t last) {
  std::vector<BusAccess> out;
  for (const BusAccess& a : BusLog)
    if (a.write && a.port >= first && a.port <= last) out.push_back(a);
  return out;
}

void ResetBus() {
  // The devices go first because their handlers refer to the cards and MPUs cleared next.
  devices::RemoveAllPortDevices();
  g_cards.clear();
  g_mpus.clear();
  BusLog.clear();
  devices::PortDevice recorder;
  recorder.first_port = 0;
  recorder.last_port = 0xFFFF;
  recorder.read = [](uint16_t port) { return LogRead(port, 0xFF); };
  recorder.write = [](uint16_t port, uint8_t value) { LogWrite(port, value); };
  devices::AddPortDevice(recorder);
}

ScriptedCard& AddScriptedCard(uint16_t base, uint8_t enables) {
  ScriptedCard& card = g_cards.emplace_back();
  card.base = base;
  card.enables = enables;
  devices::PortDevice d;
  d.first_port = base;
  d.last_port = static_cast<uint16_t>(base + 8);
  // CardRead runs before LogRead, so the log holds the value the card actually gave.
  d.read = [&card](uint16_t port) { return LogRead(port, CardRead(card, static_cast<uint16_t>(port - card.base))); };
  d.write = [&card](uint16_t port, uint8_t value) {
    LogWrite(port, value);
    CardWrite(card, static_cast<uint16_t>(port - card.base), value);
  };
  devices::AddPortDevice(d);
  return card;
}

ScriptedMpu& AddScriptedMpu(uint16_t base) {
  ScriptedMpu& mpu = g_mpus.emplace_back();
  mpu.base = base;
  devices::PortDevice d;
  d.first_port = base;
  d.last_port = static_cast<uint16_t>(base + 1);
  d.read = [&mpu](uint16_t port) { return LogRead(port, MpuRead(mpu, port)); };
  d.write = [&mpu](uint16_t port, uint8_t value) {
    LogWrite(port, value);
    MpuWrite(mpu, port, value);
  };
  devices::AddPortDevice(d);
  return mpu;
}

}  // namespace tonquil::interface::testing
