// The channel set-up file and the channel filters.
//
// The file is read as written: a title line (a "T" in its 17th column selects the
// tempo header), the header numbers, a heading line, and one line per input channel.
// Lines may end in CR LF or, as files written on Linux do, in LF alone. Values that
// would make the player misbehave are not taken: each is reported in one line on the
// console screen, naming the file, the line and what was expected there, and the
// setting it would have changed stays as it was.
#include "sequencer/setup_file.h"

#include <vector>

#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "platform/file_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"
#include "sequencer/tempo_scale.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;
// The title line, the header numbers' line, the heading and sixteen channel lines.
constexpr int kSetupLines = 19;
// A set-up file is a few kilobytes; what lies beyond this is never read.
constexpr std::size_t kMaxSetupBytes = 64 * 1024;
// The largest TargetVolume whose product with a velocity (at most 127) fits 16 bits.
constexpr int16_t kMaxTargetVolume = 258;

std::string SetupFile;  // the name derived by LoadSetupFile

// The file's text up to its end or its first 0x1A, and the reading position in it.
std::vector<uint8_t> Text;
std::size_t Pos = 0;

bool AtEnd() { return Pos >= Text.size(); }

// The number of the line (from 1) that holds the character at pos; every CR ends a line.
int LineAt(std::size_t pos) {
  int line = 1;
  for (std::size_t i = 0; i < pos && i < Text.size(); ++i)
    if (Text[i] == kCarriageReturn) ++line;
  return line;
}

void Complain(int line, const std::string& what) {
  platform::ConsoleWriteQuoting(SetupFile + ", line " + common::IntText(line) + ": " + what + "\n");
}

// A line feed with no carriage return before it ends a line as CR LF does: the text is
// read as if written with CR LF.
void TakeLineFeedsAsLineEnds() {
  std::vector<uint8_t> text;
  text.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == kLineFeed && (i == 0 || Text[i - 1] != kCarriageReturn)) text.push_back(kCarriageReturn);
    text.push_back(Text[i]);
  }
  Text.swap(text);
}

struct Number {
  int16_t value;
  bool valid;        // a signed decimal integer that fits 16 bits
  std::string text;  // as written, for messages
  int line;          // where it stands (or where the file ended)
};

// Skips characters up to 0x20, then converts the run of characters above it.
// At the end of the file the number is 0 (and valid).
Number ReadNumber() {
  while (!AtEnd() && Text[Pos] <= 0x20) ++Pos;
  const int line = LineAt(Pos);
  std::string run;
  while (!AtEnd() && Text[Pos] > 0x20) run.push_back(static_cast<char>(Text[Pos++]));
  if (run.empty()) return {0, true, run, line};
  std::size_t i = (run[0] == '+' || run[0] == '-') ? 1 : 0;
  if (i == run.size()) return {0, false, run, line};
  int32_t v = 0;
  for (std::size_t k = i; k < run.size(); ++k) {
    if (run[k] < '0' || run[k] > '9') return {0, false, run, line};
    v = v * 10 + (run[k] - '0');
    if (v > 32768) return {0, false, run, line};
  }
  if (run[0] == '-') v = -v;
  if (v > 32767) return {0, false, run, line};
  return {static_cast<int16_t>(v), true, run, line};
}

void ReadCharacter() {
  if (!AtEnd()) ++Pos;
}

std::string ReadField(std::size_t n) {
  std::string field;
  while (field.size() < n && !AtEnd() && Text[Pos] != kCarriageReturn) field.push_back(static_cast<char>(Text[Pos++]));
  return field;
}

void SkipLine() {
  while (!AtEnd() && Text[Pos] != kCarriageReturn) ++Pos;
  if (AtEnd()) return;
  ++Pos;
  if (!AtEnd() && Text[Pos] == kLineFeed) ++Pos;
}

// A number as written, for a message; a number the file ends before is "missing".
std::string Quoted(const Number& n) { return n.text.empty() ? "missing" : "\"" + n.text + "\""; }

std::string ChannelText(int c) { return "(channel " + common::IntText(c + 1) + ") "; }

