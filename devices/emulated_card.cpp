// The emulated Music Feature Card.
#include "devices/emulated_card.h"

#include "devices/due_time.h"
#include "devices/midi_stream_assembler.h"
#include "devices/port_bus.h"
#include "platform/time_source.h"

namespace tonquil::devices {

namespace {
// Port offsets from the unit's base.
constexpr uint16_t kReplyPort = 0;
constexpr uint16_t kDataPort = 1;
constexpr uint16_t kStatusPort = 2;
constexpr uint16_t kControlPort = 3;
constexpr uint16_t kCounter1Port = 5;
constexpr uint16_t kCounter2Port = 6;
constexpr uint16_t kTimerControlPort = 7;
constexpr uint16_t kModePort = 8;

constexpr uint8_t kModeCommand = 0x10;
constexpr uint8_t kControlModeSet = 0x80;  // else a bit set/reset of port C
// Together 0x14. These are the only bits of port C that CardWrite lets the control register
// change, and CardRead shows them at the status port in the same places.
constexpr uint8_t kInterruptEnables = kCardOutputInterruptEnable | kCardInputInterruptEnable;

// Card commands (their low 8 bits, as written) and the replies they give.
constexpr uint8_t kCommandCardMode = 0xD0;
constexpr uint8_t kCommandSetPath = 0xE2;
constexpr uint8_t kCommandStatusA = 0xD3;
constexpr uint8_t kCommandStatusB = 0xD2;
constexpr uint16_t kReplyFlag = 0x100;  // a reply word repeats its command with the ninth bit
constexpr int kPathValues = 5;
constexpr int kStatusWordsA = 8;
constexpr int kStatusWordsB = 5;

// Timer control word fields.
constexpr int kTimerCounter1 = 1;
constexpr int kTimerLatch = 0;  // read/write field 0: latch the count
constexpr int kTimerRateGenerator = 2;
constexpr int64_t kNsPerTimerCount = 1'000'000;

constexpr int kReplySlots = 32;

// Writing and reading go by byte pairs, each with its own flag for which half comes next, so a
// read between the two count bytes does not disturb the write.
struct Counter {
  int mode = kTimerRateGenerator;
  uint32_t count = 0x10000;  // the count loaded; a written 0 stands for 65536
  int64_t loaded_ns = 0;
  bool write_high = false;  // the next count byte written is the high one
  uint8_t low_written = 0;
  bool read_high = false;  // the next read gives the high byte
  uint16_t read_value = 0;
  bool latched = false;
  uint16_t latch_value = 0;
};

struct CardUnit {
  bool present = false;
  int bus_id = 0;
  uint16_t base = 0;
  outputs::MidiSink output;
  uint8_t enables = 0;
  bool command_mode = false;
  int path_values_due = 0;
  uint16_t replies[kReplySlots] = {};
  int reply_head = 0;
  int reply_count = 0;
  uint8_t last_reply_low = 0xFF;
  Counter counter1;
  MidiStreamAssembler assembler;
};

// The bus callbacks hold references to these elements, so a unit is reset in place and never
// moves.
CardUnit g_units[2];

// The replies form a ring: with reply_head 30 and 3 words waiting, the next word goes to slot (30
// + 3) % 32 = 1.
void PushReply(CardUnit& u, uint16_t word) {
  if (u.reply_count == kReplySlots) return;  // the driver never lets this many wait
  u.replies[(u.reply_head + u.reply_count) % kReplySlots] = word;
  ++u.reply_count;
}

// While path values are due, a byte is taken as one of them whatever it is, so 0xD0 after 0xE2
// counts as a value and not as a command. The fifth value gives the single reply 0x1E2.
void Command(CardUnit& u, uint8_t byte) {
  if (u.path_values_due > 0) {
    if (--u.path_values_due == 0) PushReply(u, kReplyFlag | kCommandSetPath);
    return;
  }
  switch (byte) {
    case kCommandCardMode:
      PushReply(u, kReplyFlag | kCommandCardMode);  // card mode 0
      break;
    case kCommandSetPath:
      u.path_values_due = kPathValues;
      break;
    case kCommandStatusA:
    case kCommandStatusB:
      PushReply(u, kReplyFlag | byte);
      // These words have no ninth bit, which is how a reader of the status port tells them from
      // the echo of the command before them.
      for (int i = 0; i < (byte == kCommandStatusA ? kStatusWordsA : kStatusWordsB); ++i) PushReply(u, 0);
      break;
    default:
      break;  // a command the driver does not use
  }
}

// A rate generator runs from count down to 1 and starts again: a count of 3 reads 3, 2, 1, 3 at 0,
// 1, 2 and 3 ms. In the other modes it runs on through zero and wraps at 16 bits, so 3 reads
// 0xFFFF after 4 ms. A count of 0x10000 reads as 0 when just loaded, since only 16 bits are
// returned.
uint16_t CounterValue(const Counter& c) {
  int64_t elapsed = (platform::MonotonicNanos() - c.loaded_ns) / kNsPerTimerCount;
  if (elapsed < 0) elapsed = 0;
  // The division needs a count that is not zero; WriteCounter and the field's initial value both
  // use 0x10000 in its place.
  if (c.mode == kTimerRateGenerator) return static_cast<uint16_t>(c.count - static_cast<uint32_t>(elapsed % c.count));
  return static_cast<uint16_t>(c.count - static_cast<uint32_t>(elapsed & 0xFFFF));
}

// Two successive reads give the low and then the high byte of one reading, taken at
// the low byte's read, so a pair never mixes two readings.
uint8_t ReadCounter(Counter& c) {
  if (!c.read_high) {
    // A latched value is used for one pair of reads; the next pair follows the running count
    // again.
    c.read_value = c.latched ? c.latch_value : CounterValue(c);
    c.latched = false;
    c.read_high = true;
    return static_cast<uint8_t>(c.read_value & 0xFF);
  }
  c.read_high = false;
  return static_cast<uint8_t>(c.read_value >> 8);
}

// The first byte is only held. The old count goes on running until the high byte arrives, and the
// new one starts from that moment: 0x03 then 0x00 loads 3.
void WriteCounter(Counter& c, uint8_t byte) {
  if (!c.write_high) {
    c.low_written = byte;
    c.write_high = true;
    return;
  }
  c.write_high = false;
  uint32_t count = c.low_written | (uint32_t{byte} << 8);
  c.count = count == 0 ? 0x10000 : count;
  c.loaded_ns = platform::MonotonicNanos();
}

// The word holds the counter in bits 6-7, the read/write field in bits 4-5 and the mode in bits
// 1-3. 0x74 thus picks counter 1, field 3, mode 2, while 0x40 latches counter 1 and leaves its
// mode and byte order alone.
void TimerControl(Counter& c, uint8_t word) {
  if (((word >> 6) & 3) != kTimerCounter1) return;  // counter 2 drives nothing here
  if (((word >> 4) & 3) == kTimerLatch) {
    // A second latch before the first is read changes nothing, so the reader gets the earlier
    // moment.
    if (!c.latched) {
      c.latch_value = CounterValue(c);
      c.latched = true;
    }
    return;
  }
  // Both byte flags go back to the low byte, so a pair left half done does not shift the next one.
  // The count and its load time stay until a new count is written.
  c.mode = (word >> 1) & 7;
  c.write_high = false;
  c.read_high = false;
  c.latched = false;
}

uint8_t CardRead(CardUnit& u, uint16_t offset) {
  switch (offset) {
    case kReplyPort:
      // Taking the word also takes its ninth bit from the status port, so a reader must look at
      // the status first. With nothing waiting, the last low byte is given again.
      if (u.reply_count > 0) {
        u.last_reply_low = static_cast<uint8_t>(u.replies[u.reply_head] & 0xFF);
        u.reply_head = (u.reply_head + 1) % kReplySlots;
        --u.reply_count;
      }
      return u.last_reply_low;
    case kStatusPort: {
      // The card is ready for a byte at every reading, because CardWrite handles each one before
      // it returns.
      uint8_t status = kCardCanTakeByte | u.enables;
      if (u.reply_count > 0) {
        status |= kCardReplyWaiting;
        if (u.replies[u.reply_head] & kReplyFlag) status |= kCardReplyNinthBit;
      }
      return status;
    }
    case kCounter1Port:
      return ReadCounter(u.counter1);
    default:
      return 0xFF;  // the write-only ports
  }
}

void CardWrite(CardUnit& u, uint16_t offset, uint8_t value) {
  switch (offset) {
    case kDataPort:
      if (u.command_mode) {
        Command(u, value);
      } else {
        AssembleMidiByte(u.assembler, value, [&u](const uint8_t* bytes, std::size_t n) {
          // MessageDeliveryTime also moves the latest delivery time on, so it is asked once per
          // message, when the last byte completes it.
          if (u.output.message) u.output.message(MessageDeliveryTime(), bytes, n);
        });
      }
      break;
    case kControlPort:
      if (value & kControlModeSet) {
        u.enables = 0;  // a mode set clears the interrupt enables
      } else {
        // Bits 1-3 number the bit and bit 0 is its new value: 0x05 sets bit 2 (0x04), 0x08 clears
        // bit 4 (0x10), and 0x03 names bit 1, which is not an enable and stays as it is.
        uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
        if (bit & kInterruptEnables) u.enables = (value & 1) ? (u.enables | bit) : (u.enables & ~bit);
      }
      break;
    case kCounter1Port:
      WriteCounter(u.counter1, value);
      break;
    case kTimerControlPort:
      TimerControl(u.counter1, value);
      break;
    case kModePort: {
      bool command = (value & kModeCommand) != 0;
      // Only a real change of mode abandons a path being sent; writing the same mode again keeps
      // the count of values due.
      if (command != u.command_mode) u.path_values_due = 0;
      u.command_mode = command;
      break;
    }
    case kCounter2Port:
    default:
      break;
  }
}

// bus_id means something only while present is set, so a second call does nothing.
void Remove(CardUnit& u) {
  if (u.present) RemovePortDevice(u.bus_id);
  u.present = false;
}
}  // namespace

void AddEmulatedCard(int unit, const outputs::MidiSink& output, uint8_t interrupt_enables) {
  if (unit < 0 || unit > 1) return;
  CardUnit& u = g_units[unit];
  // The old registration has to go first, as its bus_id is overwritten below and could then no
  // longer be removed.
  Remove(u);
  u.base = unit == 0 ? kCardUnit0Base : kCardUnit1Base;
  u.output = output;
  u.enables = interrupt_enables & kInterruptEnables;
  u.command_mode = false;
  u.path_values_due = 0;
  u.reply_head = 0;
  u.reply_count = 0;
  u.last_reply_low = 0xFF;
  u.counter1 = Counter{};
  // A load time left at 0 would count all the clock's time so far as elapsed.
  u.counter1.loaded_ns = platform::MonotonicNanos();
  ResetAssembler(u.assembler);
  PortDevice device;
  device.first_port = u.base;
  device.last_port = static_cast<uint16_t>(u.base + kModePort);
  // The callbacks get bus port numbers and pass on offsets from the base, so both units share the
  // same code. The captured reference stays valid because g_units lasts as long as the program.
  device.read = [&u](uint16_t port) { return CardRead(u, static_cast<uint16_t>(port - u.base)); };
  device.write = [&u](uint16_t port, uint8_t value) { CardWrite(u, static_cast<uint16_t>(port - u.base), value); };
  u.bus_id = AddPortDevice(std::move(device));
  u.present = true;
}

void RemoveEmulatedCards() {
  for (CardUnit& u : g_units) Remove(u);
}

// The range is checked before the array is indexed, so any number may be asked about.
bool EmulatedCardPresent(int unit) { return unit >= 0 && unit <= 1 && g_units[unit].present; }

}  // namespace tonquil::devices
