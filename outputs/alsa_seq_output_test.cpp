// The ALSA sequencer output: messages as events, and opening without a sequencer.
#include "outputs/alsa_seq_output.h"

#include <gtest/gtest.h>

#if TONQUIL_HAVE_ALSA
#include <unistd.h>

#include <vector>

#include "outputs/alsa_seq_event.h"

namespace tonquil::outputs {
namespace {

// Table-driven: each row's bytes go through MessageToAlsaEvent, and the row's type and channel
// then decide which member of the event's data union is compared, since only the member matching
// the type holds meaningful values.
TEST(AlsaEvent, EachMessageKindBecomesItsEvent) {
  struct Case {
    std::vector<uint8_t> bytes;
    int type;
    int channel;  // -1: not a channel event
    int param;    // note, controller or -1
    int value;    // velocity, controller value, program, pressure, bend, or -1
  };
  // Two-byte values arrive low seven bits first. Bend is centred on 8192: 0x00, 0x40 gives 64 *
  // 128 - 8192 = 0, and 0x7F, 0x7F gives 16383 - 8192 = 8191. Song position has no centre: 0x01,
  // 0x02 gives 1 + 2 * 128 = 257.
  const Case cases[] = {
      {{0x93, 60, 100}, SND_SEQ_EVENT_NOTEON, 3, 60, 100},
      {{0x90, 60, 0}, SND_SEQ_EVENT_NOTEON, 0, 60, 0},  // passed on as sent
      {{0x8F, 61, 64}, SND_SEQ_EVENT_NOTEOFF, 15, 61, 64},
      {{0xA1, 62, 70}, SND_SEQ_EVENT_KEYPRESS, 1, 62, 70},
      {{0xB2, 7, 90}, SND_SEQ_EVENT_CONTROLLER, 2, 7, 90},
      {{0xC9, 42}, SND_SEQ_EVENT_PGMCHANGE, 9, -1, 42},
      {{0xD4, 33}, SND_SEQ_EVENT_CHANPRESS, 4, -1, 33},
      {{0xE5, 0x00, 0x40}, SND_SEQ_EVENT_PITCHBEND, 5, -1, 0},
      {{0xE5, 0x7F, 0x7F}, SND_SEQ_EVENT_PITCHBEND, 5, -1, 8191},
      {{0xE5, 0x00, 0x00}, SND_SEQ_EVENT_PITCHBEND, 5, -1, -8192},
      {{0xF2, 0x01, 0x02}, SND_SEQ_EVENT_SONGPOS, -1, -1, 257},
      {{0xF8}, SND_SEQ_EVENT_CLOCK, -1, -1, -1},
      {{0xFA}, SND_SEQ_EVENT_START, -1, -1, -1},
      {{0xFC}, SND_SEQ_EVENT_STOP, -1, -1, -1},
      {{0xFF}, SND_SEQ_EVENT_RESET, -1, -1, -1},
  };
  for (const Case& c : cases) {
    // The int cast makes the status print as a hex number; a uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << "status " << std::hex << int{c.bytes[0]});
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    ASSERT_TRUE(MessageToAlsaEvent(c.bytes.data(), c.bytes.size(), ev));
    EXPECT_EQ(ev.type, c.type);
    EXPECT_EQ(ev.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_FIXED);
    if (c.type == SND_SEQ_EVENT_NOTEON || c.type == SND_SEQ_EVENT_NOTEOFF || c.type == SND_SEQ_EVENT_KEYPRESS) {
      EXPECT_EQ(ev.data.note.channel, c.channel);
      EXPECT_EQ(ev.data.note.note, c.param);
      EXPECT_EQ(ev.data.note.velocity, c.value);
    } else if (c.channel >= 0) {
      EXPECT_EQ(ev.data.control.channel, c.channel);
      // Program, pressure and bend rows carry -1 here, as they have no controller number to
      // compare.
      if (c.param >= 0) {
        EXPECT_EQ(static_cast<int>(ev.data.control.param), c.param);
      }
      // Compared without a sign test, because -8192 and other negative bends are real values on a
      // channel event.
      EXPECT_EQ(ev.data.control.value, c.value);
    } else if (c.value >= 0) {
      // Song position is the one row that gets here; clock, start, stop and reset have only their
      // type and length flag checked.
      EXPECT_EQ(ev.data.control.value, c.value);
    }
  }
}

TEST(AlsaEvent, SysexTravelsWholeAndShortMessagesAreRefused) {
  const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  ASSERT_TRUE(MessageToAlsaEvent(sysex, sizeof sysex, ev));
  EXPECT_EQ(ev.type, SND_SEQ_EVENT_SYSEX);
  EXPECT_EQ(ev.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_VARIABLE);
  EXPECT_EQ(ev.data.ext.len, sizeof sysex);
  // Pointer equality shows that the event refers to the caller's buffer instead of a copy, so the
  // buffer must outlive the event's use.
  EXPECT_EQ(ev.data.ext.ptr, static_cast<const void*>(sysex));

  // In order: nothing at all, a data byte with no status, four messages cut short or undefined
  // (note-on without velocity, program change without program, song position with one byte, 0xF4),
  // and an end-of-sysex with no start.
  const std::vector<std::vector<uint8_t>> refused = {{}, {0x40}, {0x90, 60}, {0xC0}, {0xF2, 1}, {0xF4}, {0xF7}};
  for (const auto& bytes : refused) {
    snd_seq_ev_clear(&ev);
    // The empty vector's data() may be null, so the size has to be checked before the first byte
    // is read.
    EXPECT_FALSE(MessageToAlsaEvent(bytes.data(), bytes.size(), ev)) << bytes.size() << " bytes";
  }
}

TEST(AlsaOutput, WithoutASequencerOpeningFailsWithOneLine) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "a sequencer is present; the machine test covers it";
  MidiSink sink;
  std::string error;
  // Capture starts before both calls, since alsa-lib prints its errors to stderr by default.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenAlsaOutput("128:0", sink, error));
  EXPECT_EQ(ListAlsaPorts(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the library stays quiet";
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test;
  // the reason after it may vary.
  EXPECT_EQ(error.rfind("cannot open the ALSA sequencer: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tonquil::outputs
#endif