// Stores a number that was read into a field, or reports it and leaves the field alone.
void Take(int16_t& field, const Number& n, int c, const char* name) {
  if (n.valid) {
    field = n.value;
    return;
  }
  Complain(n.line, ChannelText(c) + "expected the " + name + ", a whole number from -32768 to 32767, found " +
                       Quoted(n) + "; left unchanged");
}

void ReadWholeFile() {
  Text.clear();
  Pos = 0;
  platform::FileHandle file = platform::OpenFileForReading(SetupFile);
  if (file == platform::NoFile) platform::RunTimeError("cannot open " + SetupFile);
  // Only as far as it can matter: its lines (a line ends in CR or LF; CR LF counts
  // twice, which only reads further) and at most kMaxSetupBytes.
  uint8_t block[1024];
  int line_ends = 0;
  while (line_ends < kSetupLines * 2 && Text.size() < kMaxSetupBytes) {
    long n = platform::ReadFileBlock(file, block, static_cast<long>(sizeof block));
    if (n < 0) {
      platform::CloseFile(file);
      platform::RunTimeError("cannot read " + SetupFile);
    }
    if (n == 0) break;
    Text.insert(Text.end(), block, block + n);
    for (long i = 0; i < n; ++i) line_ends += block[i] == kCarriageReturn || block[i] == kLineFeed;
  }
  if (Text.size() > kMaxSetupBytes) Text.resize(kMaxSetupBytes);
  platform::CloseFile(file);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == kEndOfFile) {
      Text.resize(i);
      break;
    }
  }
}

void ReadTempoHeader() {
  ReadNumber();
  ReadNumber();
  Number denominator = ReadNumber();
  ReadNumber();
  Number numerator = ReadNumber();
  if (!denominator.valid || !numerator.valid || denominator.value <= 0 || numerator.value <= 0) {
    Complain(denominator.line,
             "expected the tempo ratio as the third and fifth numbers, each a whole number from 1 "
             "to 32767 (3 and 2 play at 150% speed), found " +
                 Quoted(denominator) + " and " + Quoted(numerator) + "; the song keeps its tempo");
    return;
  }
  TempoDenominator = denominator.value;
  TempoNumerator = numerator.value;
}

// The values of a channel line after the channel's own number, in reading order.
constexpr const char* kChannelValues[] = {"max notes",     "low note",       "high note",      "volume",
                                          "target volume", "output channel", "program enable", "transpose"};
constexpr int kChannelValueCount = 8;
constexpr int kOutputChannel = 5;

// Reads the line of input channel c and returns how many of its values the file holds
// before it ends: -1 when it ends before the line, kChannelValueCount for a whole line.
// The values the file does not hold keep their settings.
int ReadChannelLine(int c) {
  ChannelRecord& info = ChannelInfo[c];
  const Number number = ReadNumber();
  if (number.text.empty()) return -1;
  Number values[kChannelValueCount];
  int present = 0;
  for (; present < kChannelValueCount; ++present) {
    if (present == kOutputChannel + 1) ReadCharacter();  // the separator after the output channel
    values[present] = ReadNumber();
    if (values[present].text.empty()) break;
  }
  int16_t* const numbers[kChannelValueCount] = {&info.MaxNotes,     &info.LowNote, &info.HighNote,    &info.Volume,
                                                &info.TargetVolume, nullptr,       &ProgramEnable[c], &info.Transpose};
  for (int k = 0; k < present; ++k) {
    if (numbers[k] != nullptr) {
      Take(*numbers[k], values[k], c, kChannelValues[k]);
      continue;
    }
    const Number& output = values[k];
    if (output.valid && output.value >= 1 && output.value <= 16) {
      ChannelMap[c] = static_cast<int16_t>(output.value - 1);
    } else {
      Complain(output.line, ChannelText(c) + "expected the output channel, 1 to 16, found " + Quoted(output) +
                                "; the channel keeps output channel " + common::IntText(ChannelMap[c] + 1));
    }
  }
  // A volume without its target rescales nothing.
  if (present == 4) info.TargetVolume = info.Volume;
  ReadCharacter();
  ReadCharacter();
  ReadField(9);
  ReadField(28);
  SkipLine();

  // Rescaling multiplies a velocity (0..127) by TargetVolume in 16 bits and divides by
  // Volume: both must be 0 or more, the product must fit, and Volume 0 cannot divide.
  bool equal = info.TargetVolume == info.Volume;
  if (!equal && (info.Volume <= 0 || info.TargetVolume < 0 || info.TargetVolume > kMaxTargetVolume)) {
    Complain(number.line, ChannelText(c) + "volume " + common::IntText(info.Volume) + " and target volume " +
                              common::IntText(info.TargetVolume) +
                              " cannot rescale velocities: expected the same two numbers, or a volume of 1 or more "
                              "and a target from 0 to 258; velocities pass unchanged");
    info.TargetVolume = info.Volume;
  }
  if (present < kChannelValueCount) {
    std::string missing = std::string("the ") + kChannelValues[present];
    for (int k = present + 1; k < kChannelValueCount; ++k)
      missing += std::string(k + 1 == kChannelValueCount ? " and the " : ", the ") + kChannelValues[k];
    const bool one = present + 1 == kChannelValueCount;
    std::string rest = c < 15 ? "; channels " + common::IntText(c + 2) + " to 16 keep theirs" : "";
    Complain(number.line, ChannelText(c) + "the file ends inside the line: " + missing + (one ? " is" : " are") +
                              " missing and keep" + (one ? "s its setting" : " their settings") + rest);
  }
  return present;
}

}  // namespace

