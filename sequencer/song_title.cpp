// The song's title: read from track 1 of the loaded song without playing it.
#include "sequencer/song_title.h"

#include <cstdint>

#include "midifile/song_loader.h"
#include "sequencer/track_tables.h"

namespace tonquil::sequencer {

namespace {
constexpr uint8_t kText = 0x01;
constexpr uint8_t kTrackName = 0x03;

// A reader over one track's bytes that never passes its end.
struct Cursor {
  const uint8_t* data;
  int32_t length;
  int32_t at = 0;
  bool More() const { return at < length; }
  uint8_t Byte() { return at < length ? data[at++] : 0; }
  int32_t VarLen() {
    int32_t value = 0;
    for (int i = 0; i < 4 && More(); ++i) {
      uint8_t b = Byte();
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    return value;
  }
  void Skip(int32_t n) { at = n < 0 || n > length - at ? length : at + n; }
};

// Data bytes after a channel status: one for program change and channel pressure.
int DataBytes(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(std::string(" \t\r\n\0", 5));
  return text.substr(first, last - first + 1);
}
}  // namespace

std::string SongTitle(const std::string& file_name) {
  if (midifile::TrackCount >= 1 && Tracks[1] != nullptr && Tracks[1]->Data != nullptr) {
    Cursor c{Tracks[1]->Data, Tracks[1]->Length};
    uint8_t running = 0;
    while (c.More()) {
      (void)c.VarLen();
      if (!c.More()) break;
      uint8_t b = c.Byte();
      if (b == 0xFF) {
        uint8_t type = c.Byte();
        int32_t n = c.VarLen();
        if (type == 0x2F) break;
        if ((type == kText || type == kTrackName) && n > 0 && n <= c.length - c.at) {
          std::string text =
              Trimmed(std::string(reinterpret_cast<const char*>(c.data + c.at), static_cast<std::size_t>(n)));
          if (!text.empty()) return text;
        }
        c.Skip(n);
      } else if (b == 0xF0 || b == 0xF7) {
        c.Skip(c.VarLen());
        running = 0;
      } else if (b >= 0x80) {
        running = b >= 0xF0 ? 0 : b;
        if (running != 0) c.Skip(DataBytes(running));
      } else if (running != 0) {
        c.Skip(DataBytes(running) - 1);  // running status: b was the first data byte
      }
    }
  }
  std::size_t slash = file_name.find_last_of('/');
  return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

}  // namespace tonquil::sequencer