std::string SetupFileName(const std::string& song_file_name) {
  platform::FileNameParts parts = platform::SplitFileName(song_file_name);
  return parts.directory + parts.base + ".pla";
}

void LoadSetupFile(const std::string& song_file_name) {
  SetupFile = SetupFileName(song_file_name);
  if (platform::FileCanBeRead(SetupFile)) {
    ReadSetupFile();
    return;
  }
  // One that exists but cannot be read is said, not passed over in silence.
  std::string why = platform::WhyNotReadable(SetupFile);
  if (!why.empty())
    platform::ConsoleWriteQuoting(SetupFile + ": cannot be read (" + why + "); the song plays without it\n");
}

void ReadSetupFile() {
  ReadWholeFile();
  TakeLineFeedsAsLineEnds();
  std::string title = ReadField(255);
  bool tempo_header = title.size() >= 17 && title[16] == 'T';
  SkipLine();
  if (tempo_header) {
    ReadTempoHeader();
  } else {
    ReadNumber();
    ReadNumber();
  }
  SkipLine();
  SkipLine();
  for (int c = 0; c < 16; ++c) {
    const int present = ReadChannelLine(c);
    if (present == kChannelValueCount) continue;
    if (present < 0) {
      // The line after the last one the file holds.
      bool open_line = !Text.empty() && Text.back() != kCarriageReturn && Text.back() != kLineFeed;
      Complain(LineAt(Text.size()) + (open_line ? 1 : 0),
               "the file ends; expected the line of channel " + common::IntText(c + 1) +
                   " (a title line, a line of numbers, a heading line, then one line for each of the 16 "
                   "channels); channels " +
                   common::IntText(c + 1) + " to 16 keep their settings");
    }
    break;  // a line cut short has said so itself
  }
  Text.clear();
}

int16_t TransposeNote(int16_t channel, int16_t kind, int16_t note) {
  if (kind != 0x80 && kind != 0x90) return note;
  int32_t moved = int32_t{note} + ChannelInfo[channel & 0x0F].Transpose;
  if (moved > 127 || moved < 0) return -1;
  return static_cast<int16_t>(moved);
}

int16_t ScaleVelocity(int16_t channel, int16_t velocity) {
  const ChannelRecord& info = ChannelInfo[channel & 0x0F];
  if (info.TargetVolume == info.Volume || PlayMode.Scan || PlayMode.Dump) return velocity;
  if (info.Volume == 0) return velocity;  // never from a set-up file; kept safe for direct table writes
  int16_t product = common::Mul16(velocity, info.TargetVolume);
  int16_t scaled = static_cast<int16_t>(product / info.Volume);
  if (scaled < 0) return 0;
  return scaled > 127 ? int16_t{127} : scaled;
}

}  // namespace tonquil::sequencer
